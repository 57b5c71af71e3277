// The host's user stand-in on SDL's offscreen video: windows and their
// messages, per-thread queues, input translation, the desktop, the cursor
// and the cross-process class lookup.
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/HostGdi.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "host/HostShell.h"
#include "host/HostWindow.h"
#include "host/HostWindowInternal.h"

// Drives the Win32-style window calls and checks what comes back. The window procedure appends
// each message it gets to a shared list, which the fixture clears before a test and tests clear
// again between steps. Sent messages are in the list as soon as the call returns, while queued and
// injected ones get there through the fixture's pump, so where a check stands relative to the pump
// is part of what it proves. The lookup tests also start this same binary again as a child process
// and read the answer from its exit status.
extern char** environ;

namespace {

// A plain copy of the numbers. A handle in WParam may be dead by the time a test looks: the HDROP
// of WM_DROPFILES is finished inside the procedure.
struct Seen {
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};
// No lock guards this list. The threaded tests join the other thread before they read it, and
// messages for the window are dispatched on the owner's thread.
std::vector<Seen> SeenMessages;
std::vector<std::string> DroppedNames;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before any handling, so messages that the default procedure sends in turn land after
  // their cause: WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY.
  SeenMessages.push_back({message, wParam, lParam});
  if (message == WM_DROPFILES) {
    HDROP drop = reinterpret_cast<HDROP>(wParam);
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      char name[260];
      DragQueryFileA(drop, i, name, sizeof name);
      DroppedNames.push_back(name);
    }
    // The receiver has to free the drop, and only after the names have been copied out.
    DragFinish(drop);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Class lookup crosses processes, so the process id keeps test runs going on side by side from
    // finding each other's windows.
    className_ = "ZkHostTest" + std::to_string(getpid());
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = RecordingProc;
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.lpszClassName = className_.c_str();
    ASSERT_NE(RegisterClassExA(&c), 0);
    // The lists outlive the fixture, and the previous test's TearDown may have recorded a
    // WM_DESTROY after its last check.
    SeenMessages.clear();
    DroppedNames.clear();
  }
  void TearDown() override {
    // Some tests destroy the window themselves, hence the IsWindow check. The window goes before
    // its class, because a class with living windows can't be unregistered.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    UnregisterClassA(className_.c_str(), nullptr);
  }
  HWND Make(int x, int y, int w, int h) {
    // No WS_VISIBLE, so the window starts hidden and a test can watch its first show. Only the
    // latest window is remembered for TearDown.
    window_ = CreateWindowExA(0, className_.c_str(), "t", WS_POPUP, x, y, w, h, nullptr, nullptr,
                              nullptr, nullptr);
    return window_;
  }
  // Takes every waiting message as a pump does.
  void Pump() {
    MSG m;
    // Returns once the queue is empty instead of blocking. Characters that TranslateMessage posts
    // are picked up by later turns of the same loop.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // The result keeps the order of arrival, whatever the order of the kinds, so tests can check
  // sequence by index.
  std::vector<Seen> Only(std::initializer_list<UINT> kinds) {
    std::vector<Seen> out;
    for (const Seen& s : SeenMessages) {
      for (UINT k : kinds) {
        if (s.Message == k) out.push_back(s);
      }
    }
    return out;
  }
  std::string className_;
  HWND window_ = nullptr;
};

