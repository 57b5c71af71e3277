// GDI objects of the stand-in: device contexts (of windows, of memory, of
// surfaces), stock brushes, regions as row bands of spans, DIB sections,
// fonts (HostFont.cpp makes them), BitBlt between pixels, and the paint calls.
#include "host/HostGdi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "host/HostDibInternal.h"
#include "host/HostFontInternal.h"
#include "host/HostKernel.h"
#include "host/HostPixels.h"
#include "host/HostWindowInternal.h"

namespace {

// A region: bands of rows, top to bottom, each with sorted, disjoint,
// non-touching spans [left, right); neighbouring bands with equal spans are
// merged, and no band is empty, so equal areas have equal representations.
using Span = std::pair<int, int>;
// Rows [Top, Bottom), one entry of a region's list. The union of the rectangles (0,0)-(10,10) and
// (0,0)-(20,5) is two bands: rows 0 to 5 with the span [0, 20), then rows 5 to 10 with [0, 10).
struct Band {
  int Top;
  int Bottom;
  std::vector<Span> Spans;
};
using RegionData = std::vector<Band>;

struct BitmapData {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0;
  // Bytes per row as a positive multiple of 4, for either row order; DcPixelsLocked negates it for
  // a bottom-up bitmap.
  int Pitch = 0;
  bool TopDown = false;
  uint32_t Masks[3] = {};  // red, green, blue of a 16-, 24- or 32-bit bitmap
  // Sized once, at creation. CreateDIBSection hands its address to the caller, so a later resize
  // would leave that pointer dangling.
  std::vector<uint8_t> Pixels;
  BITMAPINFOHEADER Header{};  // as given to CreateDIBSection
};

enum class Kind { Region, Bitmap, Brush, Font, Dc };

// One record serves every kind, and only the fields of its own kind matter. Objects refer to each
// other by handle, not by pointer, and the handle is looked up again at each use, so a selected
// bitmap or font that has since been deleted is just not found.
struct GdiObject {
  explicit GdiObject(Kind kind = Kind::Brush) : ObjectKind(kind) {}
  Kind ObjectKind;
  bool Stock = false;
  RegionData Region;
  BitmapData Bitmap;
  std::shared_ptr<HostFontObject> Font;  // null for the stock font
  HWND Window = nullptr;       // device contexts
  HGDIOBJ Selected = nullptr;  // memory device contexts
  HGDIOBJ SelectedFont = nullptr;
  bool HasPixels = false;      // a surface's device context
  HostPixelView Pixels{};
};

// A handle is ObjectBase + id * ObjectStep, so id 1 becomes 0x40000010.
constexpr uintptr_t ObjectBase = 0x40000000;
constexpr uintptr_t ObjectStep = 0x10;

std::mutex GdiMutex;
// The table is allocated once and never freed, so it still exists while other statics are
// destroyed at exit. A map keeps its entries in place, so a GdiObject* survives the insertion of
// other objects.
std::map<uintptr_t, GdiObject>& Objects() {
  static auto* objects = new std::map<uintptr_t, GdiObject>;
  return *objects;
}
// Ids only count up and are not reused, so the handle of a deleted object does not come to name a
// newer one.
uintptr_t NextObjectId = 1;

HGDIOBJ AddObjectLocked(GdiObject object) {
  uintptr_t id = NextObjectId++;
  Objects()[id] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(ObjectBase + id * ObjectStep);
}

// Null for a null handle, a value off the handle grid (0x40000018, say), a deleted object or one
// of another kind. The pointer is good only under GdiMutex and until the object is erased.
GdiObject* FindObjectLocked(const void* handle, Kind kind) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < ObjectBase || (value - ObjectBase) % ObjectStep != 0) return nullptr;
  auto found = Objects().find((value - ObjectBase) / ObjectStep);
  if (found == Objects().end() || found->second.ObjectKind != kind) return nullptr;
  return &found->second;
}

// Makes a stock object on its first request and returns the same handle from then on: indices 0 to
// 5 are brushes, SYSTEM_FONT is a font without a HostFontObject. The cached handles stay valid
// because DeleteObject does not erase objects marked Stock.
HGDIOBJ StockObjectLocked(int index) {
  static HGDIOBJ stock[SYSTEM_FONT + 1] = {};
  if (index < 0 || (index > 5 && index != SYSTEM_FONT)) return nullptr;
  if (!stock[index]) {
    GdiObject object{index == SYSTEM_FONT ? Kind::Font : Kind::Brush};
    object.Stock = true;
    stock[index] = AddObjectLocked(std::move(object));
  }
  return stock[index];
}

