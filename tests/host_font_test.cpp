// GDI fonts of the stand-in: matching against the one installed font the
// tests see (IPA Gothic, through FONTCONFIG_FILE), GDI's cell sizing, glyph
// bitmaps in both formats, emboldening, the Hangul code page, the DC model,
// and the fixed test source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostFontFake.h"
#include "host/HostKernel.h"

namespace {

// Result of the size-then-fetch pair of calls in Fetch. When Size is GDI_ERROR the second call was
// never made, so Filled is still 0 and Bits is empty; check Size before using the rest.
struct Glyph {
  DWORD Size = 0;
  DWORD Filled = 0;  // the result of the call with the buffer
  GLYPHMETRICS Metrics{};
  std::vector<uint8_t> Bits;
};

// The transform GetGlyphOutlineA requires. A FIXED is {fraction, value}, so {0, 1} is 1.0: ones on
// the diagonal and zeros elsewhere leave the glyph unscaled and unturned.
const MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Owns one DC and at most one font, which stays selected in the DC until Use replaces it. Tests
// that call CreateFontA themselves must delete those fonts themselves.
class FontTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The font goes out of the DC before it is deleted. After a failed Use, font_ is null and the
    // DC already holds old_, so there is nothing to undo.
    if (font_) {
      SelectObject(dc_, old_);
      DeleteObject(font_);
    }
    DeleteDC(dc_);
    // These settings belong to the host layer, not to the DC, so they would carry over into the
    // next test if they were not put back here.
    HostUseTestGlyphSource(false);
    HostClearTestGlyphs();
    HostFailFontCreations(0);
    HostClearFontRequests();
  }

  // Makes the font the DC holds (replacing the last one).
  HFONT Use(int height, int weight = FW_NORMAL, DWORD charSet = SHIFTJIS_CHARSET,
            const char* face = nullptr) {
    // The last font is deleted before the new one is made, not after: the cache test depends on
    // its face being idle by the time CreateFontA runs.
    if (font_) {
      SelectObject(dc_, old_);
      DeleteObject(font_);
    }
    font_ = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
    // The DC was given its earlier object back above, so old_ never becomes a font that has been
    // deleted. On failure it is left alone, and the null font_ keeps the next call from using it.
    if (font_) old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(font_));
    return font_;
  }

  TEXTMETRICA Metrics() {
    TEXTMETRICA metrics{};
    EXPECT_TRUE(GetTextMetricsA(dc_, &metrics));
    return metrics;
  }

  // Asks the size, then fetches a buffer of exactly that size, as the font
  // layer does.
  Glyph Fetch(UINT code, UINT format) {
    Glyph glyph;
    // A zero size with a null buffer only asks: the bytes needed are returned and the metrics are
    // filled in.
    glyph.Size = GetGlyphOutlineA(dc_, code, format, &glyph.Metrics, 0, nullptr, &Identity);
    if (glyph.Size == GDI_ERROR) return glyph;
    // A nonzero filler, so that row padding the call fails to write does not pass for the zeros
    // the tests expect. For a blank glyph the buffer is empty and the second call is one more size
    // query, which leaves Filled equal to Size at 0.
    glyph.Bits.assign(glyph.Size, 0xCD);
    GLYPHMETRICS again{};
    glyph.Filled =
        GetGlyphOutlineA(dc_, code, format, &again, glyph.Size, glyph.Bits.data(), &Identity);
    EXPECT_EQ(0, std::memcmp(&again, &glyph.Metrics, sizeof again)) << std::hex << code;
    return glyph;
  }

  std::string Family() {
    std::string family;
    EXPECT_TRUE(HostFontFace(font_, &family, nullptr));
    return family;
  }

  HDC dc_ = CreateCompatibleDC(nullptr);
  HFONT font_ = nullptr;
  // What the DC held before font_; meaningful only while font_ is not null.
  HGDIOBJ old_ = nullptr;
};

// Rows are padded to four bytes in both formats, at one bit a pixel for mono and one byte a pixel
// for gray. A width of 6 gives 4 and 8 bytes; a width of 33 gives 8 and 36.
int RowBytes(UINT width, UINT format) {
  return format == GGO_BITMAP ? static_cast<int>((width + 31) / 32 * 4)
                              : static_cast<int>((width + 3) & ~3u);
}