TEST_F(HostWindowTest, CreationSendsCreateMoveSizeAtOnceAndSdlWindowIsTheClientSize) {
  HWND w = Make(10, 20, 300, 200);
  ASSERT_NE(w, nullptr);
  // Nothing has been pumped yet, so these three were sent from inside CreateWindowExA. An extra
  // message would fail here too.
  ASSERT_EQ(SeenMessages.size(), 3u);
  EXPECT_EQ(SeenMessages[0].Message, WM_CREATE);
  EXPECT_EQ(SeenMessages[1].Message, WM_MOVE);
  // MAKELPARAM puts x in the low word and y in the high word: 10 + 20 * 65536.
  EXPECT_EQ(SeenMessages[1].LParam, MAKELPARAM(10, 20));
  EXPECT_EQ(SeenMessages[2].Message, WM_SIZE);
  EXPECT_EQ(SeenMessages[2].LParam, MAKELPARAM(300, 200));

  RECT r, c;
  ASSERT_TRUE(GetWindowRect(w, &r));
  ASSERT_TRUE(GetClientRect(w, &c));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // The right and bottom edges are exclusive: 10 + 300 = 310 and 20 + 200 = 220.
  EXPECT_EQ(r.right, 310);
  EXPECT_EQ(r.bottom, 220);
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 200);
  RECT adjusted = {0, 0, 300, 200};
  AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION, FALSE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(adjusted.right - adjusted.left, 300);  // one fixed frame: zero

  SDL_Window* sdl = HostGetSdlWindow(w);
  ASSERT_NE(sdl, nullptr);
  int sw = 0, sh = 0;
  SDL_GetWindowSize(sdl, &sw, &sh);
  EXPECT_EQ(sw, 300);
  EXPECT_EQ(sh, 200);

  // Moves and resizes report only what changed.
  SeenMessages.clear();
  SetWindowPos(w, nullptr, 10, 20, 300, 200, SWP_NOZORDER);
  EXPECT_TRUE(SeenMessages.empty());
  MoveWindow(w, 0, 0, 320, 240, TRUE);
  ASSERT_EQ(Only({WM_MOVE, WM_SIZE}).size(), 2u);
  SDL_GetWindowSize(sdl, &sw, &sh);
  EXPECT_EQ(sw, 320);
  EXPECT_EQ(sh, 240);
  Pump();  // SDL's echo of our own move and resize is no news
  EXPECT_EQ(Only({WM_MOVE, WM_SIZE}).size(), 2u);

  SeenMessages.clear();
  EXPECT_TRUE(DestroyWindow(w));
  ASSERT_FALSE(SeenMessages.empty());
  EXPECT_EQ(SeenMessages[0].Message, WM_DESTROY);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(HostWindowTest, ChangesFromAnotherThreadReachSdlOnTheVideoThread) {
  HWND w = Make(0, 0, 100, 100);
  ASSERT_NE(w, nullptr);
  SDL_Window* sdl = HostGetSdlWindow(w);
  SeenMessages.clear();
  std::thread other([w] {
    MoveWindow(w, 0, 0, 200, 150, TRUE);
    SetWindowTextA(w, "\x82\xA0");  // HIRAGANA A in Shift-JIS
  });
  // The owner is blocked here and pumps nothing, so both calls must return without waiting for it;
  // a synchronous hand-over would hang the test.
  other.join();
  EXPECT_TRUE(SeenMessages.empty());  // the owner hears of it through its queue
  int sw = 0, sh = 0;
  SDL_GetWindowSize(sdl, &sw, &sh);
  EXPECT_EQ(sw, 100);
  Pump();
  SDL_GetWindowSize(sdl, &sw, &sh);
  EXPECT_EQ(sw, 200);
  EXPECT_EQ(sh, 150);
  // SDL titles are UTF-8, so the two Shift-JIS bytes 82 A0 come out as the three bytes E3 81 82.
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "\xE3\x81\x82");
  auto sized = Only({WM_SIZE});
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(sized[0].LParam, MAKELPARAM(200, 150));
}

TEST_F(HostWindowTest, MessagesGoToTheOwnerThreadOnly) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  DWORD mainThread = GetCurrentThreadId();
  // Starts as TRUE so that the check below passes only if the peek really reported nothing.
  BOOL otherSawWindowMessage = TRUE;
  std::thread other([&] {
    PostMessageA(w, WM_USER + 1, 1, 0);
    PostMessageA(w, WM_USER + 1, 2, 0);
    PostThreadMessageA(mainThread, WM_USER + 2, 3, 0);
    MSG m;
    otherSawWindowMessage = PeekMessageA(&m, w, 0, 0, PM_REMOVE);
  });
  other.join();
  EXPECT_FALSE(otherSawWindowMessage);

  MSG m;
  // A window handle of -1 limits the peek to messages without a window, so WM_USER + 2 comes out
  // first although it was posted last.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);  // thread messages only
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_NOREMOVE));
  // Equal bounds filter for a single message number. The two posts come out in order: 1 here, 2
  // from the unfiltered peek after it.
  ASSERT_TRUE(PeekMessageA(&m, w, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);

  PostQuitMessage(7);
  // Taking WM_QUIT out also keeps it from lingering in this thread's queue for later tests.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
}