// ---- Region arithmetic ----

bool Inside(int op, bool a, bool b) {
  // No mode yields true when both inputs are false, so area outside both operands is never
  // covered.
  switch (op) {
    case RGN_AND:
      return a && b;
    case RGN_OR:
      return a || b;
    case RGN_XOR:
      return a != b;
    case RGN_DIFF:
      return a && !b;
    default:
      return a;
  }
}

// Whether x lies in a span. The cursor only moves forward, so calls sharing one must pass x in
// ascending order; in return a whole sweep passes over each list once.
bool Covers(const std::vector<Span>& spans, size_t& cursor, int x) {
  while (cursor < spans.size() && spans[cursor].second <= x) ++cursor;
  return cursor < spans.size() && spans[cursor].first <= x;
}

// Sweeps the edges of both lists from left to right. [0, 10) and [5, 15) give the edges 0, 5, 10,
// 15; RGN_XOR keeps [0, 5) and [10, 15), while RGN_OR keeps all three pieces and joins them into
// [0, 15).
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int op) {
  std::vector<int> edges;
  for (const Span& s : a) edges.insert(edges.end(), {s.first, s.second});
  for (const Span& s : b) edges.insert(edges.end(), {s.first, s.second});
  // Between two neighbouring distinct edges neither input changes, so testing the left end decides
  // the whole piece.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Span> out;
  size_t ca = 0, cb = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    int x0 = edges[i], x1 = edges[i + 1];
    if (!Inside(op, Covers(a, ca, x0), Covers(b, cb, x0))) continue;
    // Joining touching pieces keeps the spans in their one normal form, which the comparison of
    // spans in CombineRegions relies on.
    if (!out.empty() && out.back().second == x0)
      out.back().second = x1;
    else
      out.push_back({x0, x1});
  }
  return out;
}

// The spans covering row y, or null in a gap between bands and past the last one. As with Covers,
// y must not decrease for a given cursor.
const std::vector<Span>* BandAt(const RegionData& region, size_t& cursor, int y) {
  while (cursor < region.size() && region[cursor].Bottom <= y) ++cursor;
  if (cursor < region.size() && region[cursor].Top <= y) return &region[cursor].Spans;
  return nullptr;
}

// The sweep of CombineSpans turned to rows: every top and bottom edge cuts the plane into strips,
// and each strip combines the spans that the two regions have there.
RegionData CombineRegions(const RegionData& a, const RegionData& b, int op) {
  std::vector<int> edges;
  for (const Band& band : a) edges.insert(edges.end(), {band.Top, band.Bottom});
  for (const Band& band : b) edges.insert(edges.end(), {band.Top, band.Bottom});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  static const std::vector<Span> none;
  RegionData out;
  size_t ca = 0, cb = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    int y0 = edges[i], y1 = edges[i + 1];
    const std::vector<Span>* sa = BandAt(a, ca, y0);
    const std::vector<Span>* sb = BandAt(b, cb, y0);
    std::vector<Span> spans = CombineSpans(sa ? *sa : none, sb ? *sb : none, op);
    // A strip without spans is left out, since GetRgnBox takes the first and last span of each
    // band unchecked.
    if (spans.empty()) continue;
    // Strips merge only when they adjoin and match, so rows 0 to 5 and 5 to 10 of equal width
    // become one band of 0 to 10. RegionKind needs this to recognise a rectangle.
    if (!out.empty() && out.back().Bottom == y0 && out.back().Spans == spans)
      out.back().Bottom = y1;
    else
      out.push_back({y0, y1, std::move(spans)});
  }
  return out;
}

