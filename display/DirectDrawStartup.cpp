// DirectDraw start-up and end: the object, its video-card report, the
// clipper, the device list, the overlay probe and the renderer's tables.
#include "display/DirectDrawStartup.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "core/SystemInfo.h"
#include "d3d/D3DStartup.h"
#include "display/DisplayLog.h"
#include "display/DisplaySeams.h"
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "host/HostKernel.h"
#include "host/HostModules.h"
#include "host/HostWindow.h"
#include "render/BlendTables.h"

namespace {

// Factor from bytes to megabytes for the log texts: 8388608 bytes times 1/1048576 prints as
// 8.00MB.
constexpr double BytesPerMegabyte = 1.0 / (1024.0 * 1024.0);

// The first letter goes into the lowest byte, so 'U', 'Y', 'V', 'Y' gives 0x59565955. Each letter
// passes through uint8_t first, because a char with its top bit set would otherwise extend its
// sign over the bytes above it.
DDPIXELFORMAT FourCCFormat(char a, char b, char c, char d) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_FOURCC;
  f.dwFourCC = static_cast<uint32_t>(static_cast<uint8_t>(a)) |
               static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
  return f;
}

// The masks tell layouts of the same 16 bits apart: 0xF800, 0x07E0, 0x001F hold 5, 6 and 5 bits,
// while 0x7C00, 0x03E0, 0x001F hold 5 each and leave the top bit unused.
DDPIXELFORMAT Rgb16Format(uint32_t red, uint32_t green, uint32_t blue) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = red;
  f.dwGBitMask = green;
  f.dwBBitMask = blue;
  return f;
}

// A driver name or description into a SystemInfoRecord field of 256 bytes.
void CopyCut(char* field, const char* text) {
  // Stopping at 255 keeps the last byte of the field for the terminator: a text of 300 characters
  // is cut to its first 255.
  const size_t length = strnlen(text, 255);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// The label is itself the format of the first piece, so it must hold exactly one %s for the driver
// name. No line end is written here; the caller finishes the line.
void LogDeviceRecord(const DisplayDeviceRecord& device, const char* driverLabel) {
  WriteAppLogPiece(driverLabel, device.DriverName);
  WriteAppLogPiece("ドライバ記述:%s ", device.DriverDescription);
  WriteAppLogPiece("３Ｄ機能の有無:%s ", device.Has3D ? "あり" : "なし");
}

// Runs once per device, with the Devices array of EnumDirectDrawDevices as context. Every path
// returns TRUE, so a device that cannot be made or initialised does not stop the enumeration of
// the others.
BOOL EnumDirectDrawDeviceCallback(GUID* guid, char*, char*, void* context, HMONITOR) {
  DisplayDeviceRecord* devices = static_cast<DisplayDeviceRecord*>(context);
  CoInitialize(nullptr);
  IDirectDraw7* object = nullptr;
  if (CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                       reinterpret_cast<void**>(&object)) != S_OK) {
    CoUninitialize();
    return TRUE;
  }
  DisplayDeviceRecord* entry = nullptr;
  if (object->Initialize(guid) == DD_OK) {
    // The first free entry is taken, so the array fills from the front without gaps, which the
    // count in EnumDirectDrawDevices relies on. When Initialize fails or the array is full, entry
    // stays null and the device is left out.
    for (int i = 0; i < DisplayDeviceLimit && entry == nullptr; i++) {
      if (devices[i].InUse != 1) entry = &devices[i];
    }
  }
  if (entry != nullptr) {
    std::memset(entry, 0, sizeof *entry);
    // DirectDraw passes a null GUID for the primary display; its record keeps the zeros from the
    // memset.
    if (guid != nullptr) entry->DeviceGuid = *guid;
    DDDEVICEIDENTIFIER2 identifier{};
    object->GetDeviceIdentifier(&identifier, 0);
    std::memcpy(entry->DriverName, identifier.szDriver, sizeof entry->DriverName);
    std::memcpy(entry->DriverDescription, identifier.szDescription,
                sizeof entry->DriverDescription);
    // The copies above are of fixed size and may cut a text before its terminator, so the last
    // byte is set before LogDeviceRecord prints the fields as strings.
    entry->DriverName[sizeof entry->DriverName - 1] = '\0';
    entry->DriverDescription[sizeof entry->DriverDescription - 1] = '\0';
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    object->GetCaps(&caps, nullptr);
    entry->Has3D = (caps.ddsCaps.dwCaps & DDSCAPS_TEXTURE) != 0 ? 1 : 0;
    entry->TotalVideoMemory = caps.dwVidMemTotal;
    entry->InUse = 1;
    LogDeviceRecord(*entry, "ドライバドライバ:%s ");
    WriteAppLogPiece("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB ",
                     caps.dwVidMemTotal * BytesPerMegabyte, caps.dwVidMemFree * BytesPerMegabyte);
    WriteAppLog("\n");
  }
  // The object served only for the queries. It is let go before CoUninitialize, as a COM pointer
  // must not be used once COM is closed on the thread.
  object->Release();
  CoUninitialize();
  return TRUE;
}

