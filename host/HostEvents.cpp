// SDL's events turned into the window messages of the user stand-in.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/HostDirectDrawInternal.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

// Drains SDL's event queue and posts matching window messages to the thread that owns the target
// window. PumpSdlEvents feeds TranslateSdlEvent, which hands each kind of event to its translator;
// that one finds the window, updates the shared key, mouse and device state, then posts. State
// comes before the message because the message's flags and cursor point are read back from it.
// Functions ending in Locked expect the state's mutex to be held, and since it is not recursive,
// nothing that locks it may be called under it. Dropped file names are gathered over several
// events under a mutex of their own.
struct KeyPair {
  SDL_Scancode Scancode;
  // Not unique: VK_RETURN stands for both the main Return and the keypad's Enter, so a lookup by
  // virtual key depends on the table's order or on Extended.
  int VirtualKey;
  bool Extended;  // right-hand modifiers and the keys beside the main block
  BYTE Dik;       // DirectInput code: scan-code set 1, 0x80 added for extended keys
};

// The punctuation keys' DirectInput codes are those the input layer gives
// their virtual keys when it merges the message keyboard state in, so one key
// never reads as two. The Japanese keys come from SDL's international and
// language scancodes.
const KeyPair KeyTable[] = {
    {SDL_SCANCODE_A, 'A', false, 0x1E}, {SDL_SCANCODE_B, 'B', false, 0x30},
    {SDL_SCANCODE_C, 'C', false, 0x2E}, {SDL_SCANCODE_D, 'D', false, 0x20},
    {SDL_SCANCODE_E, 'E', false, 0x12}, {SDL_SCANCODE_F, 'F', false, 0x21},
    {SDL_SCANCODE_G, 'G', false, 0x22}, {SDL_SCANCODE_H, 'H', false, 0x23},
    {SDL_SCANCODE_I, 'I', false, 0x17}, {SDL_SCANCODE_J, 'J', false, 0x24},
    {SDL_SCANCODE_K, 'K', false, 0x25}, {SDL_SCANCODE_L, 'L', false, 0x26},
    {SDL_SCANCODE_M, 'M', false, 0x32}, {SDL_SCANCODE_N, 'N', false, 0x31},
    {SDL_SCANCODE_O, 'O', false, 0x18}, {SDL_SCANCODE_P, 'P', false, 0x19},
    {SDL_SCANCODE_Q, 'Q', false, 0x10}, {SDL_SCANCODE_R, 'R', false, 0x13},
    {SDL_SCANCODE_S, 'S', false, 0x1F}, {SDL_SCANCODE_T, 'T', false, 0x14},
    {SDL_SCANCODE_U, 'U', false, 0x16}, {SDL_SCANCODE_V, 'V', false, 0x2F},
    {SDL_SCANCODE_W, 'W', false, 0x11}, {SDL_SCANCODE_X, 'X', false, 0x2D},
    {SDL_SCANCODE_Y, 'Y', false, 0x15}, {SDL_SCANCODE_Z, 'Z', false, 0x2C},
    {SDL_SCANCODE_1, '1', false, 0x02}, {SDL_SCANCODE_2, '2', false, 0x03},
    {SDL_SCANCODE_3, '3', false, 0x04}, {SDL_SCANCODE_4, '4', false, 0x05},
    {SDL_SCANCODE_5, '5', false, 0x06}, {SDL_SCANCODE_6, '6', false, 0x07},
    {SDL_SCANCODE_7, '7', false, 0x08}, {SDL_SCANCODE_8, '8', false, 0x09},
    {SDL_SCANCODE_9, '9', false, 0x0A}, {SDL_SCANCODE_0, '0', false, 0x0B},
    {SDL_SCANCODE_RETURN, VK_RETURN, false, 0x1C}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false, 0x0E}, {SDL_SCANCODE_TAB, VK_TAB, false, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, false, 0x39}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false, 0x0C},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false, 0x27},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false, 0x1B},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false, 0x7D},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false, 0x92},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false, 0x28}, {SDL_SCANCODE_GRAVE, VK_OEM_3, false, 0x91},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false, 0x33},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false, 0x34}, {SDL_SCANCODE_SLASH, VK_OEM_2, false, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false, 0x2B},
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, false, 0x7D},  // yen
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, false, 0x2B},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false, 0x3A},
    {SDL_SCANCODE_F1, VK_F1, false, 0x3B}, {SDL_SCANCODE_F2, VK_F2, false, 0x3C},
    {SDL_SCANCODE_F3, VK_F3, false, 0x3D}, {SDL_SCANCODE_F4, VK_F4, false, 0x3E},
    {SDL_SCANCODE_F5, VK_F5, false, 0x3F}, {SDL_SCANCODE_F6, VK_F6, false, 0x40},
    {SDL_SCANCODE_F7, VK_F7, false, 0x41}, {SDL_SCANCODE_F8, VK_F8, false, 0x42},
    {SDL_SCANCODE_F9, VK_F9, false, 0x43}, {SDL_SCANCODE_F10, VK_F10, false, 0x44},
    {SDL_SCANCODE_F11, VK_F11, false, 0x57}, {SDL_SCANCODE_F12, VK_F12, false, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true, 0xB7},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false, 0x46}, {SDL_SCANCODE_PAUSE, VK_PAUSE, false, 0xC5},
    {SDL_SCANCODE_INSERT, VK_INSERT, true, 0xD2}, {SDL_SCANCODE_HOME, VK_HOME, true, 0xC7},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true, 0xC9}, {SDL_SCANCODE_DELETE, VK_DELETE, true, 0xD3},
    {SDL_SCANCODE_END, VK_END, true, 0xCF}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true, 0xD1},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true, 0xCD}, {SDL_SCANCODE_LEFT, VK_LEFT, true, 0xCB},
    {SDL_SCANCODE_DOWN, VK_DOWN, true, 0xD0}, {SDL_SCANCODE_UP, VK_UP, true, 0xC8},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true, 0xB5},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false, 0x37},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false, 0x4A}, {SDL_SCANCODE_KP_PLUS, VK_ADD, false, 0x4E},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, true, 0x9C}, {SDL_SCANCODE_KP_1, VK_NUMPAD1, false, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, false, 0x50}, {SDL_SCANCODE_KP_3, VK_NUMPAD3, false, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, false, 0x4B}, {SDL_SCANCODE_KP_5, VK_NUMPAD5, false, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, false, 0x4D}, {SDL_SCANCODE_KP_7, VK_NUMPAD7, false, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, false, 0x48}, {SDL_SCANCODE_KP_9, VK_NUMPAD9, false, 0x49},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, false, 0x52}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false, 0x53},
    {SDL_SCANCODE_APPLICATION, VK_APPS, true, 0xDD},
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, false, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, false, 0x7B},
    {SDL_SCANCODE_LANG1, VK_KANA, false, 0x70}, {SDL_SCANCODE_LANG2, VK_KANJI, false, 0x94},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false, 0x1D}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, false, 0x2A},
    {SDL_SCANCODE_LALT, VK_MENU, false, 0x38}, {SDL_SCANCODE_LGUI, VK_LWIN, true, 0xDB},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, true, 0x9D}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, true, 0x36},
    {SDL_SCANCODE_RALT, VK_MENU, true, 0xB8}, {SDL_SCANCODE_RGUI, VK_RWIN, true, 0xDC},
};

