// GDI fonts: CreateFontA matches a face and opens its glyph source, and
// GetGlyphOutlineA packs the source's glyphs into GDI's two bitmap formats.
#include "host/HostFont.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/HostCodePage.h"
#include "host/HostFontFake.h"
#include "host/HostFontInternal.h"

namespace {

// Creates GDI fonts and packs their glyphs into caller buffers. CreateFontA logs the request,
// obtains a glyph source from the test maker or from FreeType, and registers the font;
// GetTextMetricsA and GetGlyphOutlineA later reach it through the DC it is selected into. They
// hold a shared pointer, so the font outlives the call even if it is deleted meanwhile. Rendering
// is serialised by each font's mutex, and ControlMutex guards the request log and test switches.
std::mutex ControlMutex;  // the test controls below
std::vector<HostFontRequest> Requests;
int FailuresLeft = 0;  // -1: every creation fails
bool TestSource = false;
std::atomic<int> LiveFonts{0};

// The next creation fails (and uses up one failure of the switch).
bool RecordRequest(const HostFontRequest& request, bool* useTestSource) {
  std::lock_guard<std::mutex> hold(ControlMutex);
  // Logged before the failure switch is looked at, so refused creations appear in the list too.
  Requests.push_back(request);
  *useTestSource = TestSource;
  if (FailuresLeft == 0) return false;
  // A count of 2 refuses the next two creations and then rests at 0. A negative count is not
  // lowered, so it goes on refusing.
  if (FailuresLeft > 0) --FailuresLeft;
  return true;
}

// Bytes per row of a GDI glyph bitmap: whole 32-bit units.
int RowBytes(int width, bool mono) { return mono ? (width + 31) / 32 * 4 : (width + 3) & ~3; }

}  // namespace

HostFontObject::HostFontObject() { ++LiveFonts; }
HostFontObject::~HostFontObject() { --LiveFonts; }

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD charSet, DWORD,
                  DWORD, DWORD quality, DWORD pitchAndFamily, const char* faceName) {
  HostFontRequest request{height,
                          weight,
                          charSet,
                          quality,
                          pitchAndFamily,
                          faceName != nullptr,
                          faceName ? faceName : ""};
  bool useTestSource = false;
  if (RecordRequest(request, &useTestSource)) return nullptr;
  // Comes after the request was recorded, so the log keeps the caller's own weight while matching
  // and metrics use the normal one.
  if (weight <= 0) weight = FW_NORMAL;

  auto font = std::make_shared<HostFontObject>();
  // The code page follows the character set, but the face name is still read as code page 932
  // below.
  font->CodePage = charSet == HANGUL_CHARSET ? 949 : 932;
  if (useTestSource) {
    font->Family = "test";
    font->Source = HostMakeTestGlyphSource(height, font.get());
  } else {
    int index = 0;
    if (!HostMatchFontFile(Cp932ToUtf8(request.Face), charSet, weight, &font->File, &index,
                           &font->Family)) {
      // Returning drops the only pointer to the new font, which destroys it and takes it off the
      // live count.
      return nullptr;
    }
    font->Source = HostMakeFreeTypeSource(font->File, index, height, weight, font.get());
    if (!font->Source) return nullptr;
  }
  // Set after the source has been made, so the requested values stand whatever its maker stored in
  // the metrics.
  font->Metrics.tmWeight = weight;
  font->Metrics.tmCharSet = static_cast<BYTE>(charSet);
  font->Metrics.tmPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  return hostwin::AddFontObject(std::move(font));
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  std::shared_ptr<HostFontObject> font = hostwin::SelectedFontObject(dc);
  if (!font || !metrics) return FALSE;
  *metrics = font->Metrics;
  return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       void* buffer, const MAT2*) {
  if (format != GGO_BITMAP && format != GGO_GRAY4_BITMAP) return GDI_ERROR;
  std::shared_ptr<HostFontObject> font = hostwin::SelectedFontObject(dc);
  if (!font) return GDI_ERROR;
  const bool mono = format == GGO_BITMAP;
  HostGlyphBitmap glyph;
  {
    // The lock covers the rendering alone; the packing below works on this call's own bitmap.
    std::lock_guard<std::mutex> hold(font->Mutex);
    font->Source->Render(code, mono, &glyph);
  }
  const bool empty = glyph.Width <= 0 || glyph.Height <= 0;
  // A glyph 33 pixels wide takes (33 + 31) / 32 * 4 = 8 bytes a row in mono, and (33 + 3) & ~3 =
  // 36 in gray.
  const int rowBytes = empty ? 0 : RowBytes(glyph.Width, mono);
  const DWORD size = empty ? 0 : static_cast<DWORD>(rowBytes) * static_cast<DWORD>(glyph.Height);
  if (metrics) {
    // GDI reports an empty outline as a 1 x 1 box.
    metrics->gmBlackBoxX = empty ? 1 : static_cast<UINT>(glyph.Width);
    metrics->gmBlackBoxY = empty ? 1 : static_cast<UINT>(glyph.Height);
    metrics->gmptGlyphOrigin = {glyph.OriginX, glyph.OriginY};
    metrics->gmCellIncX = static_cast<short>(glyph.Advance);
    metrics->gmCellIncY = 0;
  }
  // The metrics are already filled in here, so a size query with a null buffer delivers them as
  // well.
  if (!buffer) return size;
  if (bufferSize < size) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  // Mono rows are built by OR-ing bits, so they must start from zero. This also clears the padding
  // at the row ends.
  std::memset(out, 0, size);
  for (int y = 0; y < (empty ? 0 : glyph.Height); ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * rowBytes;
    // The source's rows are Width values long without padding, unlike the output's, so the two
    // offsets differ.
    const uint8_t* values = glyph.Values.data() + static_cast<size_t>(y) * glyph.Width;
    for (int x = 0; x < glyph.Width; ++x) {
      if (!mono) {
        row[x] = values[x];
      } else if (values[x]) {
        // Pixel 10 lands in byte 1 as 0x80 >> 2 = 0x20.
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return size;
}

void HostReleaseFontCaches() {
  HostForgetFontMatches();
  HostReleaseIdleFreeTypeFaces();
}

// ---- Test controls ----

HostFontCacheCounts HostFontCacheCountsNow() {
  return {HostFontSearchesMade(), HostFreeTypeFacesOpened()};
}

std::vector<HostFontRequest> HostFontRequests() {
  std::lock_guard<std::mutex> hold(ControlMutex);
  // Returns a copy made under the lock, so later creations do not alter the caller's list.
  return Requests;
}

void HostClearFontRequests() {
  std::lock_guard<std::mutex> hold(ControlMutex);
  Requests.clear();
}

void HostFailFontCreations(int count) {
  std::lock_guard<std::mutex> hold(ControlMutex);
  FailuresLeft = count;
}

int HostLiveFontCount() { return LiveFonts.load(); }

bool HostFontFace(HFONT handle, std::string* familyUtf8, std::string* file) {
  std::shared_ptr<HostFontObject> font = hostwin::FindFontObject(handle);
  if (!font) return false;
  if (familyUtf8) *familyUtf8 = font->Family;
  if (file) *file = font->File;
  return true;
}

void HostUseTestGlyphSource(bool on) {
  std::lock_guard<std::mutex> hold(ControlMutex);
  TestSource = on;
}