// The report of the device the object was made on.
void LogVideoCard(IDirectDraw7* object) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // A device chosen from the list already has its data in the record, so the object is not asked
  // and the SystemInfoRecord stays as it is. InitDirectDraw clears InUse before making the object,
  // so on that path the longer report below runs.
  if (s.SelectedDevice.InUse == 1) {
    IndentAppLog();
    LogDeviceRecord(s.SelectedDevice, "ビデオカードドライバ:%s ");
    WriteAppLogFormat("ビデオメモリ総量:%.2fMB ",
                      s.SelectedDevice.TotalVideoMemory * BytesPerMegabyte);
    OutdentAppLog();
    return;
  }
  WriteAppLog("ビデオカードの情報\n");
  IndentAppLog();
  SystemInfoRecord* info = GetSystemInfoRecord();
  // Held Non-convert skips the identifier, which some drivers answer slowly.
  if (GetKeyState(VK_NONCONVERT) >= 0) {
    DDDEVICEIDENTIFIER2 identifier{};
    object->GetDeviceIdentifier(&identifier, 0);
    identifier.szDriver[sizeof identifier.szDriver - 1] = '\0';
    identifier.szDescription[sizeof identifier.szDescription - 1] = '\0';
    // The driver version is four 16-bit numbers in two halves: high 0x00060001 with low 0x00020003
    // is logged as 6.1.2.3.
    const uint32_t high = static_cast<uint32_t>(identifier.liDriverVersion.u.HighPart);
    const uint32_t low = identifier.liDriverVersion.u.LowPart;
    WriteAppLogPiece("ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", identifier.szDriver,
                     high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    WriteAppLogPiece("ドライバ記述:%s \n", identifier.szDescription);
    CopyCut(info->VideoDriver, identifier.szDriver);
    CopyCut(info->VideoDescription, identifier.szDescription);
  }
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_VIDEOMEMORY;
  DWORD total = 0, free = 0;
  object->GetAvailableVidMem(&caps, &total, &free);
  WriteAppLogFormat("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", total * BytesPerMegabyte,
                    free * BytesPerMegabyte);
  info->FreeVideoMemory = free;
  info->TotalVideoMemory = total;
  OutdentAppLog();
}