TEST_F(HostWindowTest, FirstShowActivatesAndFocusChangesArriveAsMessages) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  SeenMessages.clear();
  ShowWindow(w, SW_SHOW);
  auto activation = Only({WM_ACTIVATEAPP, WM_ACTIVATE});
  ASSERT_EQ(activation.size(), 2u);  // sent at once
  EXPECT_EQ(activation[0].Message, WM_ACTIVATEAPP);
  EXPECT_EQ(activation[0].WParam, 1u);
  EXPECT_EQ(activation[1].WParam, WA_ACTIVE);
  EXPECT_EQ(GetActiveWindow(), w);

  SeenMessages.clear();
  Pump();
  EXPECT_TRUE(Only({WM_ACTIVATEAPP, WM_ACTIVATE}).empty());  // offscreen: nothing by itself
  HostInjectFocus(w, 0);
  Pump();
  activation = Only({WM_ACTIVATEAPP, WM_ACTIVATE});
  ASSERT_EQ(activation.size(), 2u);
  EXPECT_EQ(activation[0].Message, WM_ACTIVATEAPP);
  EXPECT_EQ(activation[0].WParam, 0u);
  EXPECT_EQ(activation[1].WParam, WA_INACTIVE);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  SetActiveWindow(w);
  EXPECT_EQ(GetActiveWindow(), nullptr);  // stays inactive until the focus returns

  SeenMessages.clear();
  HostInjectFocus(w, 1);
  Pump();
  activation = Only({WM_ACTIVATEAPP, WM_ACTIVATE});
  ASSERT_EQ(activation.size(), 2u);
  EXPECT_EQ(activation[1].WParam, WA_ACTIVE);
}

TEST_F(HostWindowTest, KeyPressesBecomeControlCharacters) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  struct Case {
    std::vector<int> Down;  // pressed in order, released in reverse
    UINT Message;
    WPARAM Code;  // 0: no character at all
  };
  // Ctrl with a letter gives the letter's place in the alphabet: 'A' is 65 and 65 - 64 = 1, 'Z' is
  // 90 and gives 26. Where Code is 0 the Message column isn't looked at.
  const Case cases[] = {
      {{VK_RETURN}, WM_CHAR, 13},
      {{VK_BACK}, WM_CHAR, 8},
      {{VK_TAB}, WM_CHAR, 9},
      {{VK_ESCAPE}, WM_CHAR, 27},
      {{VK_CONTROL, 'A'}, WM_CHAR, 1},
      {{VK_CONTROL, 'Z'}, WM_CHAR, 26},
      {{VK_MENU, VK_RETURN}, WM_SYSCHAR, 13},
      {{'A'}, WM_CHAR, 0},  // printable text comes from text input
      {{VK_LEFT}, WM_CHAR, 0},
  };
  for (const Case& c : cases) {
    SeenMessages.clear();
    for (int key : c.Down) HostInjectKey(w, key, 1);
    // Reverse order keeps the modifier down until the main key is up, and leaves no key held for
    // the next case.
    for (auto it = c.Down.rbegin(); it != c.Down.rend(); ++it) HostInjectKey(w, *it, 0);
    Pump();
    auto chars = Only({WM_CHAR, WM_SYSCHAR});
    SCOPED_TRACE(c.Down.back());
    if (c.Code == 0) {
      EXPECT_TRUE(chars.empty());
      continue;
    }
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].Message, c.Message);
    EXPECT_EQ(chars[0].WParam, c.Code);
  }
  // Alt makes the key messages system keys.
  SeenMessages.clear();
  HostInjectKey(w, VK_MENU, 1);
  HostInjectKey(w, VK_RETURN, 1);
  HostInjectKey(w, VK_RETURN, 0);
  HostInjectKey(w, VK_MENU, 0);
  Pump();
  auto keys = Only({WM_SYSKEYDOWN});
  // One for Alt itself and one for Return pressed while Alt is down.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].WParam, static_cast<WPARAM>(VK_RETURN));
  EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
}

