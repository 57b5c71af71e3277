// Window classes, windows, geometry, styles, titles and the cross-process
// class lookup of the user stand-in.
#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/HostCodePage.h"
#include "host/HostDirectDrawInternal.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

// The lambda runs on the first call only, and the language makes other threads wait for it. The
// object is never deleted, so code that runs late during exit can still use it.
HostState& State() {
  // Lives for the process; the cursor starts as the arrow.
  static HostState* state = [] {
    HostState* s = new HostState;
    // LoadCursorA runs while the static is still being set up, so it must not call State() itself:
    // entering the same initialisation again is undefined.
    s->Cursor = LoadCursorA(nullptr, IDC_ARROW);
    return s;
  }();
  return *state;
}

// Class names match without regard to case, so names are compared through this key. A null name
// gives an empty key, which RegisterClassExA refuses. The cast to unsigned char is needed because
// tolower is undefined for negative values, and bytes above 0x7F may be negative as char.
std::string ClassKey(const char* name) {
  std::string key = name ? name : "";
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

namespace {

// Window handles are ids spaced apart from the special values (-1, -3, 0, 1).
constexpr uintptr_t HandleBase = 0x10000;
constexpr uintptr_t HandleStep = 0x10;
// What FindWindowA returns for a window that lives in another process.
HWND const ForeignWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xF0F0));

// Gives 0 for whatever is not a handle. 0x10020 gives (0x10020 - 0x10000) / 0x10 = 2, while
// 0x10008 is off the step and gives 0. ForeignWindow lies below HandleBase, so it also gives 0 and
// the window calls treat it as unknown.
uintptr_t HandleId(HWND window) {
  uintptr_t value = reinterpret_cast<uintptr_t>(window);
  if (value < HandleBase || (value - HandleBase) % HandleStep != 0) return 0;
  return (value - HandleBase) / HandleStep;
}

HWND MakeHandle(uintptr_t id) { return reinterpret_cast<HWND>(HandleBase + id * HandleStep); }

// As with the other Locked functions, the caller holds State().Mutex. The pointer leads into
// Classes, so it must not be kept once the lock is released or a class is added or removed.
ClassRecord* FindClassLocked(const std::string& key) {
  for (ClassRecord& c : State().Classes) {
    if (ClassKey(c.Name.c_str()) == key) return &c;
  }
  return nullptr;
}

// A window with a parent but without WS_CHILD is only owned, and still counts as top-level.
bool IsTopLevel(const WindowRecord& w) {
  return (w.Style & WS_CHILD) == 0 && w.Parent != HWND_MESSAGE;
}

// ---- The class sockets: an abstract name per class with a live window ----
//
// A window search sees only the user's own desktop: the name holds the
// user id, and an answer counts only from a listener of the same user, so
// another user's process can neither hide a window nor fake one.

void FillClassAddress(const std::string& key, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string name = ClassSocketName(key);
  // One byte is kept for the leading NUL. A longer name is cut, and since the binding and the
  // searching side both come through here, they cut it alike and still meet.
  size_t room = sizeof address->sun_path - 1;
  if (name.size() > room) name.resize(room);
  std::memcpy(address->sun_path + 1, name.data(), name.size());  // leading NUL: abstract
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Counts the live windows of a class and binds its name for the first one. Each call needs one
// ReleaseClassSocketLocked with the same key; with two windows the count is 2 and there is still
// one socket.
void AcquireClassSocketLocked(const std::string& key) {
  auto& entry = State().ClassSockets[key];
  if (entry.first++ > 0) return;
  // Set before anything can fail: -1 says that this process does not hold the name. A leftover 0
  // would pass for a descriptor, and the release would close it.
  entry.second = -1;
  // The kernel keeps an abstract name for as long as a descriptor of the socket is open.
  // SOCK_CLOEXEC stops a program started from here from inheriting it and keeping the name taken.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address;
  socklen_t length;
  FillClassAddress(key, &address, &length);
  // Nobody is ever accepted: a search only needs its connection to be
  // taken, and the listener's credentials come with it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);  // another process holds the name: it is seen through theirs
    return;
  }
  entry.second = fd;
}