// The box is compared as well as the bits, because padding hides the width: gray glyphs 5 and 6
// pixels wide both have 8-byte rows. The glyph origin is not compared.
bool SameGlyph(const Glyph& a, const Glyph& b) {
  return a.Size == b.Size && a.Bits == b.Bits && a.Metrics.gmBlackBoxX == b.Metrics.gmBlackBoxX &&
         a.Metrics.gmBlackBoxY == b.Metrics.gmBlackBoxY &&
         a.Metrics.gmCellIncX == b.Metrics.gmCellIncX;
}

TEST_F(FontTest, RealGlyphsComeInGdiLayoutsForEveryKindOfCode) {
  struct Code {
    const char* Name;
    UINT Value;
    bool Empty;
  };
  // A two-byte code has its lead byte in the high half: 0x82A0 is 0x82 followed by 0xA0. The last
  // three are no characters of the code page but still draw something, so they are not marked
  // empty.
  const Code codes[] = {
      {"A", 'A', false},
      {"kana", 0x82A0, false},
      {"kanji", 0x8ABF, false},
      {"half-width katakana", 0xB1, false},
      {"full-width space", 0x8140, true},
      {"lead byte and 0", 0x8200, false},
      {"0x80", 0x80, false},
      {"0xFD", 0xFD, false},
  };
  for (int height : {16, 89}) {
    ASSERT_NE(Use(height), nullptr);
    TEXTMETRICA m = Metrics();
    EXPECT_EQ(m.tmHeight, height);
    EXPECT_EQ(m.tmAscent + m.tmDescent, height);
    // The bound rounds down: at least 14 for height 16 and 80 for height 89.
    EXPECT_GE(m.tmMaxCharWidth, height * 9 / 10) << "a full-width glyph is about an em";
    for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP}) {
      for (const Code& code : codes) {
        SCOPED_TRACE(std::string(code.Name) + " at " + std::to_string(height) +
                     (format == GGO_BITMAP ? " mono" : " gray"));
        Glyph g = Fetch(code.Value, format);
        ASSERT_NE(g.Size, GDI_ERROR);
        ASSERT_NE(g.Filled, GDI_ERROR);
        EXPECT_EQ(g.Filled, g.Size);
        EXPECT_GT(g.Metrics.gmCellIncX, 0);
        // A blank glyph needs no bytes, yet reports a 1 by 1 box and still advances. There are no
        // rows to check, so the rest is skipped.
        if (code.Empty) {
          EXPECT_EQ(g.Size, 0u);
          EXPECT_EQ(g.Metrics.gmBlackBoxX, 1u);
          EXPECT_EQ(g.Metrics.gmBlackBoxY, 1u);
          continue;
        }
        const int row = RowBytes(g.Metrics.gmBlackBoxX, format);
        EXPECT_EQ(row % 4, 0);
        EXPECT_EQ(g.Size, static_cast<DWORD>(row) * g.Metrics.gmBlackBoxY);
        EXPECT_LE(g.Metrics.gmBlackBoxY, static_cast<UINT>(height));
        // The origin's y is the top of the box above the baseline, so no glyph may rise out of the
        // cell.
        EXPECT_LE(g.Metrics.gmptGlyphOrigin.y, m.tmAscent);
        uint8_t top = 0;
        for (uint8_t v : g.Bits) top = std::max(top, v);
        // Gray bytes are coverage levels from 0 to 16. Mono bytes hold eight packed pixels and may
        // reach 0xFF, so the limit applies to gray only.
        if (format == GGO_GRAY4_BITMAP) {
          EXPECT_LE(top, 16);
          if (code.Value == 0x8ABF) {
            EXPECT_EQ(top, 16) << "a kanji's strokes cover whole pixels";
          }
        }
        EXPECT_GT(top, 0) << "something is drawn";
      }
    }
  }
}

TEST_F(FontTest, CodesOutsideTheCodePageGetTheDefaultGlyph) {
  ASSERT_NE(Use(24), nullptr);
  for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP}) {
    Glyph byLeadAndZero = Fetch(0x8200, format);
    EXPECT_TRUE(SameGlyph(byLeadAndZero, Fetch(0x80, format)));
    EXPECT_TRUE(SameGlyph(byLeadAndZero, Fetch(0xFD, format)));
    EXPECT_TRUE(SameGlyph(byLeadAndZero, Fetch(0x82, format))) << "a lone lead byte";
    // Shows that the matches above mean something: an ordinary character must not look like the
    // default glyph.
    EXPECT_FALSE(SameGlyph(byLeadAndZero, Fetch('A', format)));
  }
}

