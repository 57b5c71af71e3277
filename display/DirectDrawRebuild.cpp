// The release and re-create pieces of the DirectDraw layer.
#include "display/DirectDrawRebuild.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "display/DirectDrawStartup.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "host/HostWindow.h"

namespace {

// Calls `piece` with the surface-data handle of every live 2D surface.
template <typename Piece>
void ForEachSurface2DData(Piece piece) {
  // Without a DirectDraw object no surface is visited, so releasing must run before the pointer is
  // cleared and re-creating after it is set.
  if (DirectDrawScreenState.DirectDraw == nullptr) return;
  const Surface2DTable& table = Surface2DHandles;
  for (int slot = 0; slot < table.HighWater; slot++) {
    // Slots below HighWater can be empty, hence the null test.
    if (table.Records[slot] != nullptr) piece(table.Records[slot]->DataHandle);
  }
}

}  // namespace

int ReleaseDirectDrawObject() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
  if (s.DirectDraw == nullptr) {
    WriteAppLog("既に解放されています\n");
    return 0;
  }
  // Surfaces, display mode, palette and clipper go while the object still exists: the surface walk
  // and the mode revert do nothing once the pointer is null.
  ReleaseAllSurface2DSurfaces();
  RevertDisplayModeForRebuild();
  ReleaseScreenPaletteForRebuild();
  ReleaseScreenClipper();
  s.DirectDraw->Release();
  // RecreateDirectDrawObject returns at once while this pointer is set, so clearing it is what
  // allows a rebuild.
  s.DirectDraw = nullptr;
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
  return 0;
}

// The screen palette is not restored here; RecreateScreenPalette does that separately.
int RecreateDirectDrawObject() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw != nullptr) return 0;
  if (CreateDirectDrawObject(&s.DirectDraw) == -1) {
    TerminateWithLog("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
  }
  // DirectDraw refuses to create surfaces before a cooperative level is set, so the mode step,
  // which is given the cooperative flags, comes ahead of the surfaces.
  ReapplyDisplayMode();
  RecreateAllSurface2DSurfaces();
  RecreateScreenClipper();
  return 0;
}

// Acts only when the window mode state is 0 and the mode was changed. Clearing DisplayModeChanged
// makes a second call do nothing.
int RevertDisplayModeForRebuild() {
  IDirectDraw7* directDraw = DirectDrawScreenState.DirectDraw;
  if (directDraw == nullptr || GetWindowModeState() != 0 || DisplayModeChanged == 0) return 0;
  directDraw->SetCooperativeLevel(GraphicsWindow, DDSCL_NORMAL);
  directDraw->RestoreDisplayMode();
  DisplayModeChanged = 0;
  return 0;
}

int ReapplyDisplayMode() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return 0;
  int desktopWidth = 0, desktopHeight = 0;
  // The desktop size is read anew on each call, while the screen size and colour depth come from
  // the kept state.
  GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
  ApplyDisplayMode(s.DirectDraw, desktopWidth, desktopHeight, s.ScreenWidth, s.ScreenHeight,
                   s.ScreenColorBits, nullptr, &s.CooperativeFlags, GetWindowModeState(),
                   &DisplayModeChanged, GraphicsWindow);
  return 0;
}

int ReleaseScreenPaletteForRebuild() { return ReleaseScreenPalette(); }

int RecreateScreenPalette() {
  if (GetScreenColorDepth() != 8 || DirectDrawScreenState.DirectDraw == nullptr) return 0;
  PALETTEENTRY kept[256];
  // The entries are saved around CreateScreenPalette and put back before they are applied, so the
  // colours in use survive whatever it writes to the table.
  std::memcpy(kept, ScreenPaletteEntries, sizeof kept);
  CreateScreenPalette();
  std::memcpy(ScreenPaletteEntries, kept, sizeof kept);
  ApplyScreenPaletteEntries();
  return 0;
}

int ReleaseAllSurface2DSurfaces() {
  ForEachSurface2DData([](int data) { ReleaseSurfaceDataSurface(data); });
  return 0;
}

int RecreateAllSurface2DSurfaces() {
  ForEachSurface2DData([](int data) {
    CreateSurfaceDataSurface(data);
    // A colour key belongs to the surface object, so a newly created surface needs it set again.
    SetSurfaceDataColorKey(data);
  });
  return 0;
}

int ReleaseScreenClipper() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.Clipper != nullptr) {
    s.Clipper->Release();
    // RecreateScreenClipper makes a clipper only when this is null.
    s.Clipper = nullptr;
  }
  return 0;
}

int RecreateScreenClipper() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // The re-made object brings its clipper; a second would leak the first.
  if (s.Clipper != nullptr || s.DirectDraw == nullptr) return 0;
  if (CreateWindowClipper(s.DirectDraw, &s.Clipper, GraphicsWindow) == -1) {
    TerminateWithLog("クリッパーオブジェクトの作成失敗しました");
  }
  return 0;
}