void ReleaseClassSocketLocked(const std::string& key) {
  auto found = State().ClassSockets.find(key);
  if (found == State().ClassSockets.end()) return;
  if (--found->second.first > 0) return;
  // Closing frees the name at once. An abstract name has no file behind it, so there is nothing to
  // unlink.
  if (found->second.second >= 0) close(found->second.second);
  State().ClassSockets.erase(found);
}

// True when a process of this user listens on the class's name. A full
// backlog or a listener of another user counts as no window.
bool ClassBoundElsewhere(const std::string& key) {
  // Non-blocking, so that connect fails at once on a full backlog instead of holding up the
  // search.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length;
  FillClassAddress(key, &address, &length);
  bool sameUser = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // Connecting alone proves only that somebody listens. The kernel fills in the peer's user id,
    // so the listener cannot choose it.
    sameUser = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
               size == sizeof peer && peer.uid == geteuid();
  }
  close(fd);
  return sameUser;
}

// Call it without State().Mutex held: a window procedure calls back into functions that take this
// mutex, and a std::mutex cannot be locked twice by one thread.
LRESULT CallProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

}  // namespace

// For user 1000 and key "main" the name is "zklib-window-class:1000:main"; with the namespace "t1"
// it is "zklib-window-class:1000[t1]:main". Processes find each other only when user, namespace
// and key all agree.
std::string ClassSocketName(const std::string& key) {
  std::string name = "zklib-window-class:" + std::to_string(geteuid());
  // Tests give each process tree its own namespace, so a game the user is
  // running (or another test run) is never seen as a first start.
  if (const char* space = getenv("ZK_INSTANCE_NAMESPACE"); space && *space) {
    name += std::string("[") + space + "]";
  }
  return name + ":" + key;
}