TEST_F(HostWindowTest, TextArrivesAsShiftJisBytesLeadByteFirst) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  HostInjectText(w, "a\xE3\x81\x82");  // "a", HIRAGANA A
  Pump();
  auto chars = Only({WM_CHAR});
  // One message per byte, not per character: one for "a" and two for the kana.
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0].WParam, static_cast<WPARAM>('a'));
  EXPECT_EQ(chars[1].WParam, 0x82u);
  EXPECT_EQ(chars[2].WParam, 0xA0u);
}

TEST_F(HostWindowTest, MouseMessagesCarryClientPositionsAndCursorPosAddsTheOrigin) {
  HWND w = Make(10, 20, 64, 64);
  ASSERT_NE(w, nullptr);
  HostInjectMouseMove(w, 5, 7);
  HostInjectMouseButton(w, 0, 1, 6, 8);
  HostInjectMouseButton(w, 0, 0, 6, 8);
  Pump();
  auto mouse = Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].LParam, MAKELPARAM(5, 7));
  EXPECT_EQ(mouse[1].Message, WM_LBUTTONDOWN);
  EXPECT_EQ(mouse[1].WParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(mouse[2].Message, WM_LBUTTONUP);
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  // The origin plus the last button position, not the earlier move: 10 + 6 = 16 and 20 + 8 = 28.
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 28);
}

TEST_F(HostWindowTest, DropArrivesAsOneMessageWithShiftJisNames) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  const char* names[] = {"/tmp/a.txt", "/tmp/\xE6\x97\xA5\xE6\x9C\xAC.bmp"};  // 日本
  HostInjectDropFiles(w, names, 2);
  Pump();
  ASSERT_EQ(Only({WM_DROPFILES}).size(), 1u);
  ASSERT_EQ(DroppedNames.size(), 2u);
  EXPECT_EQ(DroppedNames[0], "/tmp/a.txt");
  // Each kanji shrinks from three UTF-8 bytes to two Shift-JIS bytes, while the ASCII parts stay
  // as they are.
  EXPECT_EQ(DroppedNames[1], "/tmp/\x93\xFA\x96\x7B.bmp");
}

TEST_F(HostWindowTest, CloseBoxGoesThroughSystemCommandToDestruction) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  HostInjectClose(w);
  Pump();
  auto seen = Only({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].WParam, SC_CLOSE);
  EXPECT_EQ(seen[1].Message, WM_CLOSE);
  EXPECT_EQ(seen[2].Message, WM_DESTROY);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(HostWindowTest, WindowOwnsItsRegion) {
  HWND w = Make(0, 0, 64, 64);
  ASSERT_NE(w, nullptr);
  HRGN shape = CreateRectRgn(0, 0, 10, 10);
  HRGN hole = CreateRectRgn(2, 2, 4, 4);
  // Cutting the hole leaves a shape that one rectangle can't describe, which is why COMPLEXREGION
  // is expected below.
  CombineRgn(shape, shape, hole, RGN_DIFF);
  DeleteObject(hole);
  // From here the window owns the shape, so the test must not delete it. The copy stays the test's
  // own and is deleted at the end.
  ASSERT_TRUE(SetWindowRgn(w, shape, TRUE));
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
  // With no buffer the call gives the number of rectangles; for a region that is gone it gives -1.
  EXPECT_EQ(HostGetRegionRects(copy, nullptr, 0), HostGetRegionRects(shape, nullptr, 0));
  HRGN replacement = CreateRectRgn(0, 0, 5, 5);
  SetWindowRgn(w, replacement, TRUE);
  EXPECT_EQ(HostGetRegionRects(shape, nullptr, 0), -1);  // the window let the old one go
  DestroyWindow(w);
  EXPECT_EQ(HostGetRegionRects(replacement, nullptr, 0), -1);
  DeleteObject(copy);
}

TEST(HostDesktopTest, DesktopDepthSizeAndCursorCount) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  SDL_DisplayMode mode;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  // Formats of four bytes count as 32 bits even when SDL reports 24 because one byte is unused.
  int expected = SDL_BYTESPERPIXEL(mode.format) == 4 ? 32 : SDL_BITSPERPIXEL(mode.format);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), expected);
  if (SDL_BYTESPERPIXEL(mode.format) == 4) {
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);  // SDL calls these "24 bits"
  }
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), mode.w);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), mode.h);

  // The count starts at 0 and the cursor shows while it is 0 or more. After -1 and -2, one TRUE
  // gives -1, still hidden, and the second brings it back.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  HCURSOR arrow = SetCursor(nullptr);  // no shape: hidden whatever the count
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  SetCursor(arrow);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE);
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
  WINNLSEnableIME(nullptr, FALSE);
  EXPECT_EQ(HostGetImeEnabled(), 0);
}