// Null for a key the table does not list; TranslateKey then ignores the event altogether.
const KeyPair* FindScancode(int scancode) {
  for (const KeyPair& k : KeyTable) {
    if (k.Scancode == scancode) return &k;
  }
  return nullptr;
}

// Tries the event's own window, then the caller's fallback, then the active window. Null means
// that none was found, and the callers then drop the event.
WindowRecord* TargetLocked(uint32_t sdlWindowId, HWND fallback) {
  if (WindowRecord* w = FindWindowBySdlIdLocked(sdlWindowId)) return w;
  if (WindowRecord* w = FindWindowLocked(fallback)) return w;
  return FindWindowLocked(State().ActiveWindow);
}

// The window must not be null. The message goes to the queue of the window's own thread, which
// need not be the thread that pumps SDL.
void PostToLocked(WindowRecord* w, UINT message, WPARAM wParam, LPARAM lParam) {
  HostState& s = State();
  POINT pt{0, 0};
  // The cursor's screen point comes from the window the mouse was last noted in, which may differ
  // from the one receiving the message. With that window at (100, 50) and the mouse at (20, 30) in
  // it, the point is (120, 80).
  if (WindowRecord* m = FindWindowLocked(s.MouseWindow)) {
    pt = {m->Rect.left + s.MouseX, m->Rect.top + s.MouseY};
  }
  PostLocked(w->Thread, {w->Handle, message, wParam, lParam, MessageTime(), pt});
}