// Brings the SDL window in line with the record. Other threads change the record and land in the
// SdlDirty branch; the SDL calls are then made when SyncDeferredSdlLocked runs on the video
// thread.
void SyncSdlLocked(WindowRecord& w) {
  if (!w.Sdl) return;
  if (!OnVideoThread()) {
    w.SdlDirty = true;
    return;
  }
  w.SdlDirty = false;
  SDL_SetWindowBordered(w.Sdl, (w.Style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w.Sdl, (w.Style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(w.Sdl, (w.ExStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  // Only our own changes go to SDL: a window manager's placement stays.
  const RECT& r = w.Rect;
  // SdlRect is what was last sent, not where the window is now. If only the width goes from 640 to
  // 800, the position is not sent again, so a window the user has dragged does not jump back.
  const RECT& last = w.SdlRect;
  if (r.left != last.left || r.top != last.top) SDL_SetWindowPosition(w.Sdl, r.left, r.top);
  if (r.right - r.left != last.right - last.left || r.bottom - r.top != last.bottom - last.top) {
    // SDL wants sizes of at least 1, while a record may be 0 wide or high.
    SDL_SetWindowSize(w.Sdl, std::max(1, static_cast<int>(r.right - r.left)),
                      std::max(1, static_cast<int>(r.bottom - r.top)));
  }
  w.SdlRect = r;
  // The record keeps the title in code page 932; SDL takes and returns UTF-8, so the comparison is
  // made after the conversion.
  std::string title = ToUtf8(w.Title.c_str());
  if (title != SDL_GetWindowTitle(w.Sdl)) SDL_SetWindowTitle(w.Sdl, title.c_str());
  bool shown = (SDL_GetWindowFlags(w.Sdl) & SDL_WINDOW_SHOWN) != 0;
  // Showing comes last, so the window appears with its borders, place and title already set.
  // Destroying overrules Visible: a window on its way out is hidden and not shown again.
  if (w.Visible && !shown && !w.Destroying) SDL_ShowWindow(w.Sdl);
  if ((!w.Visible || w.Destroying) && shown) SDL_HideWindow(w.Sdl);
}

// Meant for the video thread. On another thread SyncSdlLocked would only set SdlDirty again and
// the work would stay pending.
void SyncDeferredSdlLocked() {
  for (auto& entry : State().Windows) {
    if (entry.second->SdlDirty) SyncSdlLocked(*entry.second);
  }
  if (State().CursorDirty) ApplyCursorLocked();
}

// The pointer is good only while the lock is held. After a message or any other unlocked stretch
// the record may be gone, so callers keep the handle and look it up again.
WindowRecord* FindWindowLocked(HWND window) {
  uintptr_t id = HandleId(window);
  if (id == 0) return nullptr;
  auto found = State().Windows.find(id);
  return found == State().Windows.end() ? nullptr : found->second.get();
}

// 0 is SDL's value for no window. Windows being destroyed are passed over, so a late SDL event
// finds no target.
WindowRecord* FindWindowBySdlIdLocked(uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& entry : State().Windows) {
    if (entry.second->SdlId == id && !entry.second->Destroying) return entry.second.get();
  }
  return nullptr;
}

// On the window's own thread the procedure runs at once and its result comes back. For a window of
// another thread the message is posted and 0 returned without waiting, so lParam must not then
// point to anything that dies with the caller.
LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return 0;
    if (w->Thread != GetCurrentThreadId()) {
      MSG posted{window, message, wParam, lParam, MessageTime(), {0, 0}};
      PostLocked(w->Thread, posted);
      return 0;
    }
    // The procedure is copied under the lock and called after it. Reading it anew for each message
    // lets a change through SetWindowLongPtrA take effect with the next one.
    proc = w->Proc;
  }
  return CallProc(proc, window, message, wParam, lParam);
}

std::string ToUtf8(const char* cp932) { return Cp932ToUtf8(cp932 ? cp932 : ""); }
std::string ToCp932(const char* utf8) { return Utf8ToCp932(utf8 ? utf8 : ""); }

}  // namespace hostwin

using namespace hostwin;

// ---- Classes ----

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  std::lock_guard<std::mutex> hold(State().Mutex);
  std::string key = ClassKey(windowClass->lpszClassName);
  // A name already registered is refused even when it differs only in case; the first registration
  // stays as it was.
  if (key.empty() || FindClassLocked(key)) return 0;
  ClassRecord c;
  c.Name = windowClass->lpszClassName;
  c.Style = windowClass->style;
  c.Proc = windowClass->lpfnWndProc;
  c.Instance = windowClass->hInstance;
  c.Icon = windowClass->hIcon;
  c.Cursor = windowClass->hCursor;
  c.Background = windowClass->hbrBackground;
  State().Classes.push_back(c);
  // The first class gives 0xC001, so success is told apart from the 0 of a failure.
  return static_cast<ATOM>(0xC000 + State().Classes.size());
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass) return 0;
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = windowClass->style;
  ex.lpfnWndProc = windowClass->lpfnWndProc;
  ex.hInstance = windowClass->hInstance;
  ex.hIcon = windowClass->hIcon;
  ex.hCursor = windowClass->hCursor;
  ex.hbrBackground = windowClass->hbrBackground;
  ex.lpszMenuName = windowClass->lpszMenuName;
  ex.lpszClassName = windowClass->lpszClassName;
  return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  std::string key = ClassKey(className);
  // A window counts until its record is erased, so a class cannot be unregistered from within its
  // window's WM_DESTROY or WM_NCDESTROY handler.
  for (auto& entry : State().Windows) {
    if (ClassKey(entry.second->ClassName.c_str()) == key) return FALSE;  // still in use
  }
  auto& classes = State().Classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (ClassKey(it->Name.c_str()) == key) {
      classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Windows ----

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* createParam) {
  HWND handle = nullptr;
  std::string key = ClassKey(className);
  bool wantSdl = false;
  {
    // The record is entered first and the lock then dropped, because the steps that follow,
    // GetWindowRect among them, take the lock themselves.
    std::lock_guard<std::mutex> hold(State().Mutex);
    ClassRecord* c = FindClassLocked(key);
    if (!c) return nullptr;
    auto w = std::make_unique<WindowRecord>();
    uintptr_t id = State().NextWindowId++;
    handle = MakeHandle(id);
    w->Handle = handle;
    w->ClassName = c->Name;
    w->Proc = c->Proc;
    w->Thread = GetCurrentThreadId();
    w->Parent = parent;
    // The default in x decides for y as well, and the default in width for height: a width of
    // CW_USEDEFAULT gives 640 by 480 whatever height was passed.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    w->Rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // The window is not visible yet. ShowWindow sets the style bit together with Visible, and the
    // untouched style parameter remembers whether to call it at the end.
    w->Style = style & ~WS_VISIBLE;
    w->ExStyle = exStyle;
    w->Title = title ? title : "";
    // For a child window this parameter carries the child's id, not a menu.
    w->Menu = (style & WS_CHILD) ? nullptr : menu;
    w->Instance = instance;
    w->Icon = c->Icon;
    w->Cursor = c->Cursor;
    wantSdl = IsTopLevel(*w);
    State().Windows[id] = std::move(w);
  }
  // Only top-level windows of the video thread are shown through SDL.
  if (wantSdl && EnsureVideo() && OnVideoThread()) {
    RECT r;
    GetWindowRect(handle, &r);
    std::string utf8 = ToUtf8(title);
    const int sdlWidth = std::max(1, static_cast<int>(r.right - r.left));
    const int sdlHeight = std::max(1, static_cast<int>(r.bottom - r.top));
    const Uint32 rendererFlags = HostPresenterWindowFlags();
    SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), r.left, r.top, sdlWidth, sdlHeight, SDL_WINDOW_HIDDEN | rendererFlags);
    // Without a working GL the presenter falls back to SDL's software renderer.
    if (!sdl && rendererFlags != 0) sdl = SDL_CreateWindow(utf8.c_str(), r.left, r.top, sdlWidth, sdlHeight, SDL_WINDOW_HIDDEN);
    if (!sdl) {
      std::lock_guard<std::mutex> hold(State().Mutex);
      // The record is simply erased: WM_CREATE has not been sent and the class socket not yet
      // taken, so DestroyWindow would undo things that never happened.
      State().Windows.erase(HandleId(handle));
      return nullptr;
    }
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(handle);
    w->Sdl = sdl;
    w->SdlId = SDL_GetWindowID(sdl);
    // SDL has just created the window with this rectangle, so noting it as sent keeps the sync
    // below from placing and sizing it again.
    w->SdlRect = w->Rect;
    SyncSdlLocked(*w);
    NoteSdlWindow(1);
  }
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    // Taken only after the last return that skips DestroyWindow, so that each count taken here has
    // its release there.
    AcquireClassSocketLocked(key);
  }
  // The position and size passed on already have CW_USEDEFAULT replaced. The structure lives on
  // this stack, which is enough because the window belongs to this thread and DeliverMessage calls
  // its procedure directly.
  CREATESTRUCTA create{};
  create.lpCreateParams = createParam;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<LONG>(style);
  create.lpszName = title;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  // A procedure that answers -1 refuses the window. It still gets WM_DESTROY and WM_NCDESTROY,
  // since DestroyWindow does the cleaning up.
  if (DeliverMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  RECT r;
  if (!GetWindowRect(handle, &r)) return nullptr;  // destroyed while being created
  DeliverMessage(handle, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  DeliverMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  // The handlers of the move, size and show messages may have destroyed the window, so the handle
  // is checked once more.
  return IsWindow(handle) ? handle : nullptr;
}

// Works in two locked parts with the messages sent between them. The first marks the window, so a
// nested call from a handler returns FALSE; the second takes the record out. Only the thread that
// created the window may destroy it.
BOOL DestroyWindow(HWND window) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w || w->Destroying || w->Thread != GetCurrentThreadId()) return FALSE;
    w->Destroying = true;
    SyncSdlLocked(*w);
    // The handles are collected first because destroying a child erases entries from the map this
    // loop walks. Owned windows are among them, not just those with WS_CHILD.
    for (auto& entry : State().Windows) {
      if (entry.second->Parent == window) children.push_back(entry.second->Handle);
    }
  }
  // The order handlers see: WM_DESTROY while the children still exist, then the children's own
  // destruction, then WM_NCDESTROY as the window's last message.
  DeliverMessage(window, WM_DESTROY, 0, 0);
  for (HWND child : children) DestroyWindow(child);
  DeliverMessage(window, WM_NCDESTROY, 0, 0);
  SDL_Window* sdl = nullptr;
  HRGN region = nullptr;
  std::vector<HDROP> drops;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return TRUE;
    sdl = w->Sdl;
    region = w->Region;
    std::string key = ClassKey(w->ClassName.c_str());
    // Messages still waiting for the window are dropped from all queues. A WM_DROPFILES carries a
    // drop object that its receiver would have freed, so these are gathered and freed once the
    // lock is released.
    for (auto& entry : State().Queues) {
      auto& posted = entry.second.Posted;
      for (auto it = posted.begin(); it != posted.end();) {
        if (it->hwnd == window) {
          if (it->message == WM_DROPFILES) drops.push_back(reinterpret_cast<HDROP>(it->wParam));
          it = posted.erase(it);
        } else {
          ++it;
        }
      }
    }
    HostState& s = State();
    if (s.ActiveWindow == window) s.ActiveWindow = nullptr;
    if (s.ForegroundWindow == window) s.ForegroundWindow = nullptr;
    if (s.MouseWindow == window) s.MouseWindow = nullptr;
    // This frees the record, which is why the SDL window, the region and the class key were copied
    // out before.
    s.Windows.erase(HandleId(window));
    ReleaseClassSocketLocked(key);
  }
  for (HDROP drop : drops) FreeDropObject(drop);
  if (region) DeleteRegionObject(region);
  if (sdl) {
    // The presenter is told while the SDL window still exists; after SDL_DestroyWindow the pointer
    // is dead.
    HostPresenterForgetWindow(sdl);
    SDL_DestroyWindow(sdl);
    NoteSdlWindow(-1);
  }
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return FindWindowLocked(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  return w && w->Visible ? TRUE : FALSE;
}