// Because the representation is unique, one band with one span means exactly a rectangle.
int RegionKind(const RegionData& region) {
  if (region.empty()) return NULLREGION;
  return region.size() == 1 && region[0].Spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The pixels a device context reads and writes: a surface's, or the
// 16-, 24- or 32-bit DIB section selected into a memory DC.
bool DcPixelsLocked(const void* dc, HostPixelView* view) {
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  if (!d) return false;
  if (d->HasPixels) {
    *view = d->Pixels;
    return true;
  }
  // The selected handle may be a brush or a deleted bitmap; either way the context has no pixels.
  GdiObject* bitmap = FindObjectLocked(d->Selected, Kind::Bitmap);
  if (!bitmap) return false;
  BitmapData& b = bitmap->Bitmap;
  // Bitmaps of 1, 4 and 8 bits have no colour masks to describe their pixels with.
  if (b.BitsPerPixel < 16) return false;
  view->Width = b.Width;
  view->Height = b.Height;
  view->Bytes = b.BitsPerPixel / 8;
  // The view starts at the top row. A bottom-up bitmap stores that row last, so with 4 rows of 8
  // bytes the view starts at byte 24 and steps by -8.
  view->Pitch = b.TopDown ? b.Pitch : -b.Pitch;
  view->Pixels = b.Pixels.data() + (b.TopDown ? 0 : static_cast<ptrdiff_t>(b.Height - 1) * b.Pitch);
  view->RedMask = b.Masks[0];
  view->GreenMask = b.Masks[1];
  view->BlueMask = b.Masks[2];
  view->AlphaMask = 0;
  return true;
}

}  // namespace

namespace hostwin {

void DeleteRegionObject(HRGN region) { DeleteObject(region); }

}  // namespace hostwin

using namespace hostwin;

// ---- Device contexts ----

HDC GetDC(HWND window) {
  // Checked before GdiMutex is taken, so that the window lookup does not run under it. A null
  // window is accepted.
  if (window && !IsWindow(window)) return nullptr;
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject dc{Kind::Dc};
  dc.Window = window;
  return reinterpret_cast<HDC>(AddObjectLocked(std::move(dc)));
}

// Each GetDC makes a new context, so releasing one deletes it. The window is not compared.
int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

// The view is copied but the pixels it points to are not; they must outlive the context, until
// HostDeletePixelDc.
HDC HostCreatePixelDc(const HostPixelView& view) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject dc{Kind::Dc};
  dc.HasPixels = true;
  dc.Pixels = view;
  return reinterpret_cast<HDC>(AddObjectLocked(std::move(dc)));
}

void HostDeletePixelDc(HDC dc) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  if (d && d->HasPixels) Objects().erase((reinterpret_cast<uintptr_t>(dc) - ObjectBase) / ObjectStep);
}

// Starts with nothing selected, so BitBlt fails on it until a DIB section of at least 16 bits is
// selected.
HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  return reinterpret_cast<HDC>(AddObjectLocked(GdiObject{Kind::Dc}));
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  if (!d || d->HasPixels) return FALSE;  // a surface takes its own DC back
  Objects().erase((reinterpret_cast<uintptr_t>(dc) - ObjectBase) / ObjectStep);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  {
    // Only validates the handle, and releases the lock before asking for the desktop mode. Memory
    // contexts also answer with the desktop's values.
    std::lock_guard<std::mutex> hold(GdiMutex);
    if (!FindObjectLocked(dc, Kind::Dc)) return 0;
  }
  int width = 0, height = 0, bits = 0, refresh = 0;
  if (!DesktopMode(&width, &height, &bits, &refresh)) return 0;
  switch (index) {
    case BITSPIXEL:
      return bits;
    case PLANES:
      return 1;
    case HORZRES:
      return width;
    case VERTRES:
      return height;
    case VREFRESH:
      return refresh;
    default:
      return 0;
  }
}

// ---- Objects ----

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  return StockObjectLocked(index);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  if (!d) return nullptr;
  // Fonts have a slot of their own, so selecting one does not displace the bitmap.
  if (FindObjectLocked(object, Kind::Font)) {
    HGDIOBJ previous = d->SelectedFont;
    d->SelectedFont = object;
    return previous ? previous : StockObjectLocked(SYSTEM_FONT);
  }
  HGDIOBJ previous = d->Selected;
  d->Selected = object;
  // The first selection returns a stock brush rather than null, which would read as failure.
  // Selecting that brush back replaces the bitmap, and the context then has no pixels again.
  return previous ? previous : StockObjectLocked(WHITE_BRUSH);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  // Kind::Dc is not in the list, so a device context's handle yields FALSE; those go through
  // DeleteDC.
  for (Kind kind : {Kind::Region, Kind::Bitmap, Kind::Brush, Kind::Font}) {
    GdiObject* o = FindObjectLocked(object, kind);
    if (!o) continue;
    if (o->Stock) return TRUE;
    // For a font this drops only the table's reference. A thread that got the HostFontObject
    // earlier keeps it alive until it is done.
    Objects().erase((reinterpret_cast<uintptr_t>(object) - ObjectBase) / ObjectStep);
    return TRUE;
  }
  return FALSE;
}