// Reads the held keys as they stand now, so a button's byte must be updated first: a left press
// then reports MK_LBUTTON, and its release does not.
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

// The coordinates are relative to this window, so all three values must change together or the
// screen point worked out from them would be wrong.
void NoteMouseLocked(WindowRecord* w, int x, int y) {
  State().MouseWindow = w->Handle;
  State().MouseX = x;
  State().MouseY = y;
}

// A key or button byte of a device (bit 7 held); a change sets its events.
void SetHeldLocked(BYTE& held, bool down, const std::vector<HANDLE>& notify) {
  const BYTE now = down ? 0x80 : 0;
  // A held key makes SDL send repeated key-down events; they change nothing here, so the device's
  // events are not set again.
  if (held == now) return;
  held = now;
  NotifyLocked(notify);
}

void SetDikKeyLocked(BYTE dik, bool down) {
  InputRecord& input = State().Input;
  SetHeldLocked(input.DikKeys[dik], down, input.KeyboardNotify);
}

// Adds to running totals that are not reset here. A motion of zero on all axes returns early so as
// not to wake anyone waiting for mouse input.
void NoteMouseMotionLocked(int dx, int dy, int dz) {
  if (dx == 0 && dy == 0 && dz == 0) return;
  InputRecord& input = State().Input;
  input.MouseTotalX += dx;
  input.MouseTotalY += dy;
  input.MouseTotalZ += dz;
  NotifyLocked(input.MouseNotify);
}

// The mouse device numbers its buttons left, right, middle, X1, X2.
void SetMouseButtonLocked(Uint8 sdlButton, bool down) {
  int index;
  // SDL numbers the middle button before the right one, so the index cannot be had by subtracting
  // one from SDL's number.
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      index = 0;
      break;
    case SDL_BUTTON_RIGHT:
      index = 1;
      break;
    case SDL_BUTTON_MIDDLE:
      index = 2;
      break;
    case SDL_BUTTON_X1:
      index = 3;
      break;
    case SDL_BUTTON_X2:
      index = 4;
      break;
    default:
      return;
  }
  InputRecord& input = State().Input;
  SetHeldLocked(input.MouseButtons[index], down, input.MouseNotify);
}

// Updates the async key state and the DirectInput key byte, then posts one key message. The
// physical key picks the table row, so the keyboard layout in use does not affect the virtual key.
void TranslateKey(const SDL_KeyboardEvent& key, HWND fallback) {
  const KeyPair* pair = FindScancode(key.keysym.scancode);
  if (!pair) return;
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = TargetLocked(key.windowID, fallback);
  // Without a window to receive it, the key does not change the held state either.
  if (!w) return;
  bool down = key.type == SDL_KEYDOWN;
  // Taken from the modifiers SDL stored with this event, so it describes the moment of the key
  // press, not that of the translation.
  bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  int vk = pair->VirtualKey;
  SetAsyncKeyLocked(vk, down);
  SetDikKeyLocked(pair->Dik, down);
  // The table gives both Shift keys the virtual key VK_SHIFT and tells them apart by Extended
  // alone. Right Shift thus sets VK_SHIFT and VK_RSHIFT; Ctrl and Alt work the same way below.
  if (vk == VK_SHIFT) SetAsyncKeyLocked(pair->Extended ? VK_RSHIFT : VK_LSHIFT, down);
  if (vk == VK_CONTROL) SetAsyncKeyLocked(pair->Extended ? VK_RCONTROL : VK_LCONTROL, down);
  if (vk == VK_MENU) SetAsyncKeyLocked(pair->Extended ? VK_RMENU : VK_LMENU, down);
  // Keys pressed with Alt, Alt itself and F10 are system keys.
  bool system = alt || vk == VK_MENU || vk == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // The low word is a repeat count of 1, and bits 16 to 23 hold SDL's scancode, the numbering
  // ScancodeForVirtualKey returns. SDL numbers the A key 4, so a first press gives 0x00040001 and
  // its release 0xC0040001.
  uint32_t bits = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0xFF) << 16);
  if (pair->Extended) bits |= 1u << 24;
  if (alt) bits |= 1u << 29;
  // Bit 30 says that the key was down before this message, which holds for a repeat and for any
  // release.
  if (!down || key.repeat) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  // Going through int32_t keeps bit 31 as the sign, so a release has a negative lParam even where
  // LPARAM is wider than 32 bits.
  PostToLocked(w, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<int32_t>(bits)));
}

