// The screen surfaces in their three layouts: the software screens (MEMIMGs
// beside a system-memory primary and back surface), window mode (a primary
// and an off-screen back surface) and full screen (a flipping chain of one
// or two back buffers); the work surfaces and the Z buffer of DirectDraw
// mode; their release and restore.
#include <cstring>
#include <initializer_list>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "display/DirectDrawStartup.h"
#include "display/DisplayLog.h"
#include "display/DisplaySeams.h"
#include "display/ScreenState.h"

namespace {

// Floor for the second back buffer, 8,388,608 bytes of total video memory. It decides in small
// modes, where the size formula in FlipChainBackBufferCount asks for less than this.
constexpr DWORD EightMegabytes = 8u * 1024u * 1024u;

// Callers use the returned pointer without a null test, so a failed creation goes to
// TerminateWithLog here instead of back to them. A success code with a null surface counts as a
// failure too.
IDirectDrawSurface7* CreateOrStop(DDSURFACEDESC2* desc, const char* failure) {
  IDirectDrawSurface7* surface = nullptr;
  if (DirectDrawScreenState.DirectDraw->CreateSurface(desc, &surface, nullptr) != DD_OK ||
      surface == nullptr) {
    TerminateWithLog(failure);
  }
  return surface;
}

// DirectDraw reads just the fields that dwFlags names, so width and height go in together with
// their flags. A primary surface takes its size from the display mode and is described with
// screenSized false. Callers may OR in more flags afterwards.
DDSURFACEDESC2 Description(DWORD caps, bool screenSized) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = caps;
  if (screenSized) {
    desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(DirectDrawScreenState.ScreenWidth);
    desc.dwHeight = static_cast<DWORD>(DirectDrawScreenState.ScreenHeight);
  }
  return desc;
}

void FillBlack(IDirectDrawSurface7* surface) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  // Null rectangles make the fill cover the whole surface, and DDBLT_WAIT repeats the call while
  // the blitter is busy.
  surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Locks the back surface for the whole run and sets BackImage up on it.
void HoldBackSurfaceLocked() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (s.BackSurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
    TerminateWithLog("バックサーフェスのロックに失敗しました");
  }
  // Tells ReleaseScreenSurfaces that a lock is still open and has to be undone before the surface
  // is released.
  BackSurfaceHeldLocked = 1;
  std::memset(&s.BackImage, 0, sizeof s.BackImage);
  // BackImage borrows the surface's own memory, so its pixels are valid just as long as the lock
  // is held.
  s.BackImage.Pixels = static_cast<uint8_t*>(desc.lpSurface);
  // The pitch comes from the lock because a surface row can be longer than width times pixel size.
  // The format follows ScreenColorBits, since these are the surface's pixels.
  SetupMEMIMG(&s.BackImage, s.ScreenWidth, s.ScreenHeight, desc.lPitch, 0,
              ScreenImageFormatForBits(s.ScreenColorBits), 0, 0, 0);
}

