// The 8-bit screen palette and the palette of an 8-bit BMP file. No display
// mode here has 8 bits, so the screen palette is never made; it is kept for
// the display layer's shape.
#include <cstring>

#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/MainWindow.h"
#include "display/DirectDrawStartup.h"
#include "display/ScreenState.h"

namespace {

// The built-in palette: a 6 x 6 x 6 colour cube with a grey ramp around it,
// with the entries that must hold their fixed values.
void FillDefaultScreenPalette(PALETTEENTRY* entries) {
  for (int i = 0; i < 256; i++) {
    PALETTEENTRY& e = entries[i];
    // The cube index counts blue fastest and red slowest. Entry 100 has c = 84, so red is 2 x 51 =
    // 102, green is 14 % 6 = 2 and also 102, and blue is 0.
    if (i >= 16 && i < 232) {
      const int c = i - 16;
      e.peRed = static_cast<uint8_t>(c / 36 * 51);
      e.peGreen = static_cast<uint8_t>(c / 6 % 6 * 51);
      e.peBlue = static_cast<uint8_t>(c % 6 * 51);
    } else {
      // The low ramp climbs by 16 and the high one by 10: entry 5 is 80 and entry 240 is 8 x 10 +
      // 15 = 95.
      const uint8_t grey = static_cast<uint8_t>(i < 16 ? i * 16 : (i - 232) * 10 + 15);
      e.peRed = e.peGreen = e.peBlue = grey;
    }
    e.peFlags = 0;
  }
  const struct {
    int Index;
    uint8_t Red, Green, Blue;
  } fixed[] = {{0, 0, 0, 0},        {16, 0, 0, 139},      {46, 48, 48, 48},
               {160, 128, 128, 128}, {191, 159, 159, 159}, {255, 255, 255, 255}};
  // Runs after the loop because it overwrites computed entries: 255 would be grey 245 and becomes
  // white, and 191 changes from 204, 255, 51 to grey 159.
  for (const auto& f : fixed) entries[f.Index] = {f.Red, f.Green, f.Blue, 0};
}

HRESULT AttachScreenPaletteCallback(IDirectDrawSurface7* surface, DDSURFACEDESC2*, void*) {
  surface->SetPalette(DirectDrawScreenState.Palette);
  // This value keeps the enumeration going to the next attached surface.
  return DDENUMRET_OK;
}

}  // namespace

int CreateScreenPalette() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // An existing palette is kept, so a new one needs ReleaseScreenPalette first. The depth tested
  // is the one UpdateScreenPixelFormat stored.
  if (s.Palette != nullptr || s.ScreenColorBits != 8) return 0;
  FillDefaultScreenPalette(ScreenPaletteEntries);
  if (s.DirectDraw->CreatePalette(DDPCAPS_8BIT, ScreenPaletteEntries, &s.Palette, nullptr) !=
          DD_OK ||
      s.Palette == nullptr) {
    TerminateWithLog("パレットの作成に失敗しました");
  }
  s.PrimarySurface->SetPalette(s.Palette);
  // In window mode the back surface gets the palette directly; in full screen the surfaces
  // attached to the primary are reached by enumeration.
  if (GetWindowModeState() == 1) {
    s.BackSurface->SetPalette(s.Palette);
  } else {
    s.PrimarySurface->EnumAttachedSurfaces(nullptr, AttachScreenPaletteCallback);
  }
  return 0;
}

int ReleaseScreenPalette() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.Palette != nullptr) {
    s.Palette->Release();
    // Cleared so that the next CreateScreenPalette does not take the released palette for a live
    // one.
    s.Palette = nullptr;
  }
  return 0;
}

int ApplyScreenPaletteEntries() {
  IDirectDrawPalette* palette = DirectDrawScreenState.Palette;
  if (palette == nullptr) return 0;
  palette->SetEntries(0, 0, 256, ScreenPaletteEntries);
  // Read back so that the array holds what the palette really contains.
  palette->GetEntries(0, 0, 256, ScreenPaletteEntries);
  return 0;
}

int ReadBmpPalette(const char* fileName, uint8_t* entries) {
  constexpr int FileHeaderBytes = 14;
  constexpr int InfoHeaderBytes = 40;
  constexpr int PaletteBytes = 256 * 4;
  const intptr_t file = OpenFileAccess(fileName, 0, 1);
  if (file == 0) return -1;
  uint8_t header[FileHeaderBytes + InfoHeaderBytes];
  int result = -1;
  if (ReadFileAccess(header, 1, sizeof header, file) == static_cast<int>(sizeof header) &&
      header[0] == 'B' && header[1] == 'M') {
    const uint8_t* info = header + FileHeaderBytes;
    // Assembled byte by byte in little-endian order. The top byte is made unsigned before the
    // shift so that it cannot run into a sign bit.
    const uint32_t infoSize = info[0] | info[1] << 8 | info[2] << 16 |
                              static_cast<uint32_t>(info[3]) << 24;
    const int bitCount = info[14] | info[15] << 8;
    // A BMP of another depth also gives 0 but leaves the entries untouched, so 0 alone does not
    // prove that they were filled.
    if (bitCount != 8) {
      result = 0;
    } else if (infoSize <= 0x7FFFFFFFu - FileHeaderBytes) {
      // The palette follows the information header, whatever its size.
      uint8_t palette[PaletteBytes];
      SeekFileAccess(file, FileHeaderBytes + static_cast<int>(infoSize), 0);
      // Read into a local buffer first, so a short file gives -1 without changing the caller's
      // entries, which need room for 1024 bytes.
      if (ReadFileAccess(palette, 1, sizeof palette, file) == PaletteBytes) {
        std::memcpy(entries, palette, sizeof palette);
        result = 0;
      }
    }
  }
  CloseFileAccess(file);
  return result;
}