// Looks for an overlay format the display keeps in video memory, through the
// first-generation interface; skipped when the object does not give one.
void ProbeOverlayFormats() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // -1 stands for no usable format. It is set before anything can return early, and the loop below
  // also takes it as the sign to go on searching.
  s.OverlayFormatIndex = -1;
  IDirectDraw* first = nullptr;
  if (s.DirectDraw->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)) != S_OK ||
      first == nullptr) {
    return;
  }
  std::memset(&s.Caps, 0, sizeof s.Caps);
  s.Caps.dwSize = sizeof s.Caps;
  first->GetCaps(&s.Caps, nullptr);
  if (s.Caps.dwMinOverlayStretch >= 1000 && s.Caps.dwMaxOverlayStretch >= 2000) {
    WriteAppLog("オーバーレイサーフェスは使用しません\n");
    first->Release();
    return;
  }
  // The first row that passes ends the loop, so the table's order is the order of preference. The
  // 16 by 16 surface is only a trial and is released as soon as its capabilities are read.
  for (int row = 0; row < OverlayFormatCount && s.OverlayFormatIndex == -1; row++) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = 16;
    desc.dwHeight = 16;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat = OverlayFormatTable[row].Format;
    IDirectDrawSurface* surface = nullptr;
    if (first->CreateSurface(&desc, &surface, nullptr) != DD_OK || surface == nullptr) continue;
    DDSCAPS caps{};
    surface->GetCaps(&caps);
    surface->Release();
    // A surface that ended up in system memory does not count, even though its creation succeeded.
    if ((caps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0) continue;
    s.OverlayFormatIndex = row;
    WriteAppLogFormat("オーバーレイサーフェスを使用します　　　%s", OverlayFormatTable[row].Name);
  }
  if (s.OverlayFormatIndex == -1) WriteAppLog("オーバーレイサーフェスは使用しません\n");
  first->Release();
}

}  // namespace

// OverlayFormatIndex is a row number of this table, so moving a row changes both the preference
// and the meaning of the index.
const OverlayFormatRow OverlayFormatTable[OverlayFormatCount] = {
    {" UYVY", FourCCFormat('U', 'Y', 'V', 'Y')},
    {" YUY2", FourCCFormat('Y', 'U', 'Y', '2')},
    {" 16-bit RGB 5:5:5 ", Rgb16Format(0x7C00, 0x03E0, 0x001F)},
    {" 16-bit RGB 5:6:5 ", Rgb16Format(0xF800, 0x07E0, 0x001F)},
};

// The window is stored first because InitDirectDraw ties the clipper to GraphicsWindow. The result
// is 0 even when InitDirectDraw finds an object already there.
int StartGraphicsOnWindow(HWND window) {
  GraphicsWindow = window;
  InitDirectDraw();
  return 0;
}

int EndGraphicsOnWindow() {
  EndDirectDraw();
  return 0;
}

int InitDirectDraw() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // A second start would overwrite the pointer and lose the reference to the first object.
  if (s.DirectDraw != nullptr) return -1;
  WriteAppLog("DirectDraw 関連の初期化を行います\n");
  IndentAppLog();

  // With the record unmarked, CreateDirectDrawObject can only use SelectedDeviceGuid or the
  // default device.
  s.SelectedDevice.InUse = 0;
  if (CreateDirectDrawObject(&s.DirectDraw) == -1) {
    TerminateWithLog("DirectDrawオブジェクトの作成に失敗しました");
  }
  if (CreateWindowClipper(s.DirectDraw, &s.Clipper, GraphicsWindow) == -1) {
    TerminateWithLog("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
  }
  // Zero means not chosen yet, and each value is filled in on its own: a width of 800 set earlier
  // stays while a missing depth becomes 16. This has to precede ChangeScreenMode, which is called
  // with -1 for the size and depth.
  if (s.ScreenWidth == 0) s.ScreenWidth = 640;
  if (s.ScreenHeight == 0) s.ScreenHeight = 480;
  if (s.ScreenColorBits == 0) s.ScreenColorBits = 16;
  s.ScreenImageBits = s.ScreenColorBits;

  // DirectDrawStarted is still 0: this is the first-start branch.
  ChangeScreenMode(-1, -1, -1, 1, -1);

  // One cleared back screen is presented before drawing is pointed at the front. With a window
  // region both the clearing and this change of target are skipped.
  if (HasWindowRegion() == 0) {
    SetDrawTargetUnlocked(DrawTargetBack);
    ClearDrawTargetUnlocked();
    PresentByCopy();
    SetDrawTargetUnlocked(DrawTargetFront);
  }
  End3DSceneBefore2D = 1;
  SetMmxFlagFromProcessor();
  ProbeOverlayFormats();

  OutdentAppLog();
  WriteAppLog("DirectDraw 関連の初期化は正常に終了しました\n");
  BuildFixedBlendTables();
  DirectDrawStarted = 1;
  return 0;
}

