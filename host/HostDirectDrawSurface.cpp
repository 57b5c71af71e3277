// Surfaces of the DirectDraw stand-in: creation and flipping chains, locks,
// fills and copies, surface DCs, depth attachment, keys, loss and restore.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "host/HostDirect3DHooks.h"
#include "host/HostDirectDrawInternal.h"
#include "host/HostDirectDrawViews.h"
#include "host/HostKeyedRows.h"
#include "host/HostWindow.h"

namespace hostdd {

// The one form in which depth formats are stored. The depth bit count shares its storage with
// dwRGBBitCount, so code that divides dwRGBBitCount by 8 gets 2 bytes per pixel here as well.
DDPIXELFORMAT DepthFormat16() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_ZBUFFER;
  f.dwZBufferBitDepth = 16;
  f.dwZBitMask = 0xFFFF;
  return f;
}

namespace {

// At this limit a 32-bit row takes 65552 bytes and the surface about 1 GB, so the byte count still
// fits the 32-bit video memory counter.
constexpr int MaxSurfaceSide = 16384;
// MarkLost fills the pixels with this byte and Restore leaves it there, so a restored surface must
// be drawn again.
constexpr uint8_t LostPattern = 0xA5;

// The parser also accepts 24-bit layouts, so the bit count is tested separately.
bool IsUsableRgb(const DDPIXELFORMAT& f) {
  HostPixelView view{};
  return HostViewLayoutFromFormat(f, &view) && (f.dwRGBBitCount == 16 || f.dwRGBBitCount == 32);
}

// 24-bit RGB, which only system memory holds.
bool IsSystemRgb24(const DDPIXELFORMAT& f, DWORD caps) {
  HostPixelView view{};
  return (caps & DDSCAPS_SYSTEMMEMORY) && HostViewLayoutFromFormat(f, &view) && view.Bytes == 3;
}

// A zero mask counts as not given. CreateSurfaceFor replaces an accepted format with
// DepthFormat16, which fills the mask in.
bool IsDepth16(const DDPIXELFORMAT& f) {
  return (f.dwFlags & DDPF_ZBUFFER) && f.dwZBufferBitDepth == 16 &&
         (f.dwZBitMask == 0 || f.dwZBitMask == 0xFFFF);
}

// Depth formats need only the same kind and bit count. For colour the channel masks must match
// too, and an alpha mask counts only when DDPF_ALPHAPIXELS is set, so leftover mask values do not
// make two formats differ.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  const DWORD kind = DDPF_RGB | DDPF_ALPHAPIXELS | DDPF_ZBUFFER;
  if ((a.dwFlags & kind) != (b.dwFlags & kind) || a.dwRGBBitCount != b.dwRGBBitCount) return false;
  if (a.dwFlags & DDPF_ZBUFFER) return true;
  const uint32_t alphaA = (a.dwFlags & DDPF_ALPHAPIXELS) ? a.dwRGBAlphaBitMask : 0;
  const uint32_t alphaB = (b.dwFlags & DDPF_ALPHAPIXELS) ? b.dwRGBAlphaBitMask : 0;
  return a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
         a.dwBBitMask == b.dwBBitMask && alphaA == alphaB;
}

// Rows wider than the pixels: at least 16 bytes of padding, 16-byte steps.
LONG PitchFor(int width, int bytes) {
  // Adding 15 and clearing the low four bits rounds up. 100 pixels of 2 bytes give 200 + 31 = 231,
  // cut to 224: 24 bytes of padding.
  return static_cast<LONG>((static_cast<size_t>(width) * bytes + 16 + 15) &
                           ~static_cast<size_t>(15));
}

// Right and bottom are exclusive. Empty, inverted and negative rectangles fail, so PixelAt can be
// used on what passes.
bool Inside(const RECT& r, int width, int height) {
  return r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 && r.right <= width &&
         r.bottom <= height;
}

RECT Whole(const SurfaceObject& s) { return {0, 0, s.Width, s.Height}; }

uint8_t* PixelAt(const SurfaceObject& s, int x, int y) {
  // No bounds check: callers pass coordinates that were already tested or clipped.
  return s.Memory + static_cast<ptrdiff_t>(y) * s.Pitch + static_cast<ptrdiff_t>(x) * s.PixelBytes;
}

