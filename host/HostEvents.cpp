// SDL's events turned into the window messages of the user stand-in.
#include <SDL.h>

#include <cstring>

#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

struct KeyPair {
  SDL_Scancode Scancode;
  int VirtualKey;
  bool Extended;  // right-hand modifiers and the keys beside the main block
};

const KeyPair KeyTable[] = {
    {SDL_SCANCODE_A, 'A', false}, {SDL_SCANCODE_B, 'B', false}, {SDL_SCANCODE_C, 'C', false},
    {SDL_SCANCODE_D, 'D', false}, {SDL_SCANCODE_E, 'E', false}, {SDL_SCANCODE_F, 'F', false},
    {SDL_SCANCODE_G, 'G', false}, {SDL_SCANCODE_H, 'H', false}, {SDL_SCANCODE_I, 'I', false},
    {SDL_SCANCODE_J, 'J', false}, {SDL_SCANCODE_K, 'K', false}, {SDL_SCANCODE_L, 'L', false},
    {SDL_SCANCODE_M, 'M', false}, {SDL_SCANCODE_N, 'N', false}, {SDL_SCANCODE_O, 'O', false},
    {SDL_SCANCODE_P, 'P', false}, {SDL_SCANCODE_Q, 'Q', false}, {SDL_SCANCODE_R, 'R', false},
    {SDL_SCANCODE_S, 'S', false}, {SDL_SCANCODE_T, 'T', false}, {SDL_SCANCODE_U, 'U', false},
    {SDL_SCANCODE_V, 'V', false}, {SDL_SCANCODE_W, 'W', false}, {SDL_SCANCODE_X, 'X', false},
    {SDL_SCANCODE_Y, 'Y', false}, {SDL_SCANCODE_Z, 'Z', false},
    {SDL_SCANCODE_1, '1', false}, {SDL_SCANCODE_2, '2', false}, {SDL_SCANCODE_3, '3', false},
    {SDL_SCANCODE_4, '4', false}, {SDL_SCANCODE_5, '5', false}, {SDL_SCANCODE_6, '6', false},
    {SDL_SCANCODE_7, '7', false}, {SDL_SCANCODE_8, '8', false}, {SDL_SCANCODE_9, '9', false},
    {SDL_SCANCODE_0, '0', false},
    {SDL_SCANCODE_RETURN, VK_RETURN, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false}, {SDL_SCANCODE_TAB, VK_TAB, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, false}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
    {SDL_SCANCODE_F1, VK_F1, false}, {SDL_SCANCODE_F2, VK_F2, false},
    {SDL_SCANCODE_F3, VK_F3, false}, {SDL_SCANCODE_F4, VK_F4, false},
    {SDL_SCANCODE_F5, VK_F5, false}, {SDL_SCANCODE_F6, VK_F6, false},
    {SDL_SCANCODE_F7, VK_F7, false}, {SDL_SCANCODE_F8, VK_F8, false},
    {SDL_SCANCODE_F9, VK_F9, false}, {SDL_SCANCODE_F10, VK_F10, false},
    {SDL_SCANCODE_F11, VK_F11, false}, {SDL_SCANCODE_F12, VK_F12, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false}, {SDL_SCANCODE_INSERT, VK_INSERT, true},
    {SDL_SCANCODE_HOME, VK_HOME, true}, {SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, true}, {SDL_SCANCODE_END, VK_END, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true}, {SDL_SCANCODE_RIGHT, VK_RIGHT, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, true}, {SDL_SCANCODE_DOWN, VK_DOWN, true},
    {SDL_SCANCODE_UP, VK_UP, true}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true}, {SDL_SCANCODE_KP_1, VK_NUMPAD1, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, false}, {SDL_SCANCODE_KP_3, VK_NUMPAD3, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, false}, {SDL_SCANCODE_KP_5, VK_NUMPAD5, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, false}, {SDL_SCANCODE_KP_7, VK_NUMPAD7, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, false}, {SDL_SCANCODE_KP_9, VK_NUMPAD9, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, false}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true}, {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, false},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, false}, {SDL_SCANCODE_LANG1, VK_KANA, false},
    {SDL_SCANCODE_LANG2, VK_KANJI, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, false},
    {SDL_SCANCODE_LALT, VK_MENU, false}, {SDL_SCANCODE_LGUI, VK_LWIN, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, true}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, true},
    {SDL_SCANCODE_RALT, VK_MENU, true}, {SDL_SCANCODE_RGUI, VK_RWIN, true},
};