TEST_F(FontTest, FacesMatchTheOnlyInstalledFamilies) {
  struct Case {
    const char* Face;  // Shift-JIS at run time
    DWORD CharSet;
    const char* Family;
  };
  // Use always asks for a fixed pitch, so a missing or unknown face ends at IPAGothic; the
  // proportional family comes only when it is named. In the last row even a named, installed face
  // is given up because of the character set.
  const Case cases[] = {
      {nullptr, SHIFTJIS_CHARSET, "IPAGothic"},  // fixed pitch preferred
      {"", DEFAULT_CHARSET, "IPAGothic"},
      {"IPAPGothic", SHIFTJIS_CHARSET, "IPAPGothic"},
      {"IPAゴシック", SHIFTJIS_CHARSET, "IPAGothic"},
      {"IPA Pゴシック", DEFAULT_CHARSET, "IPAPGothic"},
      {"タイトルフォント", SHIFTJIS_CHARSET, "IPAGothic"},  // unknown: still a font
      {"ＭＳ ゴシック", SHIFTJIS_CHARSET, "IPAGothic"},
      {"IPAPGothic", HANGUL_CHARSET, "IPAGothic"},  // no face writes Korean: matched again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Face ? c.Face : "(null)");
    ASSERT_NE(Use(16, FW_NORMAL, c.CharSet, c.Face), nullptr);
    EXPECT_EQ(Family(), c.Family);
  }
}

TEST_F(FontTest, WeightsWellAboveTheFacesOwnAreEmboldenedByAPixel) {
  // The regular metrics and glyphs are copied out first, since the next Use deletes the font they
  // come from.
  ASSERT_NE(Use(16, FW_NORMAL), nullptr);
  const TEXTMETRICA regular = Metrics();
  const Glyph a = Fetch('A', GGO_BITMAP);
  const Glyph kanji = Fetch(0x8ABF, GGO_GRAY4_BITMAP);
  ASSERT_NE(Use(16, 500), nullptr);
  EXPECT_EQ(Metrics().tmMaxCharWidth, regular.tmMaxCharWidth);
  EXPECT_TRUE(SameGlyph(Fetch('A', GGO_BITMAP), a));
  // The widening does not grow with the weight: 600 and 900 both add exactly one pixel to the
  // widest character and to the advance, and none to the height.
  for (int weight : {600, 900}) {
    SCOPED_TRACE(weight);
    ASSERT_NE(Use(16, weight), nullptr);
    EXPECT_EQ(Metrics().tmMaxCharWidth, regular.tmMaxCharWidth + 1);
    EXPECT_EQ(Metrics().tmHeight, 16);
    const Glyph boldA = Fetch('A', GGO_BITMAP);
    EXPECT_EQ(boldA.Metrics.gmCellIncX, a.Metrics.gmCellIncX + 1);
    EXPECT_GE(boldA.Metrics.gmBlackBoxX, a.Metrics.gmBlackBoxX);
    const Glyph boldKanji = Fetch(0x8ABF, GGO_GRAY4_BITMAP);
    // Adds up the coverage levels, which shows heavier strokes even where the black box has not
    // grown.
    int sum = 0, boldSum = 0;
    for (uint8_t v : kanji.Bits) sum += v;
    for (uint8_t v : boldKanji.Bits) boldSum += v;
    EXPECT_GT(boldSum, sum) << "more ink";
  }
}

TEST_F(FontTest, TheHangulCharsetReadsCodesAsUnifiedHangul) {
  // U+4F3D is 0xCAA1 in code page 949 and 0x89BE in code page 932.
  ASSERT_NE(Use(20, FW_NORMAL, SHIFTJIS_CHARSET), nullptr);
  // Both codes are read through the Shift-JIS font before it is replaced. In Shift-JIS 0xCA is a
  // half-width katakana of its own, not a lead byte, so 0xCAA1 cannot be the same kanji there.
  const Glyph shiftJis = Fetch(0x89BE, GGO_GRAY4_BITMAP);
  const Glyph notShiftJis = Fetch(0xCAA1, GGO_GRAY4_BITMAP);
  ASSERT_NE(Use(20, FW_NORMAL, HANGUL_CHARSET), nullptr);
  EXPECT_TRUE(SameGlyph(Fetch(0xCAA1, GGO_GRAY4_BITMAP), shiftJis));
  EXPECT_FALSE(SameGlyph(notShiftJis, shiftJis));
}

