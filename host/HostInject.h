// Input for tests, delivered as the desktop would deliver it: each call
// queues an SDL event for the window (or, for a window without an SDL
// window, translates it at once), so the messages come out of PeekMessageA
// on the window's thread exactly as real input does. Safe from any thread.
#pragma once

#include "host/WinTypes.h"

// A key by virtual-key code. Shift, Ctrl and Alt injected down stay held for
// the keys that follow until injected up.
void HostInjectKey(HWND window, int virtualKey, int down);
// The extended key of that virtual key: numpad Enter for VK_RETURN, the
// right-hand Ctrl, Shift and Alt.
void HostInjectExtendedKey(HWND window, int virtualKey, int down);
// Typed text in UTF-8: arrives as WM_CHAR bytes in Shift-JIS, or, while an
// input method composition runs, as its result.
void HostInjectText(HWND window, const char* utf8);
// The input method's composition so far, UTF-8, its cursor in characters;
// an empty text ends it.
void HostInjectComposition(HWND window, const char* utf8, int cursor);
// WM_IME_NOTIFY with the command for candidate list 0. Opening or changing
// the candidates gives the list the UTF-8 strings; closing empties it.
void HostInjectImeNotify(HWND window, UINT command, const char* const* candidatesUtf8, int count);
// Client coordinates. Buttons: 0 left, 1 right, 2 middle, 3 and 4 the side
// buttons (which reach only the DirectInput mouse).
void HostInjectMouseMove(HWND window, int x, int y);
void HostInjectMouseButton(HWND window, int button, int down, int x, int y);
// The close box: WM_SYSCOMMAND SC_CLOSE, which the default procedure turns
// into WM_CLOSE.
void HostInjectClose(HWND window);
// The application gains or loses the focus: WM_ACTIVATEAPP, then WM_ACTIVATE.
void HostInjectFocus(HWND window, int active);
// Files dropped on the window, names in UTF-8: one WM_DROPFILES.
void HostInjectDropFiles(HWND window, const char* const* utf8Names, int count);
// A menu item chosen: WM_COMMAND with the ID.
void HostInjectMenuCommand(HWND window, int id);

// ---- Pads: SDL virtual joysticks, plugged in as a person plugs in a pad.
// Their changes arrive with the window thread's next event poll. ----
// A pad with up to 8 axes, 32 buttons and 4 hats that can rumble; its
// number for the calls below, or -1.
int HostInjectAttachPad(const char* nameUtf8, int axes, int buttons, int hats);
void HostInjectDetachPad(int pad);
// SDL's ranges: axes -32768..32767 (positive y is down); hats SDL's hat
// bits (1 up, 2 right, 4 down, 8 left).
void HostInjectPadAxis(int pad, int axis, int value);
void HostInjectPadButton(int pad, int button, int down);
void HostInjectPadHat(int pad, int hat, int bits);
// How many times the pad's motors were set; the last low- and
// high-frequency strengths (0..65535) go to `low` and `high`.
int HostInjectedPadRumble(int pad, int* low, int* high);