// Typed text in Shift-JIS, at most `characters` of it; characters the code
// page cannot hold are left out.
std::string TypedCp932(const char* utf8, size_t characters = SIZE_MAX) {
  std::string out;
  // One index walks bytes while the other counts characters, so the limit cannot cut a multi-byte
  // character in half.
  for (size_t at = 0, n = 0; utf8[at] != '\0' && n < characters; ++n) {
    // Grows over the UTF-8 continuation bytes that follow: hiragana A is E3 81 82, so its length
    // becomes 3. The terminating zero is not a continuation byte and ends the scan.
    size_t length = 1;
    while ((static_cast<unsigned char>(utf8[at + length]) & 0xC0) == 0x80) ++length;
    const std::string one(utf8 + at, length);
    const std::string converted = ToCp932(one.c_str());
    // A '?' in the result is taken as the mark of a failed conversion, so the character is
    // dropped, while a '?' that was really typed passes the first test. Shift-JIS trail bytes
    // start at 0x40, so half of a two-byte character cannot be mistaken for it.
    if (one == "?" || converted.find('?') == std::string::npos) out += converted;
    at += length;
  }
  return out;
}

// Hiragana A becomes the bytes 82 A0 and arrives as WM_CHAR 0x82, then 0xA0. Both are posted under
// one hold of the mutex, so no other posting can come between them.
void TranslateText(const SDL_TextInputEvent& text, HWND fallback) {
  std::string bytes = TypedCp932(text.text);
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = TargetLocked(text.windowID, fallback);
  if (!w) return;
  // The result of a composition comes as IME messages only.
  if (State().ImeEnabled && CommitCompositionLocked(*w, bytes)) return;
  // A two-byte character arrives as two WM_CHARs, lead byte first.
  for (unsigned char c : bytes) PostToLocked(w, WM_CHAR, c, 1);
}

// A composition (`cursor` in characters), while IME messages are on.
void TranslateEditing(uint32_t windowId, const char* text, int cursor, HWND fallback) {
  const std::string bytes = TypedCp932(text);
  // Turns the cursor from characters into bytes by converting just the text before it: after two
  // hiragana it is 4. Characters the code page lacks drop out of both conversions, so the offset
  // still fits the text. Zero or a negative cursor gives 0.
  const size_t cursorBytes = TypedCp932(text, cursor > 0 ? static_cast<size_t>(cursor) : 0).size();
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = TargetLocked(windowId, fallback);
  if (!w || !State().ImeEnabled) return;
  ComposeLocked(*w, bytes, static_cast<int>(cursorBytes));
}