// Run by the test below in a process of its own.
TEST(HostFindWindowProbe, Child) {
  const char* className = std::getenv("ZK_FIND_WINDOW_CLASS");
  if (!className) GTEST_SKIP() << "only run as the probe of FindWindowSeesOtherProcesses";
  // Leaves at once with the answer as exit status, 0 for found and 3 for not found, so the test
  // framework's own result code doesn't replace it.
  std::_Exit(FindWindowA(className, nullptr) ? 0 : 3);
}

// Starts the probe; with `space` set it runs in that instance namespace
// instead of inheriting this process's.
int RunProbe(const std::string& className, const char* space = nullptr) {
  std::string filter = "--gtest_filter=HostFindWindowProbe.Child";
  std::string variable = "ZK_FIND_WINDOW_CLASS=" + className;
  std::string spaceVariable = std::string("ZK_INSTANCE_NAMESPACE=") + (space ? space : "");
  // Holds pointers only. The strings built above must stay alive and unchanged until the spawn.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    // Drops the inherited setting so the new one isn't a duplicate; 22 is the length of the name
    // with its equals sign.
    if (space && std::strncmp(*e, "ZK_INSTANCE_NAMESPACE=", 22) == 0) continue;
    env.push_back(*e);
  }
  if (space) env.push_back(const_cast<char*>(spaceVariable.c_str()));
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
  pid_t child;
  if (posix_spawn(&child, self, nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  // A probe that was killed gives -1, which can't be taken for either answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HostWindowTest, FindWindowSeesOtherProcesses) {
  // The class is registered but has no window yet, so registration alone must not be visible to
  // another process.
  EXPECT_EQ(RunProbe(className_), 3);
  HWND w = Make(0, 0, 16, 16);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), w);
  EXPECT_EQ(RunProbe(className_), 0);
  EXPECT_EQ(RunProbe(className_, "another-run"), 3);  // another namespace sees nothing
  DestroyWindow(w);
  EXPECT_EQ(RunProbe(className_), 3);  // gone with the window
}

// Mended fault: any process could hold the class's name and stop every
// start. A listener of another user on this user's name is not believed.
TEST_F(HostWindowTest, AnotherUsersListenerOnTheNameIsNoWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  int ready[2];
  int release[2];
  // One pipe tells the test that the child is listening, the other holds the child until the test
  // is done. O_CLOEXEC keeps the ends out of the spawned probe.
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t squatter = fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    // Binds this user's name, then listens as the user "nobody".
    close(ready[0]);
    // If the child kept its own copy of the write end, its last read would never see the end of
    // the pipe.
    close(release[1]);
    const std::string name = hostwin::ClassSocketName(hostwin::ClassKey(className_.c_str()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which makes this a Linux abstract name with no file.
    // Such names have no terminator, so the length below has to be exact.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(2);
    // The order matters: the name is bound under the first user, and listening comes after the
    // switch because Linux records the credentials a connecting peer sees at listen.
    if (setuid(65534) != 0 || listen(fd, 8) != 0) _exit(3);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) _exit(4);
    read(release[0], &byte, 1);  // until the test closes its end
    _exit(0);
  }
  // Without this, a child that fails early would leave the read below waiting forever; now it
  // returns 0.
  close(ready[1]);
  close(release[0]);
  char byte = 0;
  const bool squatting = read(ready[0], &byte, 1) == 1;
  // EXPECT rather than ASSERT, so that a failure still reaches the code that releases and reaps
  // the child.
  EXPECT_TRUE(squatting);
  if (squatting) {
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
    EXPECT_EQ(RunProbe(className_), 3);
  }
  // Closing this end lets the child's read return. It must come before waitpid, or both sides
  // would wait for each other.
  close(release[1]);
  close(ready[0]);
  int status = 0;
  waitpid(squatter, &status, 0);
  // Exit codes 2, 3 and 4 tell which step failed in the child: the bind, the switch of user or
  // listen, or the ready byte.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
