// Making and deleting a font of the installed Japanese face, against
// SDL_ttf's open and close of the same file at the same pixel size. Ours
// does more (the font's glyph cache and its cache surface), so the goal is
// within twice SDL_ttf's time. Once per size the two are checked to agree
// on the advance of "A". The fresh case lets the stand-in's kept matches
// and faces go before each font, as the first font of a face costs.
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostFontFake.h"
#include "host/HostGdi.h"

namespace {

// A DirectDraw object of the host stand-in for the fonts' cache surfaces,
// as the font tests set it up, made once for the run.
bool StartFonts() {
  static const bool started = [] {
    HostEnableDirect3D(false);
    if (!HostSetVirtualDesktop(1024, 768, HostPixelLayout::Xrgb8888)) return false;
    CoInitialize(nullptr);
    IDirectDraw7* dd = nullptr;
    if (CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                         reinterpret_cast<void**>(&dd)) != S_OK ||
        dd->Initialize(nullptr) != DD_OK || dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) {
      return false;
    }
    DirectDrawScreenState.DirectDraw = dd;
    ClearFontSystemState();
    return TTF_Init() == 0;
  }();
  return started;
}

struct OurFont {
  std::string File;
  double PixelSize;
  int Height;
  int AdvanceOfA;
};

// What our font of cell height `size` came out as, through the GDI side.
OurFont Describe(int size) {
  OurFont out{};
  const int handle = CreateFontToHandleUnlocked(nullptr, size, 4, 0, -1, -1, -1, -1);
  const FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return out;
  HostFontFace(font->GdiFont, nullptr, &out.File);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font->GdiFont));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  GLYPHMETRICS glyph{};
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GetGlyphOutlineA(dc, 'A', GGO_GRAY4_BITMAP, &glyph, 0, nullptr, &identity);
  SelectObject(dc, old);
  DeleteDC(dc);
  out.Height = metrics.tmHeight;
  out.PixelSize = metrics.tmHeight - metrics.tmInternalLeading;
  out.AdvanceOfA = glyph.gmCellIncX;
  DeleteFontHandle(handle);
  return out;
}

void BM_MakeAndDeleteFont(benchmark::State& state) {
  if (!StartFonts()) {
    state.SkipWithError("no DirectDraw object");
    return;
  }
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const int handle = CreateFontToHandleUnlocked(nullptr, size, 4, 0, -1, -1, -1, -1);
    if (handle == -1) {
      state.SkipWithError("no font");
      return;
    }
    DeleteFontHandle(handle);
  }
}

void BM_MakeAndDeleteFontFresh(benchmark::State& state) {
  if (!StartFonts()) {
    state.SkipWithError("no DirectDraw object");
    return;
  }
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    HostReleaseFontCaches();
    const int handle = CreateFontToHandleUnlocked(nullptr, size, 4, 0, -1, -1, -1, -1);
    if (handle == -1) {
      state.SkipWithError("no font");
      return;
    }
    DeleteFontHandle(handle);
  }
}

void BM_TtfOpenAndClose(benchmark::State& state) {
  if (!StartFonts()) {
    state.SkipWithError("no SDL_ttf");
    return;
  }
  const int size = static_cast<int>(state.range(0));
  const OurFont ours = Describe(size);
  const int points = static_cast<int>(std::lround(ours.PixelSize));
  static int checked = 0;
  if (checked != size) {
    checked = size;
    TTF_Font* font = TTF_OpenFont(ours.File.c_str(), points);
    int advance = 0;
    if (font != nullptr) TTF_GlyphMetrics32(font, 'A', nullptr, nullptr, nullptr, nullptr, &advance);
    // The line heights differ by definition (SDL_ttf's from the face's
    // horizontal header, GDI's cell from its Windows metrics); the advance
    // shows the same face at the same size.
    if (font == nullptr || advance != ours.AdvanceOfA) {
      std::printf("CHECK: SDL_ttf at %d points: advance of A %d; ours %d\n", points, advance,
                  ours.AdvanceOfA);
    }
    if (font != nullptr) TTF_CloseFont(font);
  }
  for (auto _ : state) {
    TTF_Font* font = TTF_OpenFont(ours.File.c_str(), points);
    if (font == nullptr) {
      state.SkipWithError("SDL_ttf opens no font");
      return;
    }
    TTF_CloseFont(font);
  }
}

}  // namespace

BENCHMARK(BM_MakeAndDeleteFont)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAndDeleteFontFresh)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TtfOpenAndClose)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