// One hold covers the state change and the posting, so no other thread sees the new position or
// button without its message queued.
void TranslateMouse(const SDL_Event& e, HWND fallback) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (e.type == SDL_MOUSEMOTION) {
    WindowRecord* w = TargetLocked(e.motion.windowID, fallback);
    if (!w) return;
    // Comes before the posting because PostToLocked works out the message's screen point from it.
    NoteMouseLocked(w, e.motion.x, e.motion.y);
    // The mouse device gets SDL's relative motion, while the window message below carries the
    // position within the window.
    NoteMouseMotionLocked(e.motion.xrel, e.motion.yrel, 0);
    PostToLocked(w, WM_MOUSEMOVE, MouseKeyFlagsLocked(), MAKELPARAM(e.motion.x, e.motion.y));
    return;
  }
  if (e.type == SDL_MOUSEWHEEL) {
    WindowRecord* w = TargetLocked(e.wheel.windowID, fallback);
    if (!w) return;
    // The wheel message carries screen coordinates, unlike the move and button messages. The wheel
    // handling reads no position from the event, so the last noted one is used.
    POINT pt{w->Rect.left + State().MouseX, w->Rect.top + State().MouseY};
    int delta = e.wheel.y * WHEEL_DELTA;
    NoteMouseMotionLocked(0, 0, delta);
    // The wheel delta is signed and sits in the high word: one notch towards the user is -120,
    // stored as 0xFF88.
    PostToLocked(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeyFlagsLocked(), delta), MAKELPARAM(pt.x, pt.y));
    return;
  }
  const SDL_MouseButtonEvent& b = e.button;
  WindowRecord* w = TargetLocked(b.windowID, fallback);
  if (!w) return;
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  // Stays 0 for buttons that have no window message here, which the test after the switch relies
  // on.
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
      break;
  }
  // Must come before the return below, or X1 and X2 would not reach the mouse device.
  SetMouseButtonLocked(b.button, down);
  if (message == 0) return;  // X1 and X2 reach only the mouse device
  NoteMouseLocked(w, b.x, b.y);
  // Must come before MouseKeyFlagsLocked is called for the message, so that a press counts its own
  // button as held.
  SetAsyncKeyLocked(vk, down);
  State().MessageKeys[vk] = down ? 0x80 : 0;
  PostToLocked(w, message, MouseKeyFlagsLocked(), MAKELPARAM(b.x, b.y));
}

// Names of one drop, collected until SDL says the drop is complete.
struct PendingDrop {
  // A handle rather than a record pointer: the state's mutex is released between the events of a
  // drop, and the window may be gone by the end, so FlushDrop looks it up again.
  HWND Window = nullptr;
  std::vector<std::string> Names;
};
PendingDrop Drop;
std::mutex DropMutex;  // taken before the state's mutex, never after it

// The caller holds DropMutex.
void FlushDrop() {
  // A drop that brought no files, such as one of text, posts nothing; the window is forgotten so
  // that it does not carry over to the next drop.
  if (Drop.Names.empty()) {
    Drop.Window = nullptr;
    return;
  }
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(Drop.Window);
  // If the window has gone since the drop began, the active one gets the files. With neither, no
  // drop object is made and the names are discarded.
  if (!w) w = FindWindowLocked(State().ActiveWindow);
  if (w) {
    HDROP drop = MakeDropObject(Drop.Names, {State().MouseX, State().MouseY});
    PostToLocked(w, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  }
  // Runs whether or not a window was found, so the names cannot turn up again in the next drop.
  Drop = PendingDrop();
}

// A drop of two files comes as a begin, two file events and a complete, and ends as one
// WM_DROPFILES holding both names. Dropped text adds no name.
void TranslateDrop(const SDL_DropEvent& d, HWND fallback) {
  std::lock_guard<std::mutex> holdDrop(DropMutex);
  {
    // The inner block must end before FlushDrop, which locks the same mutex again and would
    // deadlock. DropMutex stays held throughout.
    std::lock_guard<std::mutex> hold(State().Mutex);
    if (WindowRecord* w = TargetLocked(d.windowID, fallback)) Drop.Window = w->Handle;
  }
  if (d.type == SDL_DROPFILE && d.file) Drop.Names.push_back(ToCp932(d.file));
  // SDL 2 leaves this string to the receiver. It is freed once the name has been converted and
  // stored, and for dropped text as well.
  if (d.file) SDL_free(d.file);
  if (d.type == SDL_DROPCOMPLETE) FlushDrop();
}

// Keeps the window's record in step with what the user does to the real window and posts the
// matching message. Focus changes alone go on past the locked block; the other events return from
// inside it.
void TranslateWindowEvent(const SDL_WindowEvent& e, HWND fallback) {
  HWND handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    WindowRecord* w = TargetLocked(e.windowID, fallback);
    if (!w) return;
    handle = w->Handle;
    // A reference, so the assignments below change the window's record itself.
    RECT& r = w->Rect;
    switch (e.event) {
      case SDL_WINDOWEVENT_CLOSE:
        // Posted as the close box's system command, so closing is left to the window's own message
        // handling.
        PostToLocked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      case SDL_WINDOWEVENT_MOVED:
        // Our own moves come back from SDL: only a move by the user is news.
        if (r.left == e.data1 && r.top == e.data2) return;
        // The size is kept and the origin moves: {0, 0, 640, 480} moved to (100, 50) becomes {100,
        // 50, 740, 530}. The new rectangle is built in full before it is assigned, so the width
        // still uses the old left edge.
        r = {e.data1, e.data2, e.data1 + (r.right - r.left), e.data2 + (r.bottom - r.top)};
        w->SdlRect = r;
        PostToLocked(w, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
        return;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // As with moves, a size the record already has is an echo of our own call and posts
        // nothing.
        if (r.right - r.left == e.data1 && r.bottom - r.top == e.data2) return;
        r.right = r.left + e.data1;
        r.bottom = r.top + e.data2;
        // Rect and SdlRect change together here, as for a move, so the two agree after a change by
        // the user.
        w->SdlRect = r;
        w->Invalid = true;
        PostToLocked(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.data1, e.data2));
        return;
      case SDL_WINDOWEVENT_MINIMIZED:
        // The rectangle is not altered by minimizing, so the message carries the size last
        // recorded, not zero.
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
        // Leaves the switch so that the mutex is released before PostActivation. Just the handle
        // is carried out, as the record may go away once the lock is dropped.
        break;
      default:
        return;
    }
  }
  PostActivation(handle, e.event == SDL_WINDOWEVENT_FOCUS_GAINED);
}

}  // namespace

