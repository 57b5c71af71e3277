// The pads behind DirectInput's joysticks: SDL joysticks listed and opened
// on request, their state copied after each event poll, the wanted effects
// played through SDL's haptics or rumble; and the tests' scripted pads.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "host/HostDirectInputFake.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

// SDL's rumble stops by itself after its duration: a playing motor is asked
// again well before that.
constexpr Uint32 RumbleHoldMs = 1000;
// With a hold of 1000 ms and a renewal due after 400, a poll may come up to 600 ms late before the
// motor falls silent by itself.
constexpr Uint32 RumbleRenewMs = 400;

// SDL's device indices shift as pads come and go while the instance ID stays with the pad, so the
// index is looked up just before it is used. -1 means the pad is no longer plugged in.
int DeviceIndexOf(int32_t instanceId) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instanceId) return i;
  }
  return -1;
}

// Copies the joystick's state; true when anything changed.
bool ReadJoystickLocked(PadRecord& pad) {
  // The record is overwritten in place, so the old values are kept here for the comparison. Slots
  // beyond the pad's counts are not written below and so never count as a change.
  PadRecord before = {};
  std::memcpy(before.Axis, pad.Axis, sizeof pad.Axis);
  std::memcpy(before.Button, pad.Button, sizeof pad.Button);
  std::memcpy(before.Hat, pad.Hat, sizeof pad.Hat);
  const bool wasAttached = pad.Attached;
  pad.Attached = SDL_JoystickGetAttached(pad.Joystick) == SDL_TRUE;
  for (int i = 0; i < pad.Axes; ++i) pad.Axis[i] = SDL_JoystickGetAxis(pad.Joystick, i);
  for (int i = 0; i < pad.Buttons; ++i) pad.Button[i] = SDL_JoystickGetButton(pad.Joystick, i);
  for (int i = 0; i < pad.Hats; ++i) pad.Hat[i] = SDL_JoystickGetHat(pad.Joystick, i);
  return wasAttached != pad.Attached || std::memcmp(before.Axis, pad.Axis, sizeof pad.Axis) != 0 ||
         std::memcmp(before.Button, pad.Button, sizeof pad.Button) != 0 ||
         std::memcmp(before.Hat, pad.Hat, sizeof pad.Hat) != 0;
}

// Builds the SDL effect from the pad's parameters for that kind. Both kinds last until stopped,
// because the DirectInput side's wishes are followed through Want and not through a duration. A
// constant effect uses only Level.
SDL_HapticEffect HapticEffectFor(const PadRecord& pad, PadEffect kind) {
  const HapticParameters& p = pad.Parameters[static_cast<int>(kind)];
  SDL_HapticEffect effect;
  std::memset(&effect, 0, sizeof effect);
  if (kind == PadEffect::Constant) {
    effect.type = SDL_HAPTIC_CONSTANT;
    effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    effect.constant.length = SDL_HAPTIC_INFINITY;
    effect.constant.level = p.Level;
  } else {
    effect.type = SDL_HAPTIC_SINE;
    effect.periodic.direction.type = SDL_HAPTIC_POLAR;
    effect.periodic.length = SDL_HAPTIC_INFINITY;
    effect.periodic.period = p.PeriodMs;
    effect.periodic.magnitude = p.Level;
    effect.periodic.attack_length = p.AttackMs;
    effect.periodic.attack_level = p.AttackLevel;
    effect.periodic.fade_length = p.FadeMs;
    effect.periodic.fade_level = p.FadeLevel;
  }
  return effect;
}

// Acts only when the wish crosses between none and some: Want going from 1 to 2 does nothing, from
// 2 to 0 stops the effect. The SDL effect is made at the first start and kept for later ones, so
// Parameters are read only while the slot holds -1.
void PlayHapticLocked(PadRecord& pad, PadEffect kind) {
  const int k = static_cast<int>(kind);
  const bool want = pad.Want[k] > 0;
  if (want == pad.HapticRunning[k]) return;
  if (want) {
    if (pad.HapticEffect[k] < 0) {
      SDL_HapticEffect effect = HapticEffectFor(pad, kind);
      pad.HapticEffect[k] = SDL_HapticNewEffect(pad.Haptic, &effect);
    }
    if (pad.HapticEffect[k] >= 0) SDL_HapticRunEffect(pad.Haptic, pad.HapticEffect[k], 1);
  } else if (pad.HapticEffect[k] >= 0) {
    SDL_HapticStopEffect(pad.Haptic, pad.HapticEffect[k]);
  }
  // Noted even if SDL refused the effect, so a refused one is tried again only after Want has been
  // back at 0, not with every poll.
  pad.HapticRunning[k] = want;
}