// The first row is filled by doubling what it holds, the others are copies
// of it: a few block copies instead of one call per pixel.
void FillRect(SurfaceObject& s, const RECT& r, uint32_t value) {
  // An empty rectangle must leave here, because the next step writes one pixel without asking.
  if (r.left >= r.right || r.top >= r.bottom) return;
  const size_t rowBytes = static_cast<size_t>(r.right - r.left) * s.PixelBytes;
  uint8_t* first = PixelAt(s, r.left, r.top);
  // Takes the first PixelBytes bytes of the value, which on little-endian Windows are its low
  // ones: a 16-bit surface uses the low 16 bits.
  std::memcpy(first, &value, s.PixelBytes);
  // For five 2-byte pixels, 10 bytes, the copies after the first pixel are 2, 4 and then the
  // remaining 2 bytes. Source and target never overlap, as no copy is longer than what is done.
  for (size_t done = s.PixelBytes; done < rowBytes; done *= 2) {
    std::memcpy(first + done, first, std::min(done, rowBytes - done));
  }
  for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(PixelAt(s, r.left, y), first, rowBytes);
}

// The source rectangle as its own block of memory, when source and
// destination are one surface.
struct SourcePixels {
  const uint8_t* Origin;  // pixel (0, 0) of the source rectangle
  // The surface's pitch, or the bare row length once the pixels are in Copy.
  ptrdiff_t Pitch;
  // Null when Origin points straight into the surface, which must then outlive this record.
  std::unique_ptr<uint8_t[]> Copy;
};

// With separate set, the pixels are copied before the caller writes anything, so an overlapping
// copy within one surface cannot read what it has just written. Moving the result keeps Origin
// valid, since the heap block stays where it is.
SourcePixels ReadSource(const SurfaceObject& source, const RECT& r, bool separate) {
  SourcePixels p{PixelAt(source, r.left, r.top), source.Pitch, nullptr};
  if (!separate) return p;
  const size_t rowBytes = static_cast<size_t>(r.right - r.left) * source.PixelBytes;
  p.Copy.reset(new uint8_t[rowBytes * (r.bottom - r.top)]);
  for (int y = r.top; y < r.bottom; ++y) {
    std::memcpy(p.Copy.get() + (y - r.top) * rowBytes, PixelAt(source, r.left, y), rowBytes);
  }
  p.Origin = p.Copy.get();
  p.Pitch = static_cast<ptrdiff_t>(rowBytes);
  return p;
}

// The window rectangle a clipper holds, or false when it clips nothing.
bool ClipperRect(const ClipperObject* clipper, RECT* rect) {
  // The rectangle is in screen coordinates, and Blt applies it to the surface as it stands.
  return clipper && clipper->Window && GetWindowRect(clipper->Window, rect);
}

// Rectangles that do not meet give an inverted or empty result, which the caller has to test for.
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

}  // namespace

// Removes in constant time by moving the last entry into the gap, so list order is not kept.
// Removing index 1 from A, B, C, D leaves A, D, C, and D's stored place becomes 1. The placeOf
// member must be the one that belongs to this list, or later removals hit the wrong entry.
void LeaveList(std::vector<SurfaceObject*>& list, size_t at, size_t SurfaceObject::*placeOf) {
  SurfaceObject* last = list.back();
  list[at] = last;
  last->*placeOf = at;
  list.pop_back();
}

// The surface joins the registry and its owner's list even when its pixels could not be allocated,
// so the destructor can undo the same steps in either case. CreateSurfaceFor asks Allocated()
// afterwards.
SurfaceObject::SurfaceObject(DirectDrawObject* owner, const DDPIXELFORMAT& format, int width,
                             int height, DWORD caps, DWORD caps2)
    : Owner(owner),
      Format(format),
      Width(width),
      Height(height),
      PixelBytes(static_cast<int>(format.dwRGBBitCount / 8)),
      Pitch(PitchFor(width, PixelBytes)),
      Caps(caps),
      Caps2(caps2),
      ModeAtCreation(HostGetDisplayMode()) {
  // The nothrow form gives null instead of throwing, and the trailing parentheses zero the pixels.
  Memory = new (std::nothrow) uint8_t[Bytes()]();
  Registry& r = Reg();
  // Read before push_back, when the size is still the index the new entry will get.
  RegistryAt = r.Surfaces.size();
  r.Surfaces.push_back(this);
  r.Live.insert(this);
  OwnerAt = owner->Surfaces.size();
  owner->Surfaces.push_back(this);
  if (InVideoMemory()) r.VideoMemoryUsed += static_cast<uint32_t>(Bytes());
  ++r.Counts.Surfaces;
}

