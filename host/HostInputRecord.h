// The input devices as the host sees them: the keyboard's DirectInput key
// bytes, the mouse and the pads. Part of the window layer's state and
// guarded by its mutex: the window thread writes it as it translates SDL's
// events, injection writes it from any thread, the DirectInput stand-in
// reads it and records the effects it wants. Only host/ includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/WinTypes.h"

struct _SDL_Joystick;
struct _SDL_Haptic;
struct MSG;

namespace hostwin {

enum class PadEffect { Constant, Sine };
enum class EffectRoute { None, Haptic, Rumble };

// An effect as SDL's haptics play it (levels 0..32767, times in ms).
struct HapticParameters {
  int16_t Level = 0;
  uint16_t PeriodMs = 0;
  uint16_t AttackMs = 0;
  uint16_t AttackLevel = 0;
  uint16_t FadeMs = 0;
  uint16_t FadeLevel = 0;
};

struct PadRecord {
  int Id = 0;               // its number in the listing, stable for the process
  bool Scripted = false;    // a test's pad without SDL behind it
  int32_t InstanceId = -1;  // SDL's joystick instance
  _SDL_Joystick* Joystick = nullptr;  // open while a device uses it
  _SDL_Haptic* Haptic = nullptr;
  int Users = 0;
  std::string Name;  // Shift-JIS
  int Axes = 0;
  int Buttons = 0;
  int Hats = 0;
  bool Attached = true;
  bool CanRumble = false;
  bool HapticConstant = false;
  bool HapticSine = false;
  int16_t Axis[8] = {};
  uint8_t Button[32] = {};
  uint8_t Hat[4] = {};  // SDL hat bits
  std::vector<HANDLE> Notify;
  // Effects by PadEffect: how many of the devices' effects play, and what
  // the event poll last gave SDL.
  int Want[2] = {};
  EffectRoute Route[2] = {EffectRoute::None, EffectRoute::None};
  HapticParameters Parameters[2];
  int HapticEffect[2] = {-1, -1};
  bool HapticRunning[2] = {};
  uint16_t RumbleLow = 0;
  uint16_t RumbleHigh = 0;
  uint32_t RumbleRenewedAt = 0;
};

// The strings one WM_IME_COMPOSITION names (Shift-JIS).
struct ImeStrings {
  HWND Window = nullptr;
  std::string Composition;
  int CursorBytes = 0;
  std::string Result;
};

// The input method's context: one, for the window with the focus.
struct ImeRecord {
  HWND Window = nullptr;   // whose context was last asked for
  bool Composing = false;  // between the start and end messages made
  std::deque<ImeStrings> Queued;  // of the WM_IME_COMPOSITIONs not yet taken
  ImeStrings Current;             // of the last one taken
  bool OpenStatus = false;
  std::vector<std::string> Candidates;  // injected by tests
  DWORD CandidateSelection = 0;
  int CandidateReadFailures = 0;  // tests' failures of the next reads
  int ContextsHeld = 0;
  LPARAM UiFlags = 0;  // what the default procedure last got with WM_IME_SETCONTEXT
};

struct InputRecord {
  BYTE DikKeys[256] = {};
  std::vector<HANDLE> KeyboardNotify;
  // Mouse motion as running totals; each device reports the change since
  // its own last read.
  LONG MouseTotalX = 0;
  LONG MouseTotalY = 0;
  LONG MouseTotalZ = 0;
  BYTE MouseButtons[8] = {};
  std::vector<HANDLE> MouseNotify;
  std::vector<std::unique_ptr<PadRecord>> Pads;
  int NextPadId = 0;
  // Counts the active window's deactivations: a foreground device acquired
  // before the latest one is lost.
  unsigned Deactivations = 0;
  // Every effect start and stop, for tests: "pad 0 constant start".
  std::vector<std::string> EffectLog;
  ImeRecord Ime;
};

// SDL's joysticks and haptics, counted: each start wants its stop.
bool StartJoysticks();
void StopJoysticks();

// The pad numbers of the attached pads: SDL's joysticks in SDL's order, then
// the scripted pads.
std::vector<int> ListPadsLocked();
PadRecord* FindPadLocked(int id);
// A device starts or stops using the pad; the first opens SDL's joystick,
// the last closes it and stops its effects.
bool OpenPadLocked(PadRecord& pad);
void ClosePadLocked(PadRecord& pad);
// Sets each event of the list.
void NotifyLocked(const std::vector<HANDLE>& events);
// The window thread's part after each event poll: pad states from SDL, and
// the wanted effects played.
void RefreshPadsLocked();

// Text editing of the window while IME messages are on: the composition
// so far (empty: ended) with its cursor, and committed text, which is the
// running composition's result (true) or plain typing (false).
struct WindowRecord;
void ComposeLocked(WindowRecord& window, const std::string& composition, int cursorBytes);
bool CommitCompositionLocked(WindowRecord& window, const std::string& text);
// A message taken off a queue: a WM_IME_COMPOSITION's strings become the
// context's.
void NoteImeTakenLocked(const MSG& message);

}  // namespace hostwin
