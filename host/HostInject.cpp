// The injection interface: SDL events pushed for the window's thread to
// translate.
#include "host/HostInject.h"

#include <SDL.h>

#include <cstring>

#include "host/HostWindowInternal.h"

namespace {

std::mutex InjectMutex;
Uint16 InjectedModifiers = 0;

Uint32 SdlIdOf(HWND window) {
  SDL_Window* sdl = HostGetSdlWindow(window);
  return sdl ? SDL_GetWindowID(sdl) : 0;
}

// Queues the event for the video thread, or translates it now when the
// window has no SDL window.
void Deliver(HWND window, SDL_Event& e, Uint32 sdlId) {
  if (sdlId != 0 && SDL_PushEvent(&e) == 1) return;
  hostwin::TranslateSdlEvent(e, window);
}

Uint16 ModifierBit(int virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_LSHIFT:
      return KMOD_LSHIFT;
    case VK_RSHIFT:
      return KMOD_RSHIFT;
    case VK_CONTROL:
    case VK_LCONTROL:
      return KMOD_LCTRL;
    case VK_RCONTROL:
      return KMOD_RCTRL;
    case VK_MENU:
    case VK_LMENU:
      return KMOD_LALT;
    case VK_RMENU:
      return KMOD_RALT;
    default:
      return 0;
  }
}

}  // namespace

void HostInjectKey(HWND window, int virtualKey, int down) {
  int scancode = hostwin::ScancodeForVirtualKey(virtualKey);
  if (scancode == 0) return;
  Uint16 mod;
  {
    std::lock_guard<std::mutex> hold(InjectMutex);
    Uint16 bit = ModifierBit(virtualKey);
    if (down)
      InjectedModifiers |= bit;
    else
      InjectedModifiers &= static_cast<Uint16>(~bit);
    mod = InjectedModifiers;
  }
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  e.key.keysym.mod = mod;
  Deliver(window, e, id);
}

void HostInjectText(HWND window, const char* utf8) {
  if (!utf8) return;
  Uint32 id = SdlIdOf(window);
  // SDL carries at most 31 bytes per event: split on character starts.
  size_t length = std::strlen(utf8), start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length) {
      size_t next = end + 1;
      while (next < length && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
      if (next - start > SDL_TEXTINPUTEVENT_TEXT_SIZE - 1) break;
      end = next;
    }
    if (end == start) break;  // a malformed sequence longer than an event
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::memcpy(e.text.text, utf8 + start, end - start);
    Deliver(window, e, id);
    start = end;
  }
}

void HostInjectMouseMove(HWND window, int x, int y) {
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  Deliver(window, e, id);
}

void HostInjectMouseButton(HWND window, int button, int down, int x, int y) {
  static const Uint8 buttons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  if (button < 0 || button > 2) return;
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = id;
  e.button.button = buttons[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  Deliver(window, e, id);
}

static void InjectWindowEvent(HWND window, Uint8 event) {
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = id;
  e.window.event = event;
  Deliver(window, e, id);
}

void HostInjectClose(HWND window) { InjectWindowEvent(window, SDL_WINDOWEVENT_CLOSE); }

void HostInjectFocus(HWND window, int active) {
  InjectWindowEvent(window, active ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void HostInjectDropFiles(HWND window, const char* const* utf8Names, int count) {
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_DROPBEGIN;
  e.drop.windowID = id;
  Deliver(window, e, id);
  for (int i = 0; i < count; ++i) {
    std::memset(&e, 0, sizeof e);
    e.type = SDL_DROPFILE;
    e.drop.windowID = id;
    e.drop.file = SDL_strdup(utf8Names[i] ? utf8Names[i] : "");  // the receiver frees it
    Deliver(window, e, id);
  }
  std::memset(&e, 0, sizeof e);
  e.type = SDL_DROPCOMPLETE;
  e.drop.windowID = id;
  Deliver(window, e, id);
}

void HostInjectMenuCommand(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), 0);
}