// The presenter is warned first, while the pixels still exist; links and counts follow, and the
// memory goes last.
SurfaceObject::~SurfaceObject() {
  Registry& r = Reg();
  if (r.Primary == this) BeforePrimaryChanges(false);
  // The DC was made over this surface's memory, so it must go before that is freed.
  if (Dc) {
    HostDeletePixelDc(Dc);
    --r.Counts.DCs;
  }
  // Locks still open are taken out of the global count, since no Unlock can follow.
  r.Counts.Locks -= LockCount;
  if (Clipper) Clipper->Release();
  if (Palette) Palette->Release();
  if (AttachedDepth) {
    // The back pointer is cleared before the release: a depth buffer that others still hold lives
    // on and can be attached elsewhere.
    AttachedDepth->DepthHolder = nullptr;
    AttachedDepth->Release();
  }
  // Releasing the front ends the chain; a back buffer someone still holds
  // stays memory, lost for good.
  for (SurfaceObject* back : Backs) {
    // Both fields are set before Release, which may delete the buffer.
    back->Front = nullptr;
    back->Orphaned = true;
    back->Release();
  }
  if (r.Primary == this) {
    // Cleared before the presenter is told, so that it no longer finds this surface as the
    // primary.
    r.Primary = nullptr;
    PresenterModeChanged();
  }
  LeaveList(r.Surfaces, RegistryAt, &SurfaceObject::RegistryAt);
  r.Live.erase(this);
  if (Owner) LeaveList(Owner->Surfaces, OwnerAt, &SurfaceObject::OwnerAt);
  if (InVideoMemory()) r.VideoMemoryUsed -= static_cast<uint32_t>(Bytes());
  delete[] Memory;
  --r.Counts.Surfaces;
}

// The view borrows Memory. It holds only until a flip exchanges the buffers or the surface is
// destroyed.
HostPixelView SurfaceObject::View() const {
  HostPixelView view{};
  if (!HostViewLayoutFromFormat(Format, &view)) view.Bytes = PixelBytes;  // depth: raw values
  view.Pixels = Memory;
  view.Width = Width;
  view.Height = Height;
  view.Pitch = Pitch;
  return view;
}

void SurfaceObject::MarkLost() {
  Lost = true;
  // Comes before the overwrite, while the primary's pixels are still whole.
  if (IsPrimary()) BeforePrimaryChanges(false);
  ++Losses;
  // The block is overwritten but not freed, so a pointer handed out by Lock still points at
  // allocated memory.
  if (Memory) std::memset(Memory, LostPattern, Bytes());
}

// Overwrites the whole record and leaves out the pixel pointer, which Lock adds. Only the front of
// a chain reports a back buffer count.
void SurfaceObject::FillDescription(DDSURFACEDESC2* desc) const {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwWidth = static_cast<DWORD>(Width);
  desc->dwHeight = static_cast<DWORD>(Height);
  desc->lPitch = Pitch;
  desc->ddpfPixelFormat = Format;
  desc->ddsCaps.dwCaps = Caps;
  desc->ddsCaps.dwCaps2 = Caps2;
  if (!Backs.empty()) {
    desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc->dwBackBufferCount = static_cast<DWORD>(Backs.size());
  }
  if (HasSourceKey) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = SourceKey;
  }
}

HRESULT SurfaceObject::QueryInterface(REFIID iid, void** out) {
  // AnswerView is asked first; the plain surface ids are tested only when it declines.
  if (HRESULT viewResult; AnswerView(this, iid, out, &viewResult)) return viewResult;
  if (!out) return E_POINTER;
  if (iid != IID_IDirectDrawSurface7 && iid != IID_IUnknown) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *out = static_cast<IDirectDrawSurface7*>(this);
  return S_OK;
}

// ---- Creation ----