const KeyPair* FindScancode(int scancode) {
  for (const KeyPair& k : KeyTable) {
    if (k.Scancode == scancode) return &k;
  }
  return nullptr;
}

WindowRecord* TargetLocked(uint32_t sdlWindowId, HWND fallback) {
  if (WindowRecord* w = FindWindowBySdlIdLocked(sdlWindowId)) return w;
  if (WindowRecord* w = FindWindowLocked(fallback)) return w;
  return FindWindowLocked(State().ActiveWindow);
}

void PostToLocked(WindowRecord* w, UINT message, WPARAM wParam, LPARAM lParam) {
  HostState& s = State();
  POINT pt{0, 0};
  if (WindowRecord* m = FindWindowLocked(s.MouseWindow)) {
    pt = {m->Rect.left + s.MouseX, m->Rect.top + s.MouseY};
  }
  PostLocked(w->Thread, {w->Handle, message, wParam, lParam, MessageTime(), pt});
}

WPARAM MouseKeyFlagsLocked() {
  const BYTE* keys = State().AsyncKeys;
  WPARAM flags = 0;
  if (keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

void NoteMouseLocked(WindowRecord* w, int x, int y) {
  State().MouseWindow = w->Handle;
  State().MouseX = x;
  State().MouseY = y;
}

void TranslateKey(const SDL_KeyboardEvent& key, HWND fallback) {
  const KeyPair* pair = FindScancode(key.keysym.scancode);
  if (!pair) return;
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = TargetLocked(key.windowID, fallback);
  if (!w) return;
  bool down = key.type == SDL_KEYDOWN;
  bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  int vk = pair->VirtualKey;
  SetAsyncKeyLocked(vk, down);
  if (vk == VK_SHIFT) SetAsyncKeyLocked(pair->Extended ? VK_RSHIFT : VK_LSHIFT, down);
  if (vk == VK_CONTROL) SetAsyncKeyLocked(pair->Extended ? VK_RCONTROL : VK_LCONTROL, down);
  if (vk == VK_MENU) SetAsyncKeyLocked(pair->Extended ? VK_RMENU : VK_LMENU, down);
  // Keys pressed with Alt, Alt itself and F10 are system keys.
  bool system = alt || vk == VK_MENU || vk == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  uint32_t bits = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0xFF) << 16);
  if (pair->Extended) bits |= 1u << 24;
  if (alt) bits |= 1u << 29;
  if (!down || key.repeat) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  PostToLocked(w, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<int32_t>(bits)));
}

void TranslateText(const SDL_TextInputEvent& text, HWND fallback) {
  std::string bytes = ToCp932(text.text);
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = TargetLocked(text.windowID, fallback);
  if (!w) return;
  // A two-byte character arrives as two WM_CHARs, lead byte first.
  for (unsigned char c : bytes) PostToLocked(w, WM_CHAR, c, 1);
}

void TranslateMouse(const SDL_Event& e, HWND fallback) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (e.type == SDL_MOUSEMOTION) {
    WindowRecord* w = TargetLocked(e.motion.windowID, fallback);
    if (!w) return;
    NoteMouseLocked(w, e.motion.x, e.motion.y);
    PostToLocked(w, WM_MOUSEMOVE, MouseKeyFlagsLocked(), MAKELPARAM(e.motion.x, e.motion.y));
    return;
  }
  if (e.type == SDL_MOUSEWHEEL) {
    WindowRecord* w = TargetLocked(e.wheel.windowID, fallback);
    if (!w) return;
    POINT pt{w->Rect.left + State().MouseX, w->Rect.top + State().MouseY};
    int delta = e.wheel.y * WHEEL_DELTA;
    PostToLocked(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlagsLocked(), delta), MAKELPARAM(pt.x, pt.y));
    return;
  }
  const SDL_MouseButtonEvent& b = e.button;
  WindowRecord* w = TargetLocked(b.windowID, fallback);
  if (!w) return;
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  UINT message = 0;
  int vk = 0;
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      vk = VK_LBUTTON;
      break;
    case SDL_BUTTON_RIGHT:
      message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      vk = VK_RBUTTON;
      break;
    case SDL_BUTTON_MIDDLE:
      message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      vk = VK_MBUTTON;
      break;
    default:
      return;
  }
  NoteMouseLocked(w, b.x, b.y);
  SetAsyncKeyLocked(vk, down);
  State().MessageKeys[vk] = down ? 0x80 : 0;
  PostToLocked(w, message, MouseKeyFlagsLocked(), MAKELPARAM(b.x, b.y));
}

