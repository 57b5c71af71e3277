// The DirectDraw stand-in with an (offscreen) SDL window: display modes and
// WM_DISPLAYCHANGE, the clipper, the presenter and its frame sink in window
// mode and full screen, flipping chains, and the full-screen switch's events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostGdi.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "support/DirectDrawFixture.h"

namespace {

using namespace ddtest;

struct Seen {
  std::vector<std::pair<WPARAM, LPARAM>> DisplayChanges;
  std::vector<LPARAM> MouseMoves;
  std::vector<WPARAM> Activations;
};
Seen Messages;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) Messages.DisplayChanges.push_back({wParam, lParam});
  if (message == WM_MOUSEMOVE) Messages.MouseMoves.push_back(lParam);
  if (message == WM_ACTIVATE) Messages.Activations.push_back(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

LPARAM SizeParam(int width, int height) { return MAKELPARAM(width, height); }

class DirectDrawWindow : public DirectDrawFixture {
 protected:
  void SetUp() override {
    DirectDrawFixture::SetUp();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "DirectDrawTestWindow";
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, "DirectDrawTestWindow", "dd", WS_POPUP | WS_VISIBLE, 100, 50, 320,
                              240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    Pump();
    Messages = Seen();
  }
  void TearDown() override {
    HostSetFrameCallback(nullptr, nullptr);
    if (dd_) dd_->SetCooperativeLevel(window_, DDSCL_NORMAL);
    DestroyWindow(window_);
    UnregisterClassA("DirectDrawTestWindow", nullptr);
    DirectDrawFixture::TearDown();
  }

  IDirectDrawSurface7* MakePrimary() {
    DDSURFACEDESC2 d = Describe(DDSCAPS_PRIMARYSURFACE);
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  IDirectDrawSurface7* MakeChain(int backs) {
    DDSURFACEDESC2 d = Describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    d.dwFlags |= DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = static_cast<DWORD>(backs);
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  HRESULT Exclusive() {
    return dd_->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  }
  uint32_t FramePixel(int x, int y) {
    std::vector<uint32_t> pixels;
    const HostFrameInfo info = HostGetLastFrame(&pixels);
    return pixels.at(static_cast<size_t>(y) * info.Width + x);
  }

  HWND window_ = nullptr;
};

// ---- Display modes ----

TEST_F(DirectDrawWindow, EachModeChangeSendsOneDisplayChange) {
  EXPECT_EQ(dd_->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
  ASSERT_EQ(Exclusive(), DD_OK);
  IDirectDraw7* second = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  ASSERT_EQ(second->Initialize(nullptr), DD_OK);
  EXPECT_EQ(second->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
            DDERR_EXCLUSIVEMODEALREADYSET);
  second->Release();
  IDirectDrawSurface7* before = Make(8, 8, Xrgb8888());
  struct Case {
    DWORD width, height, bits, refresh;
    HRESULT result;
  } cases[] = {
      {640, 480, 16, 0, DD_OK},
      {800, 600, 32, 60, DD_OK},
      {1280, 720, 16, 0, DD_OK},
      {1920, 1080, 32, 0, DD_OK},
      {1024, 768, 32, 0, DD_OK},
      {800, 601, 16, 0, DDERR_INVALIDMODE},
      {640, 480, 24, 0, DDERR_INVALIDMODE},
      {640, 480, 8, 0, DDERR_INVALIDMODE},
      {640, 480, 16, 75, DDERR_INVALIDMODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    const size_t sent = Messages.DisplayChanges.size();
    ASSERT_EQ(dd_->SetDisplayMode(c.width, c.height, c.bits, c.refresh, 0), c.result);
    if (c.result != DD_OK) {
      EXPECT_EQ(Messages.DisplayChanges.size(), sent);
      continue;
    }
    // Sent, not posted: the procedure has seen it when the call returns.
    ASSERT_EQ(Messages.DisplayChanges.size(), sent + 1);
    EXPECT_EQ(Messages.DisplayChanges.back().first, c.bits);
    EXPECT_EQ(Messages.DisplayChanges.back().second, SizeParam(c.width, c.height));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(c.width));
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), static_cast<int>(c.height));
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), static_cast<int>(c.bits));
    ReleaseDC(nullptr, screen);
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, c.width);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, c.bits == 16 ? 0xF800u : 0xFF0000u);
    EXPECT_EQ(before->IsLost(), DDERR_SURFACELOST);  // every change loses every surface
    ASSERT_EQ(before->Restore(), DD_OK);
  }
  before->Release();
  // Restoring sends the desktop's mode once; with nothing set, nothing.
  ASSERT_EQ(dd_->RestoreDisplayMode(), DD_OK);
  ASSERT_EQ(Messages.DisplayChanges.size(), 6u);
  EXPECT_EQ(Messages.DisplayChanges.back().second, SizeParam(1024, 768));
  EXPECT_EQ(dd_->RestoreDisplayMode(), DD_OK);
  EXPECT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(Messages.DisplayChanges.size(), 6u);
  // Dropping to the normal level, or releasing the object, restores a set mode.
  ASSERT_EQ(Exclusive(), DD_OK);
  ASSERT_EQ(dd_->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL | DDSCL_MULTITHREADED), DD_OK);
  ASSERT_EQ(Messages.DisplayChanges.size(), 8u);
  EXPECT_EQ(Messages.DisplayChanges.back().first, 32u);
  ASSERT_EQ(Exclusive(), DD_OK);
  ASSERT_EQ(dd_->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
  EXPECT_EQ(dd_->Release(), 0u);
  dd_ = nullptr;
  ASSERT_EQ(Messages.DisplayChanges.size(), 10u);
  EXPECT_EQ(Messages.DisplayChanges.back().second, SizeParam(1024, 768));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

DWORD SetModeOnAnotherThread(void* parameter) {
  return static_cast<IDirectDraw7*>(parameter)->SetDisplayMode(640, 480, 32, 0, 0) == DD_OK ? 0 : 1;
}

TEST_F(DirectDrawWindow, AChangeFromAnotherThreadIsPostedToTheWindowsThread) {
  ASSERT_EQ(Exclusive(), DD_OK);
  HANDLE thread = CreateThread(nullptr, 0, SetModeOnAnotherThread, dd_, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(Messages.DisplayChanges.empty());
  Pump();
  ASSERT_EQ(Messages.DisplayChanges.size(), 1u);
  EXPECT_EQ(Messages.DisplayChanges[0].second, SizeParam(640, 480));
}

// ---- Window mode: the clipper and the presenter ----

TEST_F(DirectDrawWindow, AClippedBltDrawsOnlyTheClientAreaTheSourceFollowing) {
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  IDirectDrawSurface7* source = Make(400, 300, Xrgb8888());
  ASSERT_TRUE(primary && source);
  for (int y = 0; y < 300; y += 10)
    for (int x = 0; x < 400; x += 10) SetPixel(source, x, y, static_cast<uint32_t>(y << 12 | x));
  ASSERT_EQ(Fill(primary, 0x00777777), DD_OK);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
  ASSERT_EQ(clipper->SetHWnd(0, window_), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
  // The client area is (100, 50) .. (420, 290) of the desktop.
  RECT to = Rect(0, 0, 400, 300);
  ASSERT_EQ(primary->Blt(&to, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(PixelAt(primary, 100, 50), static_cast<uint32_t>(50 << 12 | 100));
  EXPECT_EQ(PixelAt(primary, 390, 280), static_cast<uint32_t>(280 << 12 | 390));
  EXPECT_EQ(PixelAt(primary, 90, 50), 0x00777777u);
  EXPECT_EQ(PixelAt(primary, 100, 40), 0x00777777u);
  // Stretched 2x, the source still follows the clipped destination.
  RECT stretched = Rect(0, 0, 800, 600);
  ASSERT_EQ(primary->Blt(&stretched, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(PixelAt(primary, 100, 60), static_cast<uint32_t>(30 << 12 | 50));
  EXPECT_EQ(PixelAt(primary, 420, 60), 0x00777777u);
  // Entirely outside the client area: nothing drawn, no failure.
  RECT away = Rect(500, 400, 600, 500);
  EXPECT_EQ(primary->Blt(&away, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(PixelAt(primary, 550, 450), 0x00777777u);
  primary->SetClipper(nullptr);
  clipper->Release();
  source->Release();
  primary->Release();
}

void CountFrame(const uint32_t*, int width, int, uint64_t, void* context) {
  static_cast<std::vector<int>*>(context)->push_back(width);
}

DWORD FillOnAnotherThread(void* parameter) {
  return Fill(static_cast<IDirectDrawSurface7*>(parameter), 0x00008000) == DD_OK ? 0 : 1;
}

// Window mode: a frame is the window's client area of the desktop-sized
// primary. Blt shows at once, an Unlock at the window thread's next poll;
// what lies off the desktop keeps what it showed.
TEST_F(DirectDrawWindow, WindowModeFramesComeFromTheClientAreaPerTrigger) {
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  ASSERT_NE(primary, nullptr);
  std::vector<int> callbacks;
  HostSetFrameCallback(CountFrame, &callbacks);
  const uint64_t start = HostGetLastFrame(nullptr).Count;
  RECT client = Rect(100, 50, 420, 290);
  ASSERT_EQ(Fill(primary, 0x00FFFFFF), DD_OK);
  ASSERT_EQ(Fill(primary, 0x00FF0000, &client), DD_OK);
  HostFrameInfo info = HostGetLastFrame(nullptr);
  EXPECT_EQ(info.Count, start + 2);
  EXPECT_EQ(info.Width, 320);
  EXPECT_EQ(info.Height, 240);
  EXPECT_EQ(FramePixel(0, 0), 0x00FF0000u);
  EXPECT_EQ(FramePixel(319, 239), 0x00FF0000u);
  EXPECT_EQ(callbacks, std::vector<int>({320, 320}));
  // The SDL window got the frame through a renderer of its own.
  EXPECT_NE(SDL_GetRenderer(HostGetSdlWindow(window_)), nullptr);

  // An Unlock waits for the window thread's next poll.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  RECT corner = Rect(100, 50, 101, 51);
  ASSERT_EQ(primary->Lock(&corner, &d, DDLOCK_WAIT, nullptr), DD_OK);
  *static_cast<uint32_t*>(d.lpSurface) = 0x000000FF;
  ASSERT_EQ(primary->Unlock(&corner), DD_OK);
  EXPECT_EQ(HostGetLastFrame(nullptr).Count, start + 2);
  MSG m;
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(HostGetLastFrame(nullptr).Count, start + 3);
  EXPECT_EQ(FramePixel(0, 0), 0x000000FFu);
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(HostGetLastFrame(nullptr).Count, start + 3);  // one frame per unlock

  // A present from another thread reaches the sink at once.
  HANDLE thread = CreateThread(nullptr, 0, FillOnAnotherThread, primary, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(HostGetLastFrame(nullptr).Count, start + 4);
  EXPECT_EQ(FramePixel(5, 5), 0x00008000u);
  Pump();  // its upload happens here, on the window's thread

  // Moved half off the desktop, the hidden part keeps its last pixels.
  ASSERT_TRUE(SetWindowPos(window_, nullptr, 900, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_EQ(Fill(primary, 0x00123456), DD_OK);
  EXPECT_EQ(FramePixel(0, 0), 0x00123456u);
  EXPECT_EQ(FramePixel(123, 67), 0x00123456u);
  EXPECT_EQ(FramePixel(124, 67), 0x00008000u);
  EXPECT_EQ(FramePixel(0, 68), 0x00008000u);
  EXPECT_EQ(callbacks.size(), 5u);
  primary->Release();
}

// The sink holds the frame it was given: what changes the primary later
// without presenting (a lock, a DC, a loss, the release) leaves it as it
// was; an unlock or a DC's release shows at the next poll.
TEST_F(DirectDrawWindow, TheSinkKeepsThePresentedFrameWhateverWritesThePrimaryAfter) {
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  IDirectDrawSurface7* source = Make(16, 16, Xrgb8888());
  ASSERT_TRUE(primary && source);
  ASSERT_EQ(Fill(source, 0x00FEDCBA), DD_OK);
  ASSERT_EQ(Fill(primary, 0x00112233), DD_OK);
  MSG m;

  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + 50 * d.lPitch);
  row[100] = 0x00ABCDEF;
  EXPECT_EQ(FramePixel(0, 0), 0x00112233u);
  ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
  EXPECT_EQ(FramePixel(0, 0), 0x00112233u);
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(FramePixel(0, 0), 0x00ABCDEFu);

  HDC to = nullptr, from = nullptr;
  ASSERT_EQ(primary->GetDC(&to), DD_OK);
  ASSERT_EQ(source->GetDC(&from), DD_OK);
  EXPECT_TRUE(BitBlt(to, 100, 50, 16, 16, from, 0, 0, SRCCOPY));
  source->ReleaseDC(from);
  EXPECT_EQ(FramePixel(1, 1), 0x00112233u);
  ASSERT_EQ(primary->ReleaseDC(to), DD_OK);
  EXPECT_EQ(FramePixel(1, 1), 0x00112233u);
  PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(FramePixel(1, 1), 0x00FEDCBAu);

  ASSERT_EQ(Fill(primary, 0x00445566), DD_OK);
  const uint64_t count = HostGetLastFrame(nullptr).Count;
  HostMarkAllSurfacesLost();
  EXPECT_EQ(FramePixel(319, 239), 0x00445566u);
  EXPECT_EQ(primary->Release(), 0u);
  EXPECT_EQ(FramePixel(0, 0), 0x00445566u);
  EXPECT_EQ(HostGetLastFrame(nullptr).Count, count);
  source->Release();
}

// ---- Full screen ----

TEST_F(DirectDrawWindow, FullScreenFlipsRotateMemoryAndFramesShowTheFront) {
  ASSERT_EQ(Exclusive(), DD_OK);
  SDL_Window* sdl = HostGetSdlWindow(window_);
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  IDirectDrawSurface7* front = MakeChain(2);
  ASSERT_NE(front, nullptr);
  DDSURFACEDESC2 another = Describe(DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7* second = nullptr;
  EXPECT_EQ(dd_->CreateSurface(&another, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
  DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, 0};
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&backCaps, &back), DD_OK);
  for (IDirectDrawSurface7* s : {front, back}) ASSERT_EQ(Fill(s, 0), DD_OK);
  DDSCAPS2 flipCaps{DDSCAPS_FLIP, 0, 0, 0};
  IDirectDrawSurface7* third = nullptr;
  ASSERT_EQ(back->GetAttachedSurface(&flipCaps, &third), DD_OK);
  ASSERT_EQ(Fill(third, 0), DD_OK);
  SetPixel(back, 3, 4, 0xF800);  // a red marker
  EXPECT_EQ(back->Flip(nullptr, DDFLIP_NOVSYNC), DDERR_NOTFLIPPABLE);
  // Three buffers: the marker goes front, then third, then back again.
  const uint64_t frames = HostGetLastFrame(nullptr).Count;
  const struct {
    bool Front, Back, Third;
  } after[3] = {{true, false, false}, {false, false, true}, {false, true, false}};
  for (int flip = 0; flip < 3; ++flip) {
    SCOPED_TRACE(flip);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT | DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(PixelAt(front, 3, 4) == 0xF800, after[flip].Front);
    EXPECT_EQ(PixelAt(back, 3, 4) == 0xF800, after[flip].Back);
    EXPECT_EQ(PixelAt(third, 3, 4) == 0xF800, after[flip].Third);
    IDirectDrawSurface7* same = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&backCaps, &same), DD_OK);
    EXPECT_EQ(same, back);  // interfaces keep their roles
    same->Release();
  }
  const HostFrameInfo info = HostGetLastFrame(nullptr);
  EXPECT_EQ(info.Count, frames + 3);
  EXPECT_EQ(info.Width, 640);
  EXPECT_EQ(info.Height, 480);
  // Locked, the chain does not flip.
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(back->Lock(nullptr, &d, 0, nullptr), DD_OK);
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_NOVSYNC), DDERR_SURFACEBUSY);
  back->Unlock(nullptr);
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_NOVSYNC), DD_OK);  // the marker comes to the front
  EXPECT_EQ(FramePixel(3, 4), 0x00FF0000u);
  third->Release();
  // Releasing the front ends the chain: a back buffer still held is lost.
  EXPECT_EQ(front->Release(), 0u);
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->Release(), 0u);
  EXPECT_EQ(HostGetDirectDrawCounts().Surfaces, 0);
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Full screen scales the mode onto SDL's desktop: the mouse comes back in
// the mode's pixels, the window keeps its own size, and the switch's focus
// changes never reach the window.
TEST_F(DirectDrawWindow, FullScreenMapsTheMouseAndSwallowsTheSwitchsFocusEvents) {
  ASSERT_EQ(Exclusive(), DD_OK);
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
  ASSERT_TRUE(SetWindowPos(window_, nullptr, 0, 0, 640, 480, SWP_NOZORDER));
  Pump();
  int width = 0, height = 0;
  SDL_GetWindowSize(HostGetSdlWindow(window_), &width, &height);
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  ASSERT_EQ(width, desktop.w);
  HostInjectFocus(window_, 0);
  HostInjectFocus(window_, 1);
  HostInjectMouseMove(window_, desktop.w / 2, desktop.h / 2);
  Pump();
  EXPECT_TRUE(Messages.Activations.empty());
  ASSERT_FALSE(Messages.MouseMoves.empty());
  EXPECT_EQ(GET_X_LPARAM(Messages.MouseMoves.back()), 320);
  EXPECT_EQ(GET_Y_LPARAM(Messages.MouseMoves.back()), 240);
  RECT client;
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  // Later focus changes are the user's.
  HostInjectFocus(window_, 0);
  Pump();
  ASSERT_EQ(Messages.Activations.size(), 1u);
  EXPECT_EQ(Messages.Activations[0], static_cast<WPARAM>(WA_INACTIVE));
}

}  // namespace