HRESULT CreateSurfaceFor(DirectDrawObject* owner, const DDSURFACEDESC2& desc,
                         IDirectDrawSurface7** out) {
  // Without DDSD_CAPS the caps count as zero, which leads to a plain surface in video memory.
  DWORD caps = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : 0;
  const DWORD caps2 = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps2 : 0;
  if (caps & DDSCAPS_OVERLAY) {
    // The overlay test excludes primary and system memory, so an accepted overlay goes on through
    // the ordinary branch below.
    if (const HRESULT refused = OverlayRefusal(desc); refused != DD_OK) return refused;
  }
  if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
  // Every surface ends up with exactly one of the two memory caps; video memory is the default.
  caps |= (caps & DDSCAPS_SYSTEMMEMORY) ? 0 : DDSCAPS_VIDEOMEMORY;
  const DWORD chainCaps = DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER;
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  DDPIXELFORMAT format{};
  int width = 0, height = 0, backs = 0;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (Reg().Primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    // Size and format of the primary come from the display mode, so a caller may not give them.
    if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
    if (caps & (DDSCAPS_ZBUFFER | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER))
      return DDERR_INVALIDCAPS;
    if (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) {
      // A chain needs FLIP, COMPLEX and a back buffer count together; one without the others is
      // refused.
      if ((caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) != (DDSCAPS_FLIP | DDSCAPS_COMPLEX) ||
          !(desc.dwFlags & DDSD_BACKBUFFERCOUNT)) {
        return DDERR_INVALIDCAPS;
      }
      if (desc.dwBackBufferCount < 1 || desc.dwBackBufferCount > 2) return DDERR_INVALIDPARAMS;
      // Only a chain needs exclusive mode; a single primary is allowed without it.
      if (!owner->Exclusive()) return DDERR_NOEXCLUSIVEMODE;
      backs = static_cast<int>(desc.dwBackBufferCount);
      caps |= DDSCAPS_FRONTBUFFER;
    }
    format = mode.Format;
    if (!IsUsableRgb(format)) return DDERR_INVALIDPIXELFORMAT;
    width = mode.Width;
    height = mode.Height;
  } else {
    if (caps & chainCaps) return DDERR_INVALIDCAPS;  // only the primary flips
    if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
        desc.dwWidth < 1 || desc.dwHeight < 1 || desc.dwWidth > MaxSurfaceSide ||
        desc.dwHeight > MaxSurfaceSide) {
      return DDERR_INVALIDPARAMS;
    }
    width = static_cast<int>(desc.dwWidth);
    height = static_cast<int>(desc.dwHeight);
    const bool depth = (caps & DDSCAPS_ZBUFFER) != 0;
    if (desc.dwFlags & DDSD_PIXELFORMAT) {
      format = desc.ddpfPixelFormat;
      // A depth surface must be 16-bit. Colour may be 16 or 32-bit, or 24-bit when the caps ask
      // for system memory.
      if (depth ? !IsDepth16(format) : !IsUsableRgb(format) && !IsSystemRgb24(format, caps)) {
        // A depth format without DDSCAPS_ZBUFFER is reported as a caps error, not as a format
        // error.
        return (format.dwFlags & DDPF_ZBUFFER) && !depth ? DDERR_INVALIDCAPS
                                                         : DDERR_INVALIDPIXELFORMAT;
      }
      if (depth) format = DepthFormat16();
    } else {
      format = depth ? DepthFormat16() : mode.Format;
      // The display mode itself may have a format that surfaces do not support.
      if (!depth && !IsUsableRgb(format)) return DDERR_INVALIDPIXELFORMAT;
    }
    // Set here because the caller's record or the mode's may carry another size, and
    // GetPixelFormat hands this one out.
    format.dwSize = sizeof format;
  }
  if (caps & DDSCAPS_TEXTURE) {
    const HRESULT refused = hostd3d::CheckTextureSurface(caps, format, width, height);
    if (refused != DD_OK) return refused;
  }
  // Video memory: the whole chain must fit.
  Registry& r = Reg();
  // For 640 x 480 at 16 bits the pitch is 1296, so one buffer takes 622080 bytes and a primary
  // with two back buffers 1866240.
  const size_t need =
      static_cast<size_t>(PitchFor(width, static_cast<int>(format.dwRGBBitCount / 8))) * height *
      (1 + backs);
  // The min keeps the unsigned subtraction from wrapping when more is in use than the budget
  // allows; the free space is then zero.
  if ((caps & DDSCAPS_VIDEOMEMORY) &&
      need > r.VideoMemoryBudget - std::min(r.VideoMemoryUsed, r.VideoMemoryBudget)) {
    return DDERR_OUTOFVIDEOMEMORY;
  }
  auto* front = new SurfaceObject(owner, format, width, height, caps, caps2);
  // Back buffers share the front's memory and 3D caps, but only the first carries
  // DDSCAPS_BACKBUFFER, so a search for that cap finds the next buffer to be shown.
  const DWORD backCaps = DDSCAPS_FLIP | DDSCAPS_COMPLEX |
                         (caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE));
  bool allocated = front->Allocated();
  for (int i = 0; i < backs; ++i) {
    auto* back = new SurfaceObject(owner, format, width, height,
                                   backCaps | (i == 0 ? DDSCAPS_BACKBUFFER : 0), caps2);
    // The front owns the back buffer's first reference and gives it up in its destructor.
    back->Front = front;
    front->Backs.push_back(back);
    allocated = allocated && back->Allocated();
  }
  // Tested after the chain is linked, so releasing the front takes down every buffer made so far.
  if (!allocated) {
    front->Release();
    return DDERR_OUTOFMEMORY;
  }
  if (desc.dwFlags & DDSD_CKSRCBLT) {
    front->HasSourceKey = true;
    front->SourceKey = desc.ddckCKSrcBlt;
  }
  // The primary is registered only when nothing can fail any more, and before the presenter is
  // told to look for it.
  if (front->IsPrimary()) {
    r.Primary = front;
    PresenterModeChanged();
  }
  *out = front;
  return DD_OK;
}

// ---- Locks ----