// Names of one drop, collected until SDL says the drop is complete.
struct PendingDrop {
  HWND Window = nullptr;
  std::vector<std::string> Names;
};
PendingDrop Drop;
std::mutex DropMutex;  // taken before the state's mutex, never after it

// The caller holds DropMutex.
void FlushDrop() {
  if (Drop.Names.empty()) {
    Drop.Window = nullptr;
    return;
  }
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(Drop.Window);
  if (!w) w = FindWindowLocked(State().ActiveWindow);
  if (w) {
    HDROP drop = MakeDropObject(Drop.Names, {State().MouseX, State().MouseY});
    PostToLocked(w, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  }
  Drop = PendingDrop();
}

void TranslateDrop(const SDL_DropEvent& d, HWND fallback) {
  std::lock_guard<std::mutex> holdDrop(DropMutex);
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    if (WindowRecord* w = TargetLocked(d.windowID, fallback)) Drop.Window = w->Handle;
  }
  if (d.type == SDL_DROPFILE && d.file) Drop.Names.push_back(ToCp932(d.file));
  if (d.file) SDL_free(d.file);
  if (d.type == SDL_DROPCOMPLETE) FlushDrop();
}

void TranslateWindowEvent(const SDL_WindowEvent& e, HWND fallback) {
  HWND handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = TargetLocked(e.windowID, fallback);
    if (!w) return;
    handle = w->Handle;
    RECT& r = w->Rect;
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE:
        PostToLocked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      case SDL_WINDOWEVENT_MOVED:
        // Our own moves come back from SDL: only a move by the user is news.
        if (r.left == e.data1 && r.top == e.data2) return;
        r = {e.data1, e.data2, e.data1 + (r.right - r.left), e.data2 + (r.bottom - r.top)};
        w->SdlRect = r;
        PostToLocked(w, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
        return;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (r.right - r.left == e.data1 && r.bottom - r.top == e.data2) return;
        r.right = r.left + e.data1;
        r.bottom = r.top + e.data2;
        w->SdlRect = r;
        w->Invalid = true;
        PostToLocked(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
        return;
      case SDL_WINDOWEVENT_MINIMIZED:
        PostToLocked(w, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
        return;
      case SDL_WINDOWEVENT_MAXIMIZED:
        PostToLocked(w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
        return;
      case SDL_WINDOWEVENT_RESTORED:
        PostToLocked(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
        return;
      case SDL_WINDOWEVENT_EXPOSED:
        w->Invalid = true;
        return;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        break;
      default:
        return;
    }
  }
  PostActivation(handle, e.event == SDL_WINDOWEVENT_FOCUS_GAINED);
}

}  // namespace

int ScancodeForVirtualKey(int virtualKey) {
  for (const KeyPair& k : KeyTable) {
    if (k.VirtualKey == virtualKey) return k.Scancode;
  }
  // The side-specific modifiers name their own keys.
  switch (virtualKey) {
    case VK_LSHIFT:
      return SDL_SCANCODE_LSHIFT;
    case VK_RSHIFT:
      return SDL_SCANCODE_RSHIFT;
    case VK_LCONTROL:
      return SDL_SCANCODE_LCTRL;
    case VK_RCONTROL:
      return SDL_SCANCODE_RCTRL;
    case VK_LMENU:
      return SDL_SCANCODE_LALT;
    case VK_RMENU:
      return SDL_SCANCODE_RALT;
    default:
      return 0;
  }
}

void TranslateSdlEvent(const SDL_Event& e, HWND fallback) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(e.key, fallback);
      break;
    case SDL_TEXTINPUT:
      TranslateText(e.text, fallback);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      TranslateMouse(e, fallback);
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      TranslateDrop(e.drop, fallback);
      break;
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(e.window, fallback);
      break;
    default:
      break;  // SDL_QUIT and the rest: the window messages say it all
  }
}

void PumpSdlEvents() {
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    SyncDeferredSdlLocked();
    // A Ctrl+C or SIGTERM reaches each window as its close box would.
    if (TakeSignalledClose()) {
      for (auto& entry : State().Windows) {
        if (entry.second->Sdl) PostToLocked(entry.second.get(), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    }
  }
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) TranslateSdlEvent(e, nullptr);
}

}  // namespace hostwin