// The constant effect drives the low-frequency motor and the sine the high-frequency one, each at
// full strength or off. SDL sets both motors in one call, so both values are worked out before
// anything is sent.
void PlayRumbleLocked(PadRecord& pad) {
  auto motor = [&](PadEffect kind) -> Uint16 {
    const int k = static_cast<int>(kind);
    // The route check keeps an effect that plays through haptics from also running a motor.
    return pad.Route[k] == EffectRoute::Rumble && pad.Want[k] > 0 ? 0xFFFF : 0;
  };
  const Uint16 low = motor(PadEffect::Constant);
  const Uint16 high = motor(PadEffect::Sine);
  const Uint32 now = SDL_GetTicks();
  const bool changed = low != pad.RumbleLow || high != pad.RumbleHigh;
  // Unsigned subtraction stays right when the tick count wraps. A motor last set at tick 5000 is
  // asked again by the first poll at or after 5400.
  const bool renew = (low || high) && now - pad.RumbleRenewedAt >= RumbleRenewMs;
  if (!changed && !renew) return;
  SDL_JoystickRumble(pad.Joystick, low, high, low || high ? RumbleHoldMs : 0);
  pad.RumbleLow = low;
  pad.RumbleHigh = high;
  pad.RumbleRenewedAt = now;
}

// Clearing Want first makes the play functions below see a wish that has ended, and they do the
// stopping. It must run while the SDL joystick is still open; a scripted pad only has its counts
// cleared.
void StopEffectsLocked(PadRecord& pad) {
  for (int k = 0; k < 2; ++k) pad.Want[k] = 0;
  if (!pad.Joystick) return;
  if (pad.Haptic) {
    PlayHapticLocked(pad, PadEffect::Constant);
    PlayHapticLocked(pad, PadEffect::Sine);
  }
  PlayRumbleLocked(pad);
}

}  // namespace

// The caller holds the state's mutex. Records are held by pointer, so the result stays valid when
// the list grows, but not once HostRemoveScriptedPads has erased the pad.
PadRecord* FindPadLocked(int id) {
  for (auto& pad : State().Input.Pads) {
    if (pad->Id == id) return pad.get();
  }
  return nullptr;
}

void NotifyLocked(const std::vector<HANDLE>& events) {
  for (HANDLE event : events) SetEvent(event);
}

bool StartJoysticks() {
  // Pads are exclusive foreground devices: the stand-in follows the window's
  // activation itself, and SDL's offscreen windows never get SDL's focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  SDL_InitSubSystem(SDL_INIT_HAPTIC);  // pads without haptics still rumble
  return true;
}

void StopJoysticks() {
  // The haptics may have failed to start without StartJoysticks failing, so they are stopped only
  // if they run.
  if (SDL_WasInit(SDL_INIT_HAPTIC)) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Gives each SDL instance a record the first time it is seen. Records of unplugged pads stay in
// the list but are not reported, which keeps numbers stable: with pads 0 and 1, unplugging the
// first leaves a listing of just 1.
std::vector<int> ListPadsLocked() {
  InputRecord& input = State().Input;
  std::vector<int> ids;
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      const int32_t instance = SDL_JoystickGetDeviceInstanceID(i);
      PadRecord* found = nullptr;
      for (auto& pad : input.Pads) {
        // Scripted pads keep the instance -1, which is also what SDL returns for an index that has
        // become invalid; without the check the two could match.
        if (!pad->Scripted && pad->InstanceId == instance) found = pad.get();
      }
      if (!found) {
        auto pad = std::make_unique<PadRecord>();
        pad->Id = input.NextPadId++;
        pad->InstanceId = instance;
        const char* name = SDL_JoystickNameForIndex(i);
        pad->Name = ToCp932(name ? name : "");
        // Taken before the move below empties `pad`; the record itself stays where it is on the
        // heap.
        found = pad.get();
        input.Pads.push_back(std::move(pad));
      }
      ids.push_back(found->Id);
    }
  }
  for (auto& pad : input.Pads) {
    if (pad->Scripted) ids.push_back(pad->Id);
  }
  return ids;
}

// A failed open leaves Users as it was, so only a call that returned true is to be paired with
// ClosePadLocked.
bool OpenPadLocked(PadRecord& pad) {
  if (pad.Scripted) {
    ++pad.Users;
    return true;
  }
  if (!pad.Joystick) {
    const int index = DeviceIndexOf(pad.InstanceId);
    SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick) return false;
    pad.Joystick = joystick;
    // The counts are cut to the sizes of the record's arrays, which every later loop relies on: a
    // pad with 40 buttons shows its first 32.
    pad.Axes = std::min(SDL_JoystickNumAxes(joystick), 8);
    pad.Buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
    pad.Hats = std::min(SDL_JoystickNumHats(joystick), 4);
    pad.CanRumble = SDL_JoystickHasRumble(joystick) == SDL_TRUE;
    if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(joystick) == 1) {
      pad.Haptic = SDL_HapticOpenFromJoystick(joystick);
      // If the haptics do not open, nothing counts as supported and the pad is still usable.
      const unsigned supported = pad.Haptic ? SDL_HapticQuery(pad.Haptic) : 0;
      pad.HapticConstant = (supported & SDL_HAPTIC_CONSTANT) != 0;
      pad.HapticSine = (supported & SDL_HAPTIC_SINE) != 0;
    }
    // Fills in the state at once, so the first reader need not wait for an event poll. The result
    // is dropped: opening sets no events.
    ReadJoystickLocked(pad);
  }
  ++pad.Users;
  return true;
}