HRESULT SurfaceObject::Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (Unusable()) return DDERR_SURFACELOST;
  // Only an open DC blocks a lock. A surface that is already locked may be locked again, and each
  // Lock needs its own Unlock.
  if (Dc) return DDERR_SURFACEBUSY;
  const RECT r = rect ? *rect : Whole(*this);
  if (!Inside(r, Width, Height)) return DDERR_INVALIDRECT;
  // Asked only after the ordinary checks, so a call they refuse does not reach it.
  if (const HRESULT refused = TakeSurfaceFault(*this, HostSurfaceCall::Lock); refused != DD_OK) {
    return refused;
  }
  if (const HRESULT refused = hostd3d::LockRefused(*this); refused != DD_OK) return refused;
  // Runs once nothing can refuse the lock, and before the caller gets a pointer to write through.
  if (IsPrimary()) BeforePrimaryChanges(false);
  FillDescription(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // Points at the rectangle's first pixel, while size and pitch in the record remain those of the
  // whole surface.
  desc->lpSurface = PixelAt(*this, r.left, r.top);
  ++LockCount;
  ++Reg().Counts.Locks;
  ++Reg().Counts.LockCalls;
  return DD_OK;
}

HRESULT SurfaceObject::Unlock(const RECT*) {
  Hold hold;
  if (LockCount == 0) return DDERR_NOTLOCKED;
  --LockCount;
  --Reg().Counts.Locks;
  // With nested locks only the last Unlock asks for a present, so the display does not show a
  // half-written frame in between.
  if (LockCount == 0 && IsPrimary()) PresentAtNextPoll();
  return DD_OK;
}

HRESULT SurfaceObject::PageLock(DWORD) { return DD_OK; }
HRESULT SurfaceObject::PageUnlock(DWORD) { return DD_OK; }

// ---- Fills and copies ----

HRESULT SurfaceObject::Blt(const RECT* destRect, IDirectDrawSurface7* sourceSurface,
                           const RECT* sourceRect, DWORD flags, const DDBLTFX* fx) {
  // Mirroring, raster operations, colour keys and the like are refused, not ignored.
  if (flags & ~(DDBLT_COLORFILL | DDBLT_DEPTHFILL | DDBLT_WAIT)) return DDERR_UNSUPPORTED;
  const DWORD fill = flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL);
  if (fill == (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) return DDERR_INVALIDPARAMS;
  if (fill && (!fx || fx->dwSize != sizeof *fx)) return DDERR_INVALIDPARAMS;
  if (!fill && !sourceSurface) return DDERR_INVALIDPARAMS;
  Hold hold;
  auto* source = static_cast<SurfaceObject*>(sourceSurface);
  // The source is touched only for copies; a fill may come with a null one.
  if (Unusable() || (!fill && source->Unusable())) return DDERR_SURFACELOST;
  if (Busy() || (!fill && source->Busy())) return DDERR_SURFACEBUSY;
  if (fill == DDBLT_DEPTHFILL && !IsDepth()) return DDERR_INVALIDPARAMS;
  // There is no format conversion: pixels are copied as raw bytes.
  if (!fill && !SameFormat(Format, source->Format)) return DDERR_INVALIDPIXELFORMAT;
  const RECT dest = destRect ? *destRect : Whole(*this);
  const RECT from = fill ? RECT{} : (sourceRect ? *sourceRect : Whole(*source));
  if (!fill && !Inside(from, source->Width, source->Height)) return DDERR_INVALIDRECT;
  if (dest.left >= dest.right || dest.top >= dest.bottom) return DDERR_INVALIDRECT;
  // A clipper's window clips the destination; without one it must fit.
  RECT clipped = dest;
  RECT window;
  if (ClipperRect(Clipper, &window)) {
    clipped = Intersect(Intersect(dest, window), Whole(*this));
    // A destination clipped away entirely is a success with nothing drawn, not an error.
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return DD_OK;
  } else if (!Inside(dest, Width, Height)) {
    return DDERR_INVALIDRECT;
  }
  // Placed after the last refusal, so a failed or fully clipped call does not disturb the
  // presenter.
  if (IsPrimary()) BeforePrimaryChanges(true);
  if (fill) {
    FillRect(*this, clipped, fill == DDBLT_COLORFILL ? fx->dwFillColor : fx->dwFillDepth);
  } else {
    // Destination column i reads source column i x source width / destination width; rows alike.
    const int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    // Both sizes come from the unclipped rectangles, so clipping cuts the picture without shifting
    // or rescaling it. They are 64-bit because with a clipper the destination may reach far
    // outside the surface and the products below could overflow.
    const int64_t sw = from.right - from.left, sh = from.bottom - from.top;
    const SourcePixels pixels = ReadSource(*source, from, source == this);
    // Byte offsets into a source row, worked out once and reused for each row.
    std::vector<int> columns(static_cast<size_t>(clipped.right - clipped.left));
    for (int x = clipped.left; x < clipped.right; ++x) {
      // Two source pixels stretched over four columns give 0, 0, 1, 1. With the first column
      // clipped away the list is 0, 1, 1.
      columns[x - clipped.left] = static_cast<int>((x - dest.left) * sw / dw) * PixelBytes;
    }
    const bool unscaled = sw == dw;
    for (int y = clipped.top; y < clipped.bottom; ++y) {
      const uint8_t* row = pixels.Origin + ((y - dest.top) * sh / dh) * pixels.Pitch;
      uint8_t* out = PixelAt(*this, clipped.left, y);
      if (unscaled) {
        // At equal widths the columns are consecutive, so the row moves as one block; columns[0]
        // skips what was clipped on the left.
        std::memmove(out, row + columns[0], columns.size() * PixelBytes);
        continue;
      }
      for (size_t i = 0; i < columns.size(); ++i, out += PixelBytes) {
        std::memcpy(out, row + columns[i], PixelBytes);
      }
    }
  }
  if (IsPrimary()) PresentNow();
  return DD_OK;
}

