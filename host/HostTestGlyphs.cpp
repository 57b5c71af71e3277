// The tests' glyph source: fixed metrics and bitmaps (HostFontFake.h).
#include <algorithm>
#include <map>
#include <mutex>

#include "host/HostFontFake.h"
#include "host/HostFontInternal.h"

namespace {

// Supplies glyphs without a real font: a code registered by a test yields its stored metrics and
// bitmap, and any other code yields a pattern computed from the cell size. The registered glyphs
// sit in one map shared by every source, so a change shows in the next Render of sources made
// earlier. This mutex guards that map.
std::mutex GlyphMutex;
std::map<UINT, HostTestGlyph>& SetGlyphs() {
  // Allocated once and never deleted, so the map outlives static destruction at exit.
  static auto* glyphs = new std::map<UINT, HostTestGlyph>;
  return *glyphs;
}

class TestSource : public HostGlyphSource {
 public:
  explicit TestSource(const TEXTMETRICA& metrics) : Metrics(metrics) {}

  void Render(UINT code, bool mono, HostGlyphBitmap* glyph) override {
    *glyph = HostGlyphBitmap{};
    HostTestGlyph set;
    if (Find(code, &set)) {
      glyph->Advance = set.Advance;
      if (set.Width <= 0 || set.Height <= 0) return;
      glyph->Width = set.Width;
      glyph->Height = set.Height;
      glyph->OriginX = set.OriginX;
      glyph->OriginY = set.OriginY;
      glyph->Values = set.Levels;
      // Fits Levels to exactly Width * Height entries: a short list is padded with 0, a long one
      // cut.
      glyph->Values.resize(static_cast<size_t>(set.Width) * set.Height);
    } else {
      const int cell = Metrics.tmHeight;
      const bool twoBytes = code > 0xFF;
      glyph->Advance = twoBytes ? cell : cell / 2;
      if (code == 0x20 || code == 0x8140) return;
      // A cell of 16 has ascent 14, so a two-byte glyph is 14 by 12 and a one-byte glyph 6 by 12.
      // The lower bound of 1 keeps tiny cells from giving empty or negative sizes.
      glyph->Width = twoBytes ? std::max(1, cell - 2) : std::max(1, cell / 2 - 2);
      glyph->Height = std::max(1, static_cast<int>(Metrics.tmAscent) - 2);
      glyph->OriginX = 1;
      glyph->OriginY = glyph->Height;
      glyph->Values.resize(static_cast<size_t>(glyph->Width) * glyph->Height);
      for (int y = 0; y < glyph->Height; ++y) {
        for (int x = 0; x < glyph->Width; ++x) {
          // Levels run from 0 to 16; adding the code shifts the diagonal pattern, so neighbouring
          // codes differ.
          glyph->Values[static_cast<size_t>(y) * glyph->Width + x] =
              static_cast<uint8_t>((x + y + code) % 17);
        }
      }
    }
    if (mono) {
      for (uint8_t& value : glyph->Values) value = value != 0;
    }
  }

 private:
  static bool Find(UINT code, HostTestGlyph* glyph) {
    // The glyph is copied out under the lock, so Render can use it while another thread changes
    // the map.
    std::lock_guard<std::mutex> hold(GlyphMutex);
    auto found = SetGlyphs().find(code);
    if (found == SetGlyphs().end()) return false;
    *glyph = found->second;
    return true;
  }

  TEXTMETRICA Metrics;
};

}  // namespace

std::unique_ptr<HostGlyphSource> HostMakeTestGlyphSource(int height, HostFontObject* font) {
  const int cell = height == 0 ? 16 : (height < 0 ? -height : height);
  TEXTMETRICA& m = font->Metrics;
  m.tmHeight = cell;
  m.tmDescent = cell / 8;
  m.tmAscent = cell - m.tmDescent;
  m.tmMaxCharWidth = cell;
  m.tmAveCharWidth = cell / 2;
  m.tmFirstChar = 0x20;
  m.tmLastChar = 0xFC;
  m.tmBreakChar = 0x20;
  font->Height = cell;
  font->PixelSize = cell;
  // The source copies the metrics, so they must be filled in before this point.
  return std::make_unique<TestSource>(m);
}

void HostSetTestGlyph(UINT code, const HostTestGlyph& glyph) {
  std::lock_guard<std::mutex> hold(GlyphMutex);
  SetGlyphs()[code] = glyph;
}

void HostClearTestGlyphs() {
  std::lock_guard<std::mutex> hold(GlyphMutex);
  SetGlyphs().clear();
}