void CreateSoftwareScreens() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  DDSURFACEDESC2 desc = Description(DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY, false);
  s.PrimarySurface = CreateOrStop(&desc, "プライマリサーフェスの作成に失敗しました");
  desc = Description(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, true);
  s.BackSurface = CreateOrStop(&desc, "バックサーフェスの作成に失敗しました");
  // The fill has to come before HoldBackSurfaceLocked, because DirectDraw refuses to blit to a
  // locked surface.
  FillBlack(s.BackSurface);
  if (SetupScreenFormatMEMIMG(&s.FrontImage, s.ScreenWidth, s.ScreenHeight,
                              ScreenImageFormatForBits(s.ScreenImageBits)) < 0) {
    TerminateWithLog("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
  }
  // Page locking keeps the system-memory surfaces from being paged out while a blit reads or
  // writes them.
  s.BackSurface->PageLock(0);
  s.PrimarySurface->PageLock(0);
  // With equal depths, such as 16 and 16, drawing goes straight into the locked back surface. With
  // a 32-bit image on a 16-bit screen the layouts differ, so BackImage gets pixels of its own and
  // the surface stays unlocked.
  if (s.ScreenImageBits == s.ScreenColorBits) {
    HoldBackSurfaceLocked();
  } else if (SetupScreenFormatMEMIMG(&s.BackImage, s.ScreenWidth, s.ScreenHeight,
                                     ScreenImageFormatForBits(s.ScreenImageBits)) < 0) {
    TerminateWithLog("バックサーフェス用の MEMIMG の作成に失敗しました\n");
  }
  if (SetupZBufferMEMIMG(&s.ZImage, s.ScreenWidth, s.ScreenHeight) < 0) {
    TerminateWithLog("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
  }
}

// Two back buffers when the video memory holds them with room to spare.
DWORD FlipChainBackBufferCount() {
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_VIDEOMEMORY;
  // Both start at zero, so a query that writes nothing leads to one back buffer.
  DWORD total = 0, free = 0;
  s.DirectDraw->GetAvailableVidMem(&caps, &total, &free);
  // Widened to 64 bits before multiplying. 1024 x 768 at 32 bits needs 8 * 1024 * 768 * 4 =
  // 25,165,824 bytes, so a 16 MB card gets one back buffer; 640 x 480 at 16 bits needs 4,915,200,
  // and there the eight megabyte floor decides.
  const uint64_t needed = 8ull * static_cast<uint64_t>(s.ScreenWidth) *
                          static_cast<uint64_t>(s.ScreenHeight) *
                          static_cast<uint64_t>(s.ScreenColorBits / 8);
  return total >= EightMegabytes && total >= needed ? 2 : 1;
}

void CreateDirectDrawScreens() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // In this mode images and screen share one depth, unlike the software screens, where the two may
  // differ.
  s.ScreenImageBits = s.ScreenColorBits;
  if (GetWindowModeState() == 1) {
    DDSURFACEDESC2 desc = Description(DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE, false);
    s.PrimarySurface = CreateOrStop(&desc, "プライマリサーフェスの作成に失敗しました");
    desc = Description(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, true);
    s.BackSurface = CreateOrStop(&desc, "バックサーフェスの作成に失敗しました");
    FillBlack(s.BackSurface);
  } else {
    DDSURFACEDESC2 desc = Description(
        DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, false);
    // One call creates the primary and its back buffers together, so the count has to be in the
    // description beforehand.
    desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = FlipChainBackBufferCount();
    s.PrimarySurface = CreateOrStop(&desc, "プライマリサーフェスの作成に失敗しました");
    DDSCAPS2 backCaps{};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    // GetAttachedSurface adds a reference, which is why ReleaseScreenSurfaces releases BackSurface
    // separately from the primary.
    if (s.PrimarySurface->GetAttachedSurface(&backCaps, &s.BackSurface) != DD_OK ||
        s.BackSurface == nullptr) {
      TerminateWithLog("バックバッファのポインタ取得に失敗しました");
    }
    // Every buffer of the chain starts black.
    for (int i = 0; i < 3; i++) {
      // A flip exchanges the memory behind the surfaces while the pointers stay the same, so each
      // turn fills another buffer. Three turns cover the front and two back buffers; with one back
      // buffer, a buffer is simply filled twice.
      FillBlack(s.BackSurface);
      s.PrimarySurface->Flip(nullptr, DDFLIP_NOVSYNC);
    }
  }
  DDSURFACEDESC2 work = Description(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, true);
  // The key itself stays zeroed in the description, so both work surfaces start with source colour
  // key 0.
  work.dwFlags |= DDSD_CKSRCBLT;
  s.WorkSurface = CreateOrStop(&work, "作業用サーフェスの作成に失敗しました");
  s.WorkSurface2 = CreateOrStop(&work, "作業用サーフェス２の作成に失敗しました");
  DDSURFACEDESC2 depth =
      Description(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, true);
  depth.dwFlags |= DDSD_PIXELFORMAT;
  depth.ddpfPixelFormat.dwSize = sizeof depth.ddpfPixelFormat;
  depth.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  depth.ddpfPixelFormat.dwZBufferBitDepth = 16;
  depth.ddpfPixelFormat.dwZBitMask = 0xFFFF;
  s.ZBufferSurface = CreateOrStop(&depth, "Ｚバッファの作成に失敗しました");
  // The Z buffer has the back surface's size and is attached to it for 3D drawing. The attachment
  // holds its own reference, undone by DeleteAttachedSurface on release.
  s.BackSurface->AddAttachedSurface(s.ZBufferSurface);
}