// The cast selects the HGDIOBJ overload; without it the function would call itself.
BOOL DeleteObject(HRGN region) { return DeleteObject(reinterpret_cast<HGDIOBJ>(region)); }
BOOL DeleteObject(HBITMAP bitmap) { return DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap)); }
BOOL DeleteObject(HBRUSH brush) { return DeleteObject(reinterpret_cast<HGDIOBJ>(brush)); }
BOOL DeleteObject(HFONT font) { return DeleteObject(reinterpret_cast<HGDIOBJ>(font)); }

HFONT hostwin::AddFontObject(std::shared_ptr<HostFontObject> font) {
  GdiObject object{Kind::Font};
  object.Font = std::move(font);
  std::lock_guard<std::mutex> hold(GdiMutex);
  return reinterpret_cast<HFONT>(AddObjectLocked(std::move(object)));
}

// Returns shared ownership, so the font can be used after the lock is released even if it is
// deleted meanwhile. The stock font gives null, as an unknown handle does.
std::shared_ptr<HostFontObject> hostwin::FindFontObject(HFONT font) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* f = FindObjectLocked(font, Kind::Font);
  return f ? f->Font : nullptr;
}

// Null when no font was selected, when the stock font is, or when the selected one has been
// deleted.
std::shared_ptr<HostFontObject> hostwin::SelectedFontObject(HDC dc) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  GdiObject* f = d ? FindObjectLocked(d->SelectedFont, Kind::Font) : nullptr;
  return f ? f->Font : nullptr;
}

// ---- Regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  GdiObject region{Kind::Region};
  // Corners in reverse order were swapped above. A rectangle of no width or height adds no band,
  // which gives an empty region with a valid handle.
  if (left < right && top < bottom) region.Region.push_back({top, bottom, {{left, right}}});
  std::lock_guard<std::mutex> hold(GdiMutex);
  return reinterpret_cast<HRGN>(AddObjectLocked(std::move(region)));
}

int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(destination, Kind::Region);
  GdiObject* a = FindObjectLocked(first, Kind::Region);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return REGION_ERROR;
  // A copy does not look at the second region, so GetWindowRgn can pass null for it.
  if (mode == RGN_COPY) {
    d->Region = a->Region;
    return RegionKind(d->Region);
  }
  GdiObject* b = FindObjectLocked(second, Kind::Region);
  if (!b) return REGION_ERROR;
  // The result is built completely before it is assigned, so the destination may also be one of
  // the sources.
  d->Region = CombineRegions(a->Region, b->Region, mode);
  return RegionKind(d->Region);
}

int GetRgnBox(HRGN region, RECT* box) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* r = FindObjectLocked(region, Kind::Region);
  if (!r || !box) return REGION_ERROR;
  *box = {0, 0, 0, 0};
  if (r->Region.empty()) return NULLREGION;
  // Bands run from top to bottom, so the first and last give the vertical extent. Left and right
  // can come from any band, hence the loop.
  box->top = r->Region.front().Top;
  box->bottom = r->Region.back().Bottom;
  box->left = r->Region.front().Spans.front().first;
  box->right = r->Region.front().Spans.back().second;
  for (const Band& band : r->Region) {
    box->left = std::min<LONG>(box->left, band.Spans.front().first);
    box->right = std::max<LONG>(box->right, band.Spans.back().second);
  }
  return RegionKind(r->Region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* r = FindObjectLocked(region, Kind::Region);
  if (!r) return FALSE;
  for (const Band& band : r->Region) {
    if (y < band.Top || y >= band.Bottom) continue;
    for (const Span& s : band.Spans) {
      // Right and bottom edges are outside: a region of (0,0)-(10,10) contains (9, 9) but not (10,
      // 9).
      if (x >= s.first && x < s.second) return TRUE;
    }
  }
  return FALSE;
}