void ClosePadLocked(PadRecord& pad) {
  if (--pad.Users > 0) return;
  // Before the close, while SDL can still be told to stop the motors and effects.
  StopEffectsLocked(pad);
  if (pad.Scripted || !pad.Joystick) return;
  if (pad.Haptic) SDL_HapticClose(pad.Haptic);  // frees its effects
  SDL_JoystickClose(pad.Joystick);
  pad.Joystick = nullptr;
  pad.Haptic = nullptr;
  pad.HapticConstant = pad.HapticSine = false;
  // The effect numbers belonged to the haptic device just closed. Back at -1, they make the next
  // open create its effects anew.
  for (int k = 0; k < 2; ++k) {
    pad.HapticEffect[k] = -1;
    pad.HapticRunning[k] = false;
    pad.Route[k] = EffectRoute::None;
  }
}

// Pads without an open joystick are passed over, scripted ones among them, whose setters notify by
// themselves. The rumble is visited on every poll, changed or not, because a motor that keeps
// running needs its renewal.
void RefreshPadsLocked() {
  for (auto& entry : State().Input.Pads) {
    PadRecord& pad = *entry;
    if (!pad.Joystick) continue;
    if (ReadJoystickLocked(pad)) NotifyLocked(pad.Notify);
    if (pad.Haptic) {
      PlayHapticLocked(pad, PadEffect::Constant);
      PlayHapticLocked(pad, PadEffect::Sine);
    }
    if (pad.CanRumble) PlayRumbleLocked(pad);
  }
}

}  // namespace hostwin

using namespace hostwin;

int HostAddScriptedPad(const char* nameUtf8, int axes, int buttons, int hats, int canRumble) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  InputRecord& input = State().Input;
  auto pad = std::make_unique<PadRecord>();
  pad->Id = input.NextPadId++;
  pad->Scripted = true;
  pad->Name = ToCp932(nameUtf8);
  // Clamped to the array sizes, since SetScriptedValue checks an index against these counts alone.
  pad->Axes = std::clamp(axes, 0, 8);
  pad->Buttons = std::clamp(buttons, 0, 32);
  pad->Hats = std::clamp(hats, 0, 4);
  pad->CanRumble = canRumble != 0;
  // Read now, because the move below leaves `pad` null.
  const int id = pad->Id;
  input.Pads.push_back(std::move(pad));
  return id;
}

// A pad still in use stays, so a device's later ClosePadLocked finds its record. Numbers of
// removed pads are not given out again.
void HostRemoveScriptedPads() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  auto& pads = State().Input.Pads;
  pads.erase(std::remove_if(pads.begin(), pads.end(),
                            [](const auto& pad) { return pad->Scripted && pad->Users == 0; }),
             pads.end());
}

namespace {

// One value of a scripted pad's state: its change sets the pad's events.
template <typename T, size_t N>
void SetScriptedValue(int pad, T (PadRecord::*values)[N], int PadRecord::*count, int index,
                      T value) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  PadRecord* record = FindPadLocked(pad);
  // Unknown pads, SDL's own pads and indices outside the pad's counts are ignored without a sign
  // to the caller.
  if (!record || !record->Scripted || index < 0 || index >= record->*count) return;
  T& slot = (record->*values)[index];
  // Setting the same value again sets no event, just as an unchanged SDL pad sets none in
  // RefreshPadsLocked.
  if (slot == value) return;
  slot = value;
  NotifyLocked(record->Notify);
}

}  // namespace

void HostSetScriptedPadAxis(int pad, int axis, int value) {
  // Clamping comes before the cast, so 40000 becomes 32767 and not -25536. The cast also gives the
  // value the array's element type, which the template needs to deduce one T.
  SetScriptedValue(pad, &PadRecord::Axis, &PadRecord::Axes, axis,
                   static_cast<int16_t>(std::clamp(value, -32768, 32767)));
}

void HostSetScriptedPadButton(int pad, int button, int down) {
  // Any nonzero `down` becomes 1, so 1 followed by 5 is no change.
  SetScriptedValue(pad, &PadRecord::Button, &PadRecord::Buttons, button,
                   static_cast<uint8_t>(down ? 1 : 0));
}

void HostSetScriptedPadHat(int pad, int hat, int sdlHatBits) {
  SetScriptedValue(pad, &PadRecord::Hat, &PadRecord::Hats, hat, static_cast<uint8_t>(sdlHatBits));
}

// Returns a copy made under the lock, one line per entry, each ended by a newline; empty when
// nothing was logged.
std::string HostDirectInputEffectLog() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  std::string log;
  for (const std::string& line : State().Input.EffectLog) log += line + "\n";
  return log;
}

void HostClearDirectInputEffectLog() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  State().Input.EffectLog.clear();
}