TEST_F(FontTest, NegativeHeightsAreTheEm) {
  ASSERT_NE(Use(16), nullptr);
  const LONG cellOf16 = Metrics().tmHeight;
  ASSERT_NE(Use(-16), nullptr);
  // A positive height is the whole cell, a negative one the em inside it. Equality is allowed, for
  // a face whose cell is no taller than its em.
  EXPECT_GE(Metrics().tmHeight, cellOf16) << "the cell holds the em and more";
}

// A font of a face and size made before costs no search and no new face
// while its face is idle, and draws as the first did; a face still in use
// is not shared, and a release makes the next font start afresh.
TEST_F(FontTest, FontsOfAFaceAndSizeMadeBeforeReuseTheirMatchAndFace) {
  // Starts with empty caches: idle faces left by earlier tests could serve the requests below and
  // upset the counts.
  HostReleaseFontCaches();
  ASSERT_NE(Use(17), nullptr);
  const TEXTMETRICA metrics = Metrics();
  const Glyph first = Fetch(0x82A0, GGO_GRAY4_BITMAP);
  // The counts are running totals that a release does not reset, so every later check is relative
  // to this point.
  const HostFontCacheCounts made = HostFontCacheCountsNow();

  ASSERT_NE(Use(17), nullptr);  // the first is deleted before this one is made
  EXPECT_EQ(HostFontCacheCountsNow().Searches, made.Searches);
  EXPECT_EQ(HostFontCacheCountsNow().FacesOpened, made.FacesOpened);
  const TEXTMETRICA again = Metrics();
  EXPECT_EQ(0, std::memcmp(&metrics, &again, sizeof metrics));
  EXPECT_TRUE(SameGlyph(first, Fetch(0x82A0, GGO_GRAY4_BITMAP)));

  // Made directly, because Use would first delete the font whose face has to stay busy. The match
  // is remembered, so there is no new search, but a second face must be opened.
  HFONT second = CreateFontA(17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0,
                             FIXED_PITCH, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HostFontCacheCountsNow().Searches, made.Searches);
  EXPECT_EQ(HostFontCacheCountsNow().FacesOpened, made.FacesOpened + 1) << "the face in use is not shared";
  DeleteObject(second);

  ASSERT_NE(Use(23), nullptr);
  EXPECT_EQ(HostFontCacheCountsNow().FacesOpened, made.FacesOpened + 2) << "another size";
  EXPECT_EQ(Metrics().tmHeight, 23);

  // The remembered match goes too, hence one more search. The third face since the first count is
  // this one, after the second font's and the one of size 23.
  HostReleaseFontCaches();
  ASSERT_NE(Use(17), nullptr);
  EXPECT_EQ(HostFontCacheCountsNow().Searches, made.Searches + 1);
  EXPECT_EQ(HostFontCacheCountsNow().FacesOpened, made.FacesOpened + 3);
  EXPECT_TRUE(SameGlyph(first, Fetch(0x82A0, GGO_GRAY4_BITMAP)));
}