HRESULT SurfaceObject::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* sourceSurface,
                               const RECT* sourceRect, DWORD flags) {
  // This copy neither scales nor clips: the clipper is not consulted, and a destination that does
  // not fit is refused.
  if (flags & ~(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)) return DDERR_UNSUPPORTED;
  if (!sourceSurface) return DDERR_INVALIDPARAMS;
  Hold hold;
  auto* source = static_cast<SurfaceObject*>(sourceSurface);
  if (Unusable() || source->Unusable()) return DDERR_SURFACELOST;
  if (Busy() || source->Busy()) return DDERR_SURFACEBUSY;
  if (!SameFormat(Format, source->Format)) return DDERR_INVALIDPIXELFORMAT;
  const RECT from = sourceRect ? *sourceRect : Whole(*source);
  if (!Inside(from, source->Width, source->Height)) return DDERR_INVALIDRECT;
  const int64_t w = from.right - from.left, h = from.bottom - from.top;
  // The sums are 64-bit, so an x near the top of the DWORD range fails here instead of wrapping to
  // a small number.
  if (x + w > static_cast<int64_t>(Width) || y + h > static_cast<int64_t>(Height)) {
    return DDERR_INVALIDRECT;
  }
  if (const HRESULT refused = TakeSurfaceFault(*this, HostSurfaceCall::BltFast);
      refused != DD_OK) {
    return refused;
  }
  const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0;
  if (keyed && !source->HasSourceKey) return DDERR_NOCOLORKEY;
  // The key compares only the red, green and blue bits.
  const uint32_t rgb =
      source->Format.dwRBitMask | source->Format.dwGBitMask | source->Format.dwBBitMask;
  // With 8-bit channels in the low 24 bits, a key of 0xFF00FF00 is compared as 0x0000FF00. Only
  // the low end of the key range is used.
  const uint32_t key = source->SourceKey.dwColorSpaceLowValue & rgb;
  const SourcePixels pixels = ReadSource(*source, from, source == this);
  // The source has been read or copied by now and no refusal is left, so the primary is about to
  // change for certain.
  if (IsPrimary()) BeforePrimaryChanges(true);
  for (int row = 0; row < h; ++row) {
    const uint8_t* in = pixels.Origin + row * pixels.Pitch;
    uint8_t* out = PixelAt(*this, static_cast<int>(x), static_cast<int>(y) + row);
    if (!keyed) {
      std::memmove(out, in, static_cast<size_t>(w) * PixelBytes);
    } else {
      HostCopyKeyedRow(out, in, static_cast<size_t>(w), PixelBytes, rgb, key);
    }
  }
  if (IsPrimary()) PresentNow();
  return DD_OK;
}

// ---- The flipping chain ----