// A message-only window reports no parent, so HWND_MESSAGE does not reach callers as if it were a
// window.
HWND GetParent(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  return w && w->Parent != HWND_MESSAGE ? w->Parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  // Filled in with this process's id even for an unknown handle; only the returned thread id of 0
  // tells that the window was not found.
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w ? w->Thread : 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProc(proc, window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_IME_SETCONTEXT: {
      // The input method's windows the application lets it show.
      std::lock_guard<std::mutex> hold(State().Mutex);
      State().Input.Ime.UiFlags = lParam;
      return 0;
    }
    case WM_CLOSE:
      // A window that wants to ask before closing, or to stay, must handle WM_CLOSE itself and not
      // pass it on.
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR: {
      HCURSOR cursor = nullptr;
      {
        std::lock_guard<std::mutex> hold(State().Mutex);
        WindowRecord* w = FindWindowLocked(window);
        if (w) cursor = w->Cursor;
      }
      // Called after the lock is released, with the cursor copied out, as is done for window
      // procedures.
      if (cursor) SetCursor(cursor);
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command for itself, so they are masked off: 0xF063
      // still counts as SC_CLOSE, 0xF060.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Sent as WM_CLOSE instead of destroying directly, so the window's own handler can still
          // refuse.
          DeliverMessage(window, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          return 0;
        default:
          return 0;
      }
    case WM_SIZING:
    case WM_MOVING:
      return TRUE;
    default:
      return 0;
  }
}

// Changes the record under the lock and only notes which messages are due; they go out after it.
// The result is whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command) {
  bool wasVisible = false;
  bool activate = false;
  HWND previousActive = nullptr;
  bool appActivates = false;
  UINT sizeKind = 0;
  bool sendSize = false;
  RECT rect{};
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return FALSE;
    wasVisible = w->Visible;
    rect = w->Rect;
    switch (command) {
      case SW_HIDE:
        // Hiding ends here: no message is sent, and the active window stays the one it was.
        w->Visible = false;
        w->Style &= ~WS_VISIBLE;
        SyncSdlLocked(*w);
        return wasVisible ? TRUE : FALSE;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        if (w->Sdl && OnVideoThread()) SDL_MinimizeWindow(w->Sdl);
        // The stored rectangle does not change, so the WM_SIZE below carries the present size
        // along with the new kind.
        sendSize = true;
        sizeKind = SIZE_MINIMIZED;
        break;
      case SW_MAXIMIZE:
        sendSize = true;
        sizeKind = SIZE_MAXIMIZED;
        break;
      default:
        break;
    }
    // Every command but SW_HIDE gets here, so even minimising a hidden window makes it visible.
    // Invalid is set so that the next UpdateWindow paints it.
    if (!w->Visible) {
      w->Visible = true;
      w->Style |= WS_VISIBLE;
      w->Invalid = true;
      SyncSdlLocked(*w);
    }
    if (command == SW_RESTORE && w->Sdl && OnVideoThread()) SDL_RestoreWindow(w->Sdl);
    // The first show of a top-level window activates it, as the desktop does.
    if (!w->ShownOnce && IsTopLevel(*w) && command != SW_SHOWNOACTIVATE &&
        command != SW_MINIMIZE && command != SW_SHOWMINIMIZED) {
      HostState& s = State();
      if (s.ActiveWindow != window) {
        activate = true;
        previousActive = s.ActiveWindow;
        // WM_ACTIVATEAPP is due only when no window was active before. Going from one window to
        // another stays within the application.
        appActivates = s.ActiveWindow == nullptr;
        s.ActiveWindow = window;
        s.ForegroundWindow = window;
      }
    }
    // Set even when the window was not activated: after a first show with SW_SHOWNOACTIVATE, a
    // later SW_SHOW does not activate it from here either.
    w->ShownOnce = true;
  }
  if (activate) {
    // The old window hears of its loss before the new one hears of its gain. The state already
    // names the new window by then, so handlers that ask see the final answer.
    if (previousActive) DeliverMessage(previousActive, WM_ACTIVATE, WA_INACTIVE, 0);
    if (appActivates) DeliverMessage(window, WM_ACTIVATEAPP, TRUE, 0);
    DeliverMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
  }
  if (sendSize) {
    DeliverMessage(window, WM_SIZE, sizeKind,
                   MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  bool paint = false;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return FALSE;
    // A hidden window is not painted. Its Invalid flag stays set and counts once the window is
    // shown.
    paint = w->Invalid && w->Visible;
  }
  if (paint) DeliverMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

// Looks through this process's windows first, then asks other processes through the class socket.
// A null class name or title matches any window.
HWND FindWindowA(const char* className, const char* title) {
  std::string key = ClassKey(className);
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    for (auto& entry : State().Windows) {
      const WindowRecord& w = *entry.second;
      if (w.Destroying) continue;
      if (className && ClassKey(w.ClassName.c_str()) != key) continue;
      if (title && w.Title != title) continue;
      return w.Handle;
    }
    // The socket name holds only the class, so a search by title cannot be answered for another
    // process.
    if (!className || title) return nullptr;
    auto own = State().ClassSockets.find(key);
    // This process holds the name itself, so no other can. Connecting would reach our own listener
    // and report a window of ours that is being destroyed as a foreign one.
    if (own != State().ClassSockets.end() && own->second.second >= 0) return nullptr;
  }
  // Asked without the lock, since it only makes system calls. ForeignWindow merely says that such
  // a window exists: it cannot be used to reach it.
  return ClassBoundElsewhere(key) ? ForeignWindow : nullptr;
}