// Returns the number of rectangles even when it exceeds the capacity, so a call with a null `out`
// tells how much room is needed; -1 for a handle that is not a region.
int HostGetRegionRects(HRGN region, RECT* out, int capacity) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* r = FindObjectLocked(region, Kind::Region);
  if (!r) return -1;
  int count = 0;
  for (const Band& band : r->Region) {
    for (const Span& s : band.Spans) {
      if (out && count < capacity) out[count] = {s.first, band.Top, s.second, band.Bottom};
      ++count;
    }
  }
  return count;
}

// On success the window owns the region, and the caller must not delete it; on 0 it stays the
// caller's. A null region removes the window's own.
int SetWindowRgn(HWND window, HRGN region, BOOL) {
  HRGN previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return 0;
    previous = w->Region;
    w->Region = region;
  }
  // Runs after the window lock is released, because DeleteObject takes GdiMutex and the two are
  // not held together here. Setting the same region again must not delete it.
  if (previous && previous != region) DeleteObject(previous);
  return 1;
}

int GetWindowRgn(HWND window, HRGN region) {
  HRGN own = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w || !w->Region) return REGION_ERROR;
    own = w->Region;
  }
  // The caller gets a copy in its own region object; the window keeps its handle.
  return CombineRgn(region, own, nullptr, RGN_COPY);
}

// ---- DIB sections ----

namespace {
// Creations still to fail: 0 for none, a negative count for every one.
std::atomic<int> DibSectionFailures{0};
}  // namespace

void HostFailDibSections(int times) { DibSectionFailures.store(times); }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so that each failure below leaves the caller a null pointer.
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  for (int left = DibSectionFailures.load(); left != 0;) {
    if (left < 0) return nullptr;
    // Claims one failure atomically. If another thread changed the count, `left` is reloaded and
    // tested again, so a count of 2 fails exactly two calls.
    if (DibSectionFailures.compare_exchange_weak(left, left - 1)) return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int depth = h.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    return nullptr;
  }
  int64_t width = h.biWidth;
  // Widened before negation, since the most negative 32-bit height has no positive counterpart in
  // 32 bits.
  int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (width <= 0 || height <= 0) return nullptr;
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, 16 bytes.
  int64_t pitch = (width * depth + 31) / 32 * 4;
  if (pitch * height > (int64_t{1} << 30)) return nullptr;
  GdiObject bitmap{Kind::Bitmap};
  bitmap.Bitmap.TopDown = h.biHeight < 0;
  uint32_t* masks = bitmap.Bitmap.Masks;
  if (h.biCompression == BI_BITFIELDS && (depth == 16 || depth == 32)) {
    // With BI_BITFIELDS the three masks stand where the colour table would begin. Other 16-bit
    // bitmaps default to five bits per colour.
    std::memcpy(masks, info->bmiColors, sizeof bitmap.Bitmap.Masks);
  } else if (depth == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (depth >= 24) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  bitmap.Bitmap.Width = static_cast<int>(width);
  bitmap.Bitmap.Height = static_cast<int>(height);
  bitmap.Bitmap.BitsPerPixel = depth;
  bitmap.Bitmap.Pitch = static_cast<int>(pitch);
  bitmap.Bitmap.Pixels.assign(static_cast<size_t>(pitch * height), 0);
  bitmap.Bitmap.Header = h;
  std::lock_guard<std::mutex> hold(GdiMutex);
  HGDIOBJ handle = AddObjectLocked(std::move(bitmap));
  // Taken from the stored object. The address stays good until the bitmap is deleted.
  if (bits) *bits = FindObjectLocked(handle, Kind::Bitmap)->Bitmap.Pixels.data();
  return reinterpret_cast<HBITMAP>(handle);
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* o = FindObjectLocked(object, Kind::Bitmap);
  if (!o) return 0;
  // A null buffer asks for the size needed; a buffer that is too small gets nothing and returns 0.
  if (!out) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  const BitmapData& b = o->Bitmap;
  BITMAP description{};
  description.bmWidth = b.Width;
  description.bmHeight = b.Height;
  // Rounded up to 2 bytes, where Pitch is rounded to 4: 3 pixels of 24 bits give 10 here, while
  // the rows lie 12 bytes apart.
  description.bmWidthBytes = (b.Width * b.BitsPerPixel + 15) / 16 * 2;
  description.bmPlanes = 1;
  description.bmBitsPixel = static_cast<WORD>(b.BitsPerPixel);
  description.bmBits = const_cast<uint8_t*>(b.Pixels.data());
  std::memcpy(out, &description, sizeof description);
  return static_cast<int>(sizeof description);
}