// Asks the finished surface where it landed, since the descriptions of the DirectDraw primary and
// back surface request no particular memory.
const char* Placement(IDirectDrawSurface7* surface) {
  DDSCAPS2 caps{};
  surface->GetCaps(&caps);
  return (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? "VIDEOMEMORY" : "SYSTEMMEMORY";
}

// Takes the pointer by reference and clears it, so a repeated release does nothing and
// CreateScreenSurfaces can tell that the screens are gone.
void ReleaseSurface(IDirectDrawSurface7*& surface) {
  if (surface == nullptr) return;
  surface->Release();
  surface = nullptr;
}

}  // namespace

int CreateScreenSurfaces() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Existing screens have to go through ReleaseScreenSurfaces first; a second creation over them
  // is refused.
  if (s.DirectDraw == nullptr || s.PrimarySurface != nullptr) return -1;
  WriteAppLog("出力画面用の DirectDrawSurface を作成します\n");
  IndentAppLog();
  // Stored because ReleaseScreenSurfaces uses it to decide whether there are MEMIMGs to free.
  s.SoftwareScreen = SoftwareScreensCase() ? 1 : 0;
  if (s.SoftwareScreen == 1) {
    CreateSoftwareScreens();
  } else {
    CreateDirectDrawScreens();
  }
  WriteAppLog("各スクリーンメモリの配置位置\n");
  IndentAppLog();
  if (s.SoftwareScreen == 1) {
    WriteAppLogFormat("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
    WriteAppLogFormat("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
  } else {
    WriteAppLogFormat("PrimaryBuffer : %s  ", Placement(s.PrimarySurface));
    WriteAppLogFormat("BaskBuffer : %s  ", Placement(s.BackSurface));
  }
  OutdentAppLog();
  OutdentAppLog();
  WriteAppLog("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
  return 0;
}

int ReleaseScreenSurfaces() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return -1;
  // The lock ends before the surface is released. From here on a BackImage set up on that surface
  // points at memory it may no longer use.
  if (BackSurfaceHeldLocked == 1 && s.BackSurface != nullptr) s.BackSurface->Unlock(nullptr);
  BackSurfaceHeldLocked = 0;
  if (s.ZBufferSurface != nullptr) {
    // Detaching needs both surfaces alive, so the Z buffer goes before the back surface.
    if (s.BackSurface != nullptr) s.BackSurface->DeleteAttachedSurface(0, s.ZBufferSurface);
    ReleaseSurface(s.ZBufferSurface);
  }
  if (s.PrimarySurface != nullptr) {
    WriteAppLog("メインサーフェスを破棄をします... 完了しました\n");
    // Detaches the clipper, which drops the primary's reference to it.
    s.PrimarySurface->SetClipper(nullptr);
    ReleaseSurface(s.BackSurface);
    ReleaseSurface(s.PrimarySurface);
  }
  ReleaseSurface(s.WorkSurface);
  ReleaseSurface(s.WorkSurface2);
  if (s.SoftwareScreen == 1) {
    FreeMEMIMG(&s.FrontImage);
    FreeMEMIMG(&s.BackImage);
    FreeMEMIMG(&s.ZImage);
    // Zeroing removes the old pixel pointers, so the next creation starts from empty records.
    std::memset(&s.FrontImage, 0, sizeof s.FrontImage);
    std::memset(&s.BackImage, 0, sizeof s.BackImage);
    std::memset(&s.ZImage, 0, sizeof s.ZImage);
    s.SoftwareScreen = 0;
  }
  return 0;
}

int RestoreScreenSurfaces() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return -1;
  // A halted graphics system counts as success, with nothing restored.
  if (DrawState.GraphSystemHalted != 0) return 0;
  for (IDirectDrawSurface7* surface : {s.PrimarySurface, s.BackSurface, s.ZBufferSurface}) {
    // Restore gives a lost surface its memory back but not its contents. The primary comes first
    // because restoring it also restores the back buffers of its chain, which then no longer
    // report as lost.
    if (surface != nullptr && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
  }
  return 0;
}