HRESULT SurfaceObject::Flip(IDirectDrawSurface7* override, DWORD flags) {
  // A flip passes the memory blocks around and leaves the objects in place, so a caller's front
  // pointer remains the front. This works because the chain's buffers are created with one size
  // and format.
  if (flags & ~(DDFLIP_WAIT | DDFLIP_NOVSYNC)) return DDERR_UNSUPPORTED;
  // Run twice: once to refuse before waiting, and again afterwards, because the hold is let go
  // during the wait and the surfaces may have been lost, locked or changed by then.
  auto check = [&]() -> HRESULT {
    if (Backs.empty()) return DDERR_NOTFLIPPABLE;
    // The override may name only the buffer that would be shown anyway.
    if (override && override != Backs[0]) return DDERR_INVALIDPARAMS;
    if (Unusable()) return DDERR_SURFACELOST;
    for (const SurfaceObject* s : Backs) {
      if (s->Unusable()) return DDERR_SURFACELOST;
    }
    if (Busy()) return DDERR_SURFACEBUSY;
    for (const SurfaceObject* s : Backs) {
      if (s->Busy()) return DDERR_SURFACEBUSY;
    }
    return DD_OK;
  };
  {
    Hold hold;
    if (const HRESULT refused = check(); refused != DD_OK) return refused;
  }
  // Shown at the next blank; a stopped blank shows it at once.
  if (!(flags & DDFLIP_NOVSYNC)) WaitForBlank(DDWAITVB_BLOCKBEGIN);
  Hold hold;
  if (const HRESULT refused = check(); refused != DD_OK) return refused;
  BeforePrimaryChanges(true);
  // With front A and backs B and C, the front takes B, the backs become C and A, and the old
  // picture is last in line. With one back buffer the loop does nothing and the two simply swap.
  uint8_t* shown = Memory;
  Memory = Backs[0]->Memory;
  for (size_t i = 0; i + 1 < Backs.size(); ++i) Backs[i]->Memory = Backs[i + 1]->Memory;
  Backs.back()->Memory = shown;
  PresentNow();
  return DD_OK;
}

// ---- Attached surfaces ----

namespace {

// What a surface has attached: the next buffer of its chain and its depth buffer.
std::vector<SurfaceObject*> AttachedTo(const SurfaceObject& s) {
  // The front leads to the first back buffer, each back buffer to the one after it, and the last
  // to none; the chain does not close into a ring.
  std::vector<SurfaceObject*> list;
  if (!s.Backs.empty()) list.push_back(s.Backs[0]);
  if (s.Front) {
    const auto& backs = s.Front->Backs;
    auto at = std::find(backs.begin(), backs.end(), &s);
    if (at != backs.end() && at + 1 != backs.end()) list.push_back(*(at + 1));
  }
  if (s.AttachedDepth) list.push_back(s.AttachedDepth);
  return list;
}

}  // namespace