// The first match in the table wins, so its order matters: VK_RETURN gives the main Return,
// VK_CONTROL the left Ctrl and VK_OEM_5 the backslash rather than the yen key. A key with no match
// gives 0, SDL's unknown scancode.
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

// Finds the key that the plain lookup passes over: VK_RETURN gives the keypad's Enter and
// VK_CONTROL the right Ctrl. A key with no extended entry, such as 'A', gives 0.
int ScancodeForExtendedKey(int virtualKey) {
  for (const KeyPair& k : KeyTable) {
    if (k.VirtualKey == virtualKey && k.Extended) return k.Scancode;
  }
  return 0;
}

// Takes no lock itself, as the translators do their own locking; the caller must hold neither the
// state's mutex nor DropMutex.
void TranslateSdlEvent(const SDL_Event& e, HWND fallback) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      TranslateKey(e.key, fallback);
      break;
    case SDL_TEXTINPUT:
      TranslateText(e.text, fallback);
      break;
    case SDL_TEXTEDITING:
      TranslateEditing(e.edit.windowID, e.edit.text, e.edit.start, fallback);
      break;
    case SDL_TEXTEDITING_EXT:
      TranslateEditing(e.editExt.windowID, e.editExt.text, e.editExt.start, fallback);
      SDL_free(e.editExt.text);  // the receiver frees it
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
      // The presenter sees window events first, and one it swallows leaves the window's record
      // unchanged and posts no message.
      if (!HostPresenterSwallowsEvent(e)) TranslateWindowEvent(e.window, fallback);
      break;
    default:
      break;  // SDL_QUIT and the rest: the window messages say it all
  }
}

// Runs in a fixed order: put-off SDL work, closes asked for by a signal, SDL's queue until it is
// empty, then the pads.
void PumpSdlEvents() {
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    SyncDeferredSdlLocked();
    // A Ctrl+C or SIGTERM reaches each window as its close box would.
    if (TakeSignalledClose()) {
      for (auto& entry : State().Windows) {
        // Windows without an SDL window are passed over.
        if (entry.second->Sdl) PostToLocked(entry.second.get(), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
    }
  }
  // The mutex is released for this loop because each translator locks it again.
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) TranslateSdlEvent(e, nullptr);
  // Pads come last because SDL brings its controller state up to date while it pumps events, so
  // the values read here belong to this round.
  std::lock_guard<std::mutex> hold(State().Mutex);
  RefreshPadsLocked();
}

}  // namespace hostwin