// ---- Window longs ----

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->Proc);
    case GWL_STYLE:
      // Going through LONG keeps the sign, so a style with its top bit set comes back as a
      // negative number, the same as from GetWindowLongA.
      return static_cast<LONG_PTR>(static_cast<LONG>(w->Style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->ExStyle));
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->Instance);
    case GWL_USERDATA:
      return w->UserData;
    default:
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->Proc);
      // The old procedure is returned so that the new one can pass messages on to it through
      // CallWindowProcA.
      w->Proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_STYLE:
      // Visibility changes only through ShowWindow.
      previous = static_cast<LONG>(w->Style);
      w->Style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->Visible ? WS_VISIBLE : 0);
      SyncSdlLocked(*w);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(w->ExStyle);
      w->ExStyle = static_cast<DWORD>(value);
      SyncSdlLocked(*w);
      break;
    case GWL_USERDATA:
      previous = w->UserData;
      w->UserData = value;
      break;
    default:
      break;
  }
  return previous;
}

// The result is cut to a LONG. On a 64-bit build pointers such as the procedure or the instance
// need GetWindowLongPtrA.
LONG GetWindowLongA(HWND window, int index) {
  return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

// Changes the class, for windows created later, and this window's own copy. Other windows of the
// class keep the icon and cursor they copied when they were created.
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return 0;
  ClassRecord* c = FindClassLocked(ClassKey(w->ClassName.c_str()));
  if (!c) return 0;
  ULONG_PTR previous = 0;
  if (index == GCL_HICON) {
    previous = reinterpret_cast<ULONG_PTR>(c->Icon);
    c->Icon = reinterpret_cast<HICON>(value);
    w->Icon = c->Icon;
  } else if (index == GCL_HCURSOR) {
    previous = reinterpret_cast<ULONG_PTR>(c->Cursor);
    c->Cursor = reinterpret_cast<HCURSOR>(value);
    w->Cursor = c->Cursor;
  }
  return previous;
}