HRESULT SurfaceObject::GetAttachedSurface(const DDSCAPS2* caps, IDirectDrawSurface7** out) {
  if (!caps || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  Hold hold;
  for (SurfaceObject* s : AttachedTo(*this)) {
    // Every requested bit must be present, so empty caps match the first surface in the list.
    if ((s->Caps & caps->dwCaps) == caps->dwCaps && (s->Caps2 & caps->dwCaps2) == caps->dwCaps2) {
      // The caller receives a reference of its own and has to release it.
      s->AddRef();
      *out = s;
      return DD_OK;
    }
  }
  return DDERR_NOTFOUND;
}

HRESULT SurfaceObject::EnumAttachedSurfaces(void* context, LPDDENUMSURFACESCALLBACK7 callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  Hold hold;
  for (SurfaceObject* s : AttachedTo(*this)) {
    DDSURFACEDESC2 desc;
    s->FillDescription(&desc);
    // Cancelling ends the walk but is no failure: the call still returns DD_OK.
    if (callback(s, &desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT SurfaceObject::AddAttachedSurface(IDirectDrawSurface7* attachedSurface) {
  if (!attachedSurface) return DDERR_INVALIDPARAMS;
  Hold hold;
  auto* depth = static_cast<SurfaceObject*>(attachedSurface);
  // Only a depth surface of exactly the same size can be attached, and never to another depth
  // surface.
  if (IsDepth() || !depth->IsDepth() || depth->Width != Width || depth->Height != Height) {
    return DDERR_CANNOTATTACHSURFACE;
  }
  // The link is one to one: a surface has one depth buffer, and a depth buffer has one holder.
  if (AttachedDepth || depth->DepthHolder) return DDERR_SURFACEALREADYATTACHED;
  depth->AddRef();
  // DepthHolder is a plain back pointer without a reference; only AttachedDepth owns one, so the
  // two do not keep each other alive.
  depth->DepthHolder = this;
  AttachedDepth = depth;
  return DD_OK;
}

HRESULT SurfaceObject::DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* attachedSurface) {
  if (flags != 0) return DDERR_INVALIDPARAMS;
  Hold hold;
  // A null surface stands for whichever depth buffer is attached.
  if (!AttachedDepth || (attachedSurface && attachedSurface != AttachedDepth)) {
    return DDERR_SURFACENOTATTACHED;
  }
  SurfaceObject* depth = AttachedDepth;
  // Both ends of the link are cut before Release, which may delete the depth buffer.
  AttachedDepth = nullptr;
  depth->DepthHolder = nullptr;
  depth->Release();
  return DD_OK;
}

// ---- Device contexts ----

HRESULT SurfaceObject::GetDC(HDC* dc) {
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  Hold hold;
  if (Unusable()) return DDERR_SURFACELOST;
  if (Busy()) return DDERR_SURFACEBUSY;
  if (IsDepth()) return DDERR_INVALIDPIXELFORMAT;
  if (const HRESULT refused = TakeSurfaceFault(*this, HostSurfaceCall::GetDC); refused != DD_OK) {
    return refused;
  }
  // The DC draws directly into Memory. While it is set, Lock answers DDERR_SURFACEBUSY and
  // ReleaseDC accepts only this handle.
  Dc = HostCreatePixelDc(View());
  if (!Dc) return DDERR_OUTOFMEMORY;
  // Comes after the DC exists, so a failed creation leaves the presenter undisturbed.
  if (IsPrimary()) BeforePrimaryChanges(false);
  ++Reg().Counts.DCs;
  ++Reg().Counts.GetDCCalls;
  *dc = Dc;
  return DD_OK;
}

HRESULT SurfaceObject::ReleaseDC(HDC dc) {
  Hold hold;
  if (!Dc || dc != Dc) return DDERR_NODC;
  // A refusal here keeps the DC and its count, so the surface still cannot be locked until a later
  // ReleaseDC succeeds.
  if (const HRESULT refused = TakeSurfaceFault(*this, HostSurfaceCall::ReleaseDC);
      refused != DD_OK) {
    return refused;
  }
  HostDeletePixelDc(Dc);
  Dc = nullptr;
  --Reg().Counts.DCs;
  // Drawing through a DC is presented at the next poll, as after Unlock; Blt, BltFast and Flip
  // present at once.
  if (IsPrimary()) PresentAtNextPoll();
  return DD_OK;
}

// ---- Descriptions, keys, clipper and palette ----

HRESULT SurfaceObject::GetCaps(DDSCAPS2* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  Hold hold;
  *caps = {Caps, Caps2, 0, 0};
  return DD_OK;
}

HRESULT SurfaceObject::GetPixelFormat(DDPIXELFORMAT* format) {
  if (!format) return DDERR_INVALIDPARAMS;
  Hold hold;
  *format = Format;
  return DD_OK;
}

HRESULT SurfaceObject::GetSurfaceDesc(DDSURFACEDESC2* desc) {
  // The size must match because FillDescription writes the full record.
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  Hold hold;
  FillDescription(desc);
  return DD_OK;
}

HRESULT SurfaceObject::SetColorKey(DWORD flags, const DDCOLORKEY* key) {
  if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
  Hold hold;
  // A null key removes the key. The old value stays in SourceKey, but GetColorKey and BltFast look
  // at HasSourceKey first.
  HasSourceKey = key != nullptr;
  if (key) SourceKey = *key;
  return DD_OK;
}

HRESULT SurfaceObject::GetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (flags != DDCKEY_SRCBLT || !key) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (!HasSourceKey) return DDERR_NOCOLORKEY;
  *key = SourceKey;
  return DD_OK;
}

namespace {

// The surface holds one reference to what it is given, and lets go of what
// it held.
template <typename Object, typename Interface>
void HoldReference(Object*& slot, Interface* given) {
  auto* next = static_cast<Object*>(given);
  // The new reference is taken before the old one is dropped, so setting the same object again
  // cannot destroy it in between.
  if (next) next->AddRef();
  if (slot) slot->Release();
  slot = next;
}

}  // namespace

HRESULT SurfaceObject::SetClipper(IDirectDrawClipper* clipper) {
  Hold hold;
  // A null clipper detaches the current one, and Blt then requires the destination to fit the
  // surface.
  HoldReference(Clipper, clipper);
  return DD_OK;
}

HRESULT SurfaceObject::SetPalette(IDirectDrawPalette* palette) {
  Hold hold;
  HoldReference(Palette, palette);
  return DD_OK;
}

// ---- Loss ----

HRESULT SurfaceObject::IsLost() {
  Hold hold;
  return Unusable() ? DDERR_SURFACELOST : DD_OK;
}

HRESULT SurfaceObject::Restore() {
  Hold hold;
  // A back buffer whose front is gone can never be restored.
  if (Orphaned) return DDERR_SURFACELOST;
  if (!Lost) return DD_OK;
  if (IsPrimary()) {
    // The primary belongs to the mode it was made in.
    const HostDisplayModeInfo mode = HostGetDisplayMode();
    // After a mode change the primary's size or depth no longer fits the display, so it has to be
    // released and made again.
    if (mode.Width != ModeAtCreation.Width || mode.Height != ModeAtCreation.Height ||
        mode.Bits != ModeAtCreation.Bits) {
      return DDERR_WRONGMODE;
    }
  }
  Lost = false;
  // Restoring the front brings back its whole chain. An attached depth buffer is not included and
  // needs its own Restore.
  for (SurfaceObject* back : Backs) back->Lost = false;
  return DD_OK;
}

}  // namespace hostdd