TEST_F(FontTest, FontsLiveInTheDcModel) {
  // Counted relative to the fonts already alive, so the test does not depend on there being none.
  const int live = HostLiveFontCount();
  // These bypass Use, so font_ stays null and TearDown deletes only the DC; the test has to delete
  // both fonts and the bitmap itself.
  HFONT first = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, nullptr);
  HFONT second =
      CreateFontA(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(HostLiveFontCount(), live + 2);

  TEXTMETRICA metrics{};
  GLYPHMETRICS glyph{};
  EXPECT_FALSE(GetTextMetricsA(dc_, &metrics)) << "a new DC holds the stock font only";
  EXPECT_EQ(GetGlyphOutlineA(dc_, 'A', GGO_BITMAP, &glyph, 0, nullptr, &Identity), GDI_ERROR);

  // A font and a bitmap are selected side by side.
  HBITMAP section = nullptr;
  {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    section = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  HGDIOBJ oldBitmap = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(section));
  // SelectObject returns the previous object of the same kind, so this is the stock font and not
  // the bitmap just selected. It is kept to take the last font out again below.
  HGDIOBJ stock = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(first));
  EXPECT_EQ(stock, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(second)), reinterpret_cast<HGDIOBJ>(first));
  EXPECT_TRUE(GetTextMetricsA(dc_, &metrics));
  EXPECT_EQ(metrics.tmHeight, 20);
  EXPECT_EQ(SelectObject(dc_, oldBitmap), reinterpret_cast<HGDIOBJ>(section));
  EXPECT_TRUE(GetTextMetricsA(dc_, &metrics)) << "the font stays selected";

  // Too small a buffer, another format.
  DWORD size = GetGlyphOutlineA(dc_, 0x8ABF, GGO_GRAY4_BITMAP, &glyph, 0, nullptr, &Identity);
  ASSERT_GT(size, 4u);
  std::vector<uint8_t> buffer(size);
  // One byte short is refused outright; the glyph is not cut to fit.
  EXPECT_EQ(
      GetGlyphOutlineA(dc_, 0x8ABF, GGO_GRAY4_BITMAP, &glyph, size - 1, buffer.data(), &Identity),
      GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(dc_, 0x8ABF, 2, &glyph, 0, nullptr, &Identity), GDI_ERROR);

  // A deleted font is gone, also from the DC that held it.
  EXPECT_TRUE(DeleteObject(second));
  EXPECT_FALSE(DeleteObject(second));
  EXPECT_FALSE(GetTextMetricsA(dc_, &metrics));
  EXPECT_EQ(GetGlyphOutlineA(dc_, 'A', GGO_BITMAP, &glyph, 0, nullptr, &Identity), GDI_ERROR);
  EXPECT_EQ(SelectObject(dc_, stock), reinterpret_cast<HGDIOBJ>(second));
  EXPECT_TRUE(DeleteObject(stock)) << "stock objects stay";
  EXPECT_TRUE(DeleteObject(first));
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_EQ(HostLiveFontCount(), live);
  // A handle of another kind must be refused, not read as if it were a DC.
  EXPECT_FALSE(GetTextMetricsA(reinterpret_cast<HDC>(section), &metrics)) << "not a DC";
}

TEST_F(FontTest, CreationsAreRecordedAndCanBeMadeToFail) {
  HostClearFontRequests();
  // A positive number fails that many creations and then lets them through; -1 fails them until it
  // is set back to 0.
  HostFailFontCreations(2);
  EXPECT_EQ(Use(16, 600, SHIFTJIS_CHARSET, "ＭＳ ゴシック"), nullptr);
  EXPECT_EQ(Use(16, 600, DEFAULT_CHARSET, nullptr), nullptr);
  EXPECT_NE(Use(12, 900, HANGUL_CHARSET, ""), nullptr);
  HostFailFontCreations(-1);
  EXPECT_EQ(Use(16), nullptr);
  EXPECT_EQ(Use(16), nullptr);
  HostFailFontCreations(0);
  EXPECT_NE(Use(16), nullptr);

  // Failed creations are recorded as well: three calls, then two refused, then one more make six.
  // The size is asserted because the entries are indexed below.
  std::vector<HostFontRequest> requests = HostFontRequests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].Face, "ＭＳ ゴシック");
  EXPECT_TRUE(requests[0].FaceGiven);
  EXPECT_EQ(requests[0].CharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(requests[0].Weight, 600);
  // A null face and an empty one are told apart: both leave no name to match, but only the empty
  // one counts as given.
  EXPECT_FALSE(requests[1].FaceGiven);
  EXPECT_EQ(requests[1].CharSet, DEFAULT_CHARSET);
  EXPECT_TRUE(requests[2].FaceGiven);
  EXPECT_EQ(requests[2].Face, "");
  EXPECT_EQ(requests[2].Height, 12);
  EXPECT_EQ(requests[2].CharSet, HANGUL_CHARSET);
  EXPECT_EQ(requests[2].Quality, NONANTIALIASED_QUALITY);
  EXPECT_EQ(requests[2].PitchAndFamily, FIXED_PITCH);
}