// The order matters: palette, graphs, surfaces and clipper go while the DirectDraw object still
// exists, and the object itself goes last. A null object returns at once, so a repeated end does
// nothing.
int EndDirectDraw() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return 0;
  WriteAppLog("DirectDraw 関連の終了処理をおこないます\n");
  IndentAppLog();
  ReleaseScreenPalette();
  EndGraphSystem();
  DeleteAllSurface2D();
  G_D3D_End();
  ReleaseScreenSurfaces();
  if (s.Clipper != nullptr) {
    s.Clipper->Release();
    s.Clipper = nullptr;
  }
  RevertDisplayModeAtEnd();
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
  s.DirectDraw->Release();
  s.DirectDraw = nullptr;
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
  OutdentAppLog();
  WriteAppLog("DirectDraw 関連の終了処理は正常に終了しました\n");
  DirectDrawStarted = 0;
  return 0;
}

// COM hands out the object uninitialised, so Initialize must succeed before it is used for
// anything else. The out pointer is written only on success, and the caller then owns the
// reference.
int CreateDirectDrawObject(IDirectDraw7** out) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  WriteAppLog("DirectDraw オブジェクトの取得を行います....  ");
  IDirectDraw7* object = nullptr;
  if (CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                       reinterpret_cast<void**>(&object)) != S_OK ||
      object == nullptr) {
    WriteAppLog("オブジェクトの取得に失敗しました\n");
    return -1;
  }
  WriteAppLog("成功\n");
  WriteAppLog("引き続き初期化処理... ");
  // An explicitly set GUID wins over the device chosen from the list; null, the last resort,
  // selects the primary display driver.
  GUID* device = s.SelectedDeviceGuid != nullptr   ? s.SelectedDeviceGuid
                 : s.SelectedDevice.InUse == 1 ? &s.SelectedDevice.DeviceGuid
                                                   : nullptr;
  if (object->Initialize(device) != DD_OK) {
    WriteAppLog("DirectDrawオブジェクトの初期化に失敗しました\n");
    object->Release();
    return -1;
  }
  WriteAppLog("初期化に成功しました\n");
  LogVideoCard(object);
  *out = object;
  return 0;
}

// Tying the clipper to the window makes its clip list follow the window's visible area, so blits
// through it spare other windows lying on top. On failure the out pointer is left untouched.
int CreateWindowClipper(IDirectDraw7* directDraw, IDirectDrawClipper** out, HWND window) {
  IDirectDrawClipper* clipper = nullptr;
  if (directDraw->CreateClipper(0, &clipper, nullptr) != DD_OK || clipper == nullptr) {
    WriteAppLog("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました\n");
    return -1;
  }
  clipper->SetHWnd(0, window);
  *out = clipper;
  return 0;
}

int EnumDirectDrawDevices() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  WriteAppLog("DirectDraw デバイスを列挙します\n");
  IndentAppLog();
  std::memset(s.Devices, 0, sizeof s.Devices);
  HMODULE module = LoadLibraryA("DDRAW.DLL");
  if (module == nullptr) {
    WriteAppLog("DDRAW.DLL のロードに失敗しました\n");
    OutdentAppLog();
    return -1;
  }
  auto enumerate = reinterpret_cast<DirectDrawEnumerateExAFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DirectDrawEnumerateExA")));
  if (enumerate == nullptr) {
    FreeLibrary(module);
    WriteAppLog("DirectDraw デバイスの列挙用関数のポインタ取得に失敗しました\n");
    OutdentAppLog();
    return -1;
  }
  // The callback has run for each device by the time this call returns, so the entries can be
  // counted straight after it.
  enumerate(EnumDirectDrawDeviceCallback, s.Devices, DDENUM_ATTACHEDSECONDARYDEVICES);
  s.DeviceCount = 0;
  while (s.DeviceCount < DisplayDeviceLimit && s.Devices[s.DeviceCount].InUse == 1) {
    s.DeviceCount++;
  }
  // The enumeration function's pointer must not be used beyond this point, since the library may
  // be unloaded.
  FreeLibrary(module);
  OutdentAppLog();
  return 0;
}
