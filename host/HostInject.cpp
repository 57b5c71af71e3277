// The injection interface: SDL events pushed for the window's thread to
// translate.
#include "host/HostInject.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "host/HostImm.h"
#include "host/HostWindowInternal.h"

namespace {

std::mutex InjectMutex;
// Kept between calls and shared by all windows, so a key injected while Shift is down carries the
// Shift bit. InjectMutex guards it.
Uint16 InjectedModifiers = 0;

// 0 is no valid SDL window id, so it can stand for a window without an SDL window.
Uint32 SdlIdOf(HWND window) {
  SDL_Window* sdl = HostGetSdlWindow(window);
  return sdl ? SDL_GetWindowID(sdl) : 0;
}

// Queues the event for the video thread, or translates it now when the
// window has no SDL window.
void Deliver(HWND window, SDL_Event& e, Uint32 sdlId) {
  // SDL_PushEvent returns 1 once it has queued a copy, which lets callers reuse the event. A
  // filtered or failed push falls through and is translated at once on the calling thread.
  if (sdlId != 0 && SDL_PushEvent(&e) == 1) return;
  hostwin::TranslateSdlEvent(e, window);
}

// Keys that name no side count as the left one. Other keys give 0, which leaves the modifier state
// unchanged when it is set or cleared.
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

namespace {

void InjectScancode(HWND window, int scancode, int virtualKey, int down) {
  // Scancode 0 is SDL's unknown key: no event goes out and the modifier state stays as it is.
  if (scancode == 0) return;
  Uint16 mod;
  {
    std::lock_guard<std::mutex> hold(InjectMutex);
    Uint16 bit = ModifierBit(virtualKey);
    // The state changes before the event is built, so Shift's own press carries KMOD_LSHIFT and
    // its release no longer does.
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

}  // namespace

void HostInjectKey(HWND window, int virtualKey, int down) {
  InjectScancode(window, hostwin::ScancodeForVirtualKey(virtualKey), virtualKey, down);
}

void HostInjectExtendedKey(HWND window, int virtualKey, int down) {
  InjectScancode(window, hostwin::ScancodeForExtendedKey(virtualKey), virtualKey, down);
}

void HostInjectText(HWND window, const char* utf8) {
  if (!utf8) return;
  Uint32 id = SdlIdOf(window);
  // SDL carries at most 31 bytes per event: split on character starts.
  size_t length = std::strlen(utf8), start = 0;
  while (start < length) {
    // Grows the piece by whole characters while it fits. Forty ASCII letters go out as 31 and 9
    // bytes; three-byte characters go ten to an event, since an eleventh would need 33 bytes.
    size_t end = start;
    while (end < length) {
      size_t next = end + 1;
      while (next < length && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
      // One byte of the field stays free for the terminator, which the memset below has already
      // written.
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

void HostInjectComposition(HWND window, const char* utf8, int cursor) {
  if (!utf8) return;
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  const size_t length = std::strlen(utf8);
  // The strict comparison leaves room for the terminator in the fixed field: with its 32 bytes, 31
  // bytes of text fit and 32 take the long form.
  if (length < SDL_TEXTEDITINGEVENT_TEXT_SIZE) {
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = id;
    std::memcpy(e.edit.text, utf8, length);
    e.edit.start = cursor;
  } else {
    e.type = SDL_TEXTEDITING_EXT;  // as SDL sends a long one
    e.editExt.windowID = id;
    e.editExt.text = SDL_strdup(utf8);  // the receiver frees it
    e.editExt.start = cursor;
  }
  Deliver(window, e, id);
}

void HostInjectImeNotify(HWND window, UINT command, const char* const* candidatesUtf8, int count) {
  {
    // The list is changed before the message is posted, so a handler that reads it on the
    // notification finds the new one. Commands other than open, change and close leave the list
    // alone.
    std::lock_guard<std::mutex> hold(hostwin::State().Mutex);
    hostwin::ImeRecord& ime = hostwin::State().Input.Ime;
    if (command == IMN_OPENCANDIDATE || command == IMN_CHANGECANDIDATE) {
      ime.Candidates.clear();
      // Stored as code page 932, the encoding in which ImmGetCandidateListA hands the strings out.
      for (int i = 0; i < count; ++i) ime.Candidates.push_back(hostwin::ToCp932(candidatesUtf8[i]));
      ime.CandidateSelection = 0;
    } else if (command == IMN_CLOSECANDIDATE) {
      ime.Candidates.clear();
    }
  }
  PostMessageA(window, WM_IME_NOTIFY, command, 1);  // candidate list 0
}

void HostInjectMouseMove(HWND window, int x, int y) {
  Uint32 id = SdlIdOf(window);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  {
    std::lock_guard<std::mutex> hold(hostwin::State().Mutex);
    // Relative motion is worked out from the position in the window state: from (100, 50) to (110,
    // 45) it is +10, -5. The lock ends before Deliver, which may translate on this thread.
    e.motion.xrel = x - hostwin::State().MouseX;
    e.motion.yrel = y - hostwin::State().MouseY;
  }
  Deliver(window, e, id);
}

void HostInjectMouseButton(HWND window, int button, int down, int x, int y) {
  static const Uint8 buttons[5] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                   SDL_BUTTON_X1, SDL_BUTTON_X2};
  // `button` indexes the table above: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons. Other
  // values are ignored.
  if (button < 0 || button > 4) return;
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

// Sends a whole drop: a begin event, one event per name, then a completion. A count of 0 still
// sends the begin and the completion, and a null name goes out as an empty string.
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
  // Clearing the event keeps the last file's pointer, which now belongs to the receiver, out of
  // the completion event.
  std::memset(&e, 0, sizeof e);
  e.type = SDL_DROPCOMPLETE;
  e.drop.windowID = id;
  Deliver(window, e, id);
}

void HostInjectMenuCommand(HWND window, int id) {
  // Posted straight to the window, without an SDL event. The id is cut to 16 bits, 0x10005
  // becoming 5, so the high word stays 0 as for a menu command.
  PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), 0);
}

// ---- Pads ----

namespace {

// The counters are atomic because RumbleSeen writes them without PadMutex while
// HostInjectedPadRumble reads them.
struct VirtualPad {
  SDL_Joystick* Joystick = nullptr;  // null once detached
  // Identifies the device for detaching; SDL's device indexes can shift as joysticks come and go.
  SDL_JoystickID Instance = -1;
  std::atomic<int> Rumbles{0};
  std::atomic<int> Low{0};
  std::atomic<int> High{0};
};

std::mutex PadMutex;
// Allocated once and not destroyed at exit, because SDL holds pointers to the pads as callback
// data. The unique_ptrs keep each pad's address fixed while the vector grows.
std::vector<std::unique_ptr<VirtualPad>>& VirtualPads() {
  static auto* pads = new std::vector<std::unique_ptr<VirtualPad>>;
  return *pads;
}

// Runs inside SDL's joystick lock: touches nothing but the pad's counters.
int SDLCALL RumbleSeen(void* userdata, Uint16 low, Uint16 high) {
  auto* pad = static_cast<VirtualPad*>(userdata);
  pad->Low = low;
  pad->High = high;
  // Every call counts, including one with both strengths 0 that stops the motors.
  ++pad->Rumbles;
  return 0;
}

// Null for an index out of range or a detached pad, which turns the axis, button and hat calls
// into no-ops.
SDL_Joystick* JoystickOf(int pad) {
  std::lock_guard<std::mutex> hold(PadMutex);
  if (pad < 0 || pad >= static_cast<int>(VirtualPads().size())) return nullptr;
  return VirtualPads()[pad]->Joystick;
}

}  // namespace

int HostInjectAttachPad(const char* nameUtf8, int axes, int buttons, int hats) {
  if (!hostwin::StartJoysticks()) return -1;  // kept for the process
  std::lock_guard<std::mutex> hold(PadMutex);
  auto pad = std::make_unique<VirtualPad>();
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // Counts out of range are clamped, not refused: 12 axes become 8 and a negative count becomes 0.
  desc.naxes = static_cast<Uint16>(std::clamp(axes, 0, 8));
  desc.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 32));
  desc.nhats = static_cast<Uint16>(std::clamp(hats, 0, 4));
  desc.name = nameUtf8;
  desc.userdata = pad.get();
  desc.Rumble = RumbleSeen;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return -1;
  pad->Instance = SDL_JoystickGetDeviceInstanceID(index);
  pad->Joystick = SDL_JoystickOpen(index);  // the virtual state is set through it
  if (!pad->Joystick) {
    // The device must go before the return frees `pad`, which it still refers to as its callback
    // data.
    SDL_JoystickDetachVirtual(index);
    return -1;
  }
  VirtualPads().push_back(std::move(pad));
  // The pad's number is its place in the list. Detaching removes no entry, so numbers stay valid
  // and are not reused.
  return static_cast<int>(VirtualPads().size()) - 1;
}

void HostInjectDetachPad(int pad) {
  std::lock_guard<std::mutex> hold(PadMutex);
  if (pad < 0 || pad >= static_cast<int>(VirtualPads().size())) return;
  VirtualPad& record = *VirtualPads()[pad];
  if (!record.Joystick) return;
  // Looks up the current device index by instance id, as the index from the attach may no longer
  // be right.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == record.Instance) SDL_JoystickDetachVirtual(i);
  }
  SDL_JoystickClose(record.Joystick);
  // The record stays with a null joystick: a second detach does nothing, and the rumble counters
  // can still be read.
  record.Joystick = nullptr;
}

void HostInjectPadAxis(int pad, int axis, int value) {
  if (SDL_Joystick* j = JoystickOf(pad)) {
    // Without the clamp the cast would wrap, 40000 becoming -25536 instead of 32767.
    SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
  }
}

void HostInjectPadButton(int pad, int button, int down) {
  if (SDL_Joystick* j = JoystickOf(pad)) {
    SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
}

void HostInjectPadHat(int pad, int hat, int bits) {
  if (SDL_Joystick* j = JoystickOf(pad)) SDL_JoystickSetVirtualHat(j, hat, static_cast<Uint8>(bits));
}

int HostInjectedPadRumble(int pad, int* low, int* high) {
  std::lock_guard<std::mutex> hold(PadMutex);
  // An unknown pad returns 0 and leaves `low` and `high` unwritten; either pointer may be null
  // when its value is not wanted.
  if (pad < 0 || pad >= static_cast<int>(VirtualPads().size())) return 0;
  const VirtualPad& record = *VirtualPads()[pad];
  if (low) *low = record.Low;
  if (high) *high = record.High;
  return record.Rumbles;
}