TEST_F(FontTest, TheTestSourceHasFixedMetricsAndBitmaps) {
  HostUseTestGlyphSource(true);
  ASSERT_NE(Use(16), nullptr);
  EXPECT_EQ(Family(), "test");
  TEXTMETRICA m = Metrics();
  EXPECT_EQ(m.tmHeight, 16);
  EXPECT_EQ(m.tmAscent, 14);
  EXPECT_EQ(m.tmDescent, 2);
  EXPECT_EQ(m.tmMaxCharWidth, 16);

  Glyph gray = Fetch('A', GGO_GRAY4_BITMAP);
  EXPECT_EQ(gray.Metrics.gmBlackBoxX, 6u);
  EXPECT_EQ(gray.Metrics.gmBlackBoxY, 12u);
  EXPECT_EQ(gray.Metrics.gmptGlyphOrigin.x, 1);
  EXPECT_EQ(gray.Metrics.gmptGlyphOrigin.y, 12);
  EXPECT_EQ(gray.Metrics.gmCellIncX, 8);
  ASSERT_EQ(gray.Size, 8u * 12u);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The levels follow position and code. 'A' is 65, so the top row is 14, 15, 16, 0, 1, 2, and
      // then two padding bytes of 0.
      EXPECT_EQ(gray.Bits[y * 8 + x], x < 6 ? (x + y + 'A') % 17 : 0) << x << "," << y;
    }
  }
  Glyph mono = Fetch('A', GGO_BITMAP);
  ASSERT_EQ(mono.Size, 4u * 12u);
  for (int y = 0; y < 12; ++y) {
    uint8_t expected = 0;
    for (int x = 0; x < 6; ++x) {
      // Any level above zero sets its bit, leftmost pixel highest. The top row of 'A' has only its
      // fourth pixel clear, which gives 0xEC.
      if ((x + y + 'A') % 17 != 0) expected |= static_cast<uint8_t>(0x80 >> x);
    }
    EXPECT_EQ(mono.Bits[y * 4], expected) << y;
  }
  Glyph kana = Fetch(0x82A0, GGO_GRAY4_BITMAP);
  EXPECT_EQ(kana.Metrics.gmBlackBoxX, 14u);
  EXPECT_EQ(kana.Metrics.gmCellIncX, 16);
  for (UINT blank : {0x20u, 0x8140u}) {
    Glyph g = Fetch(blank, GGO_BITMAP);
    EXPECT_EQ(g.Size, 0u);
    EXPECT_EQ(g.Metrics.gmBlackBoxX, 1u);
    EXPECT_EQ(g.Metrics.gmCellIncX, blank == 0x20 ? 8 : 16);
  }

  // A glyph 3 wide and 2 high with origin (-1, 5) and advance 7, its levels listed row by row
  // without padding. These values come back unchanged at height 89: a set glyph is not scaled.
  HostSetTestGlyph('B', {3, 2, -1, 5, 7, {0, 16, 1, 9, 0, 4}});
  ASSERT_NE(Use(89), nullptr);
  EXPECT_EQ(Metrics().tmAscent, 78);
  Glyph set = Fetch('B', GGO_GRAY4_BITMAP);
  EXPECT_EQ(set.Metrics.gmptGlyphOrigin.x, -1);
  EXPECT_EQ(set.Metrics.gmptGlyphOrigin.y, 5);
  EXPECT_EQ(set.Metrics.gmCellIncX, 7);
  // Each row of three levels gains one padding byte.
  EXPECT_EQ(set.Bits, (std::vector<uint8_t>{0, 16, 1, 0, 9, 0, 4, 0}));
  // The levels 0, 16, 1 become bits 011, or 0x60, and 9, 0, 4 become 101, or 0xA0; each row is
  // then filled up to four bytes.
  EXPECT_EQ(Fetch('B', GGO_BITMAP).Bits, (std::vector<uint8_t>{0x60, 0, 0, 0, 0xA0, 0, 0, 0}));
}

TEST(OemCodePage, TestsCanReportTheHangulCodePage) {
  EXPECT_EQ(GetOEMCP(), 932u);
  HostSetOEMCodePage(949);
  EXPECT_EQ(GetOEMCP(), 949u);
  // Zero brings back the default of 932. There is no fixture here to do it, and the checks above
  // are EXPECTs, so this line runs even when they fail.
  HostSetOEMCodePage(0);
  EXPECT_EQ(GetOEMCP(), 932u);
}

}  // namespace