int GetObjectA(HBITMAP bitmap, int size, void* out) {
  return GetObjectA(reinterpret_cast<HGDIOBJ>(bitmap), size, out);
}

int hostwin::DrawIntoSelectedSection(HDC dc,
                                     const std::function<int(const DibSectionView&)>& draw) {
  // Held while `draw` runs, so the bitmap cannot be deleted under it. The callback must therefore
  // not call functions that take GdiMutex, and must not keep the view's pointer.
  std::lock_guard<std::mutex> hold(GdiMutex);
  GdiObject* d = FindObjectLocked(dc, Kind::Dc);
  GdiObject* b = d ? FindObjectLocked(d->Selected, Kind::Bitmap) : nullptr;
  // Unlike DcPixelsLocked, this accepts every bitmap depth; 0 means that no bitmap is selected.
  if (!b) return 0;
  BitmapData& bitmap = b->Bitmap;
  DibSectionView view{bitmap.Width, bitmap.Height, bitmap.BitsPerPixel, bitmap.Pitch,
                      bitmap.Header.biHeight < 0, bitmap.Header.biCompression,
                      {bitmap.Masks[0], bitmap.Masks[1], bitmap.Masks[2]}, bitmap.Pixels.data()};
  return draw(view);
}

// ---- Painting ----

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  RECT client;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return nullptr;
    // Cleared at the start of painting, so an InvalidateRect made while painting is not lost.
    w->Invalid = false;
    client = {0, 0, w->Rect.right - w->Rect.left, w->Rect.bottom - w->Rect.top};
  }
  paint->rcPaint = client;
  // Called with the window lock released, as GetDC checks the window again.
  paint->hdc = GetDC(window);
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  // A null window marks all windows. The rectangle is not used: a window is invalid as a whole or
  // not at all.
  if (!window) {
    for (auto& entry : State().Windows) entry.second->Invalid = true;
    return TRUE;
  }
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  w->Invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  w->Invalid = false;
  return TRUE;
}

// Paints nothing; it only reports whether the context and the rectangle are there.
int FillRect(HDC dc, const RECT* rect, HBRUSH) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  return FindObjectLocked(dc, Kind::Dc) && rect ? 1 : 0;
}

// ---- Copies between device contexts ----

namespace {
// Counts down to 0 as copies fail; a negative count stays and fails every copy.
int BitBltFailures = 0;  // under GdiMutex
DWORD BitBltError = 0;
}  // namespace

void HostFailBitBlt(int times, DWORD lastError) {
  std::lock_guard<std::mutex> hold(GdiMutex);
  BitBltFailures = times;
  BitBltError = lastError;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  if (rop != SRCCOPY || width < 0 || height < 0) return FALSE;
  std::lock_guard<std::mutex> hold(GdiMutex);
  // Tested after the operation and size but before the contexts, so a call refused above uses up
  // no failure, while one with bad handles does.
  if (BitBltFailures != 0) {
    if (BitBltFailures > 0) --BitBltFailures;
    SetLastError(BitBltError);
    return FALSE;
  }
  HostPixelView to{}, from{};
  if (!DcPixelsLocked(dest, &to) || !DcPixelsLocked(source, &from)) return FALSE;
  // Clipping adjusts both positions and the size in place. When it returns false nothing is
  // copied, and the call still succeeds.
  if (HostClipCopy(to, &x, &y, from, &sourceX, &sourceY, &width, &height)) {
    HostConvertRect(to, x, y, from, sourceX, sourceY, width, height);
    // A copy between equal layouts keeps the bytes; GDI writes no alpha.
    if (HostSameLayout(to, from)) HostClearNonColourBits(to, x, y, width, height);
  }
  return TRUE;
}

// Drawing here is finished when its call returns, so there is no queue to flush.
BOOL GdiFlush() { return TRUE; }