DWORD SetClassLongA(HWND window, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrA(window, index, value));
}

// Reads the window's copy, not the class, so a change made through another window of the same
// class does not show here.
ULONG_PTR GetClassLongPtrA(HWND window, int index) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return 0;
  if (index == GCL_HICON) return reinterpret_cast<ULONG_PTR>(w->Icon);
  if (index == GCL_HCURSOR) return reinterpret_cast<ULONG_PTR>(w->Cursor);
  return 0;
}

// ---- Titles ----

BOOL SetWindowTextA(HWND window, const char* text) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  w->Title = text ? text : "";
  SyncSdlLocked(*w);
  return TRUE;
}

int GetWindowTextA(HWND window, char* buffer, int size) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!w) return 0;
  // size includes the terminator: a title of 10 bytes with size 5 gives 4 bytes and a NUL, and
  // returns 4.
  size_t n = std::min(w->Title.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, w->Title.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// ---- Geometry ----

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

BOOL GetWindowRect(HWND window, RECT* rect) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w || !rect) return FALSE;
  *rect = w->Rect;
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w || !rect) return FALSE;
  *rect = {0, 0, w->Rect.right - w->Rect.left, w->Rect.bottom - w->Rect.top};
  return TRUE;
}

// With no frame the offset is just the window's corner: at (100, 50) the client point (10, 20)
// becomes (110, 70). ScreenToClient takes the same offset off again.
BOOL ClientToScreen(HWND window, POINT* point) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w || !point) return FALSE;
  point->x += w->Rect.left;
  point->y += w->Rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w || !point) return FALSE;
  point->x -= w->Rect.left;
  point->y -= w->Rect.top;
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  bool moved = false;
  bool sized = false;
  RECT rect{};
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = FindWindowLocked(window);
    if (!w) return FALSE;
    RECT r = w->Rect;
    if (!(flags & SWP_NOMOVE)) {
      LONG wide = r.right - r.left, high = r.bottom - r.top;
      // Compared with the old rectangle, so that WM_MOVE and WM_SIZE go out only for a real
      // change.
      moved = r.left != x || r.top != y;
      // Moving keeps the size. {0, 0, 640, 480} moved to (10, 20) becomes {10, 20, 650, 500}; a
      // new size of 800 by 600 then makes it {10, 20, 810, 620}.
      r = {x, y, x + wide, y + high};
    }
    if (!(flags & SWP_NOSIZE)) {
      width = std::max(width, 0);
      height = std::max(height, 0);
      sized = r.right - r.left != width || r.bottom - r.top != height;
      r.right = r.left + width;
      r.bottom = r.top + height;
    }
    w->Rect = r;
    rect = r;
    // Only the topmost state is kept of the stacking order; any other insertAfter changes nothing.
    if (!(flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->ExStyle &= ~WS_EX_TOPMOST;
    }
    // A plain move does not ask for a repaint, as the contents stay the same.
    if (sized && !(flags & SWP_NOREDRAW)) w->Invalid = true;
    SyncSdlLocked(*w);
  }
  // ShowWindow takes the lock itself, so it must come after the block. The new rectangle has been
  // stored by then, and the window appears in its new place.
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (moved) DeliverMessage(window, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
  if (sized) {
    DeliverMessage(window, WM_SIZE, SIZE_RESTORED,
                   MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  // The null insertAfter has no effect because of SWP_NOZORDER.
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

// Null for a window that has no SDL window. The pointer still belongs to the window and is dead
// after DestroyWindow, so it should be fetched again rather than stored.
SDL_Window* HostGetSdlWindow(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  return w ? w->Sdl : nullptr;
}
