// The DirectInput objects of the stand-in: the DirectInput object, its
// keyboard, mouse and pad devices and the pads' effects, over the window
// layer's input record; and the failures tests ask for.
#include "host/HostDirectInput.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "host/HostCodePage.h"
#include "host/HostDirectInputFake.h"
#include "host/HostKernel.h"
#include "host/HostWindowInternal.h"

// Our own values.
extern const CLSID CLSID_DirectInput = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x01}};
const IID IID_IDirectInput7A = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x02}};
const IID IID_IDirectInputDevice7A = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x03}};
const GUID GUID_SysMouse = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x10}};
const GUID GUID_SysKeyboard = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x11}};
const GUID GUID_ConstantForce = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x20}};
const GUID GUID_Sine = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x21}};
const GUID DIPROP_BUFFERSIZE = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x30}};
const GUID DIPROP_RANGE = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x31}};
const GUID DIPROP_DEADZONE = {0x5A4B4449, 0x0007, 0x4E00, {0x9A, 0x1C, 0x44, 0x49, 0x37, 0x00, 0x00, 0x32}};

// SetDataFormat recognises these three by address, and GetDeviceState demands a buffer of exactly
// the size given last.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), DIDF_RELAXIS, 256};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), DIDF_RELAXIS, sizeof(DIMOUSESTATE2)};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE)};

// GetDeviceState copies these structures out whole, so padding or a changed member would shift
// what the caller reads.
static_assert(sizeof(DIMOUSESTATE2) == 20, "the mouse state is 20 bytes");
static_assert(sizeof(DIJOYSTATE) == 80, "the joystick state is 80 bytes");

using namespace hostwin;

namespace {

// ---- Failures on demand ----

struct CallRule {
  // Calls seen so far under this name, whether or not they were made to fail.
  int Calls = 0;
  // The index of the first call to fail, counted from the last reset and not from the request.
  int Skip = 0;
  int Failures = 0;
  HRESULT Result = DIERR_GENERIC;
};

// Guards the rules only. It is separate from State().Mutex, so Checked can be called before that
// one is taken.
std::mutex CallMutex;
std::map<std::string, CallRule>& CallRules() {
  // Made on first use and not destroyed, so calls made during static construction or at exit still
  // find a live map.
  static auto* rules = new std::map<std::string, CallRule>;
  return *rules;
}

// Counts the call; its forced failure, or DI_OK.
HRESULT Checked(const std::string& call) {
  std::lock_guard<std::mutex> hold(CallMutex);
  // An unknown name gets a fresh rule with no failures, which is how ordinary calls come to be
  // counted.
  CallRule& rule = CallRules()[call];
  const int calls = rule.Calls++;
  // With Skip 4 and Failures 2, the calls numbered 4 and 5 from zero fail, and number 6 succeeds
  // again.
  if (calls >= rule.Skip && calls < rule.Skip + rule.Failures) return rule.Result;
  return DI_OK;
}

// ---- Devices ----

enum class DeviceKind { Keyboard, Mouse, Pad };

// These words are the first half of the names that failures are requested by, such as
// "Mouse.Acquire", so changing one breaks the tests' requests.
const char* KindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Keyboard:
      return "Keyboard";
    case DeviceKind::Mouse:
      return "Mouse";
    default:
      return "Pad";
  }
}

// Differs from the first field of the fixed GUIDs above, so a pad's GUID cannot equal the system
// mouse's or keyboard's.
constexpr uint32_t PadGuidTag = 0x5A4B5044;

GUID PadGuid(int id) {
  GUID guid = {PadGuidTag, 0x0007, 0x4E00, {0x9A, 0x1C, 0, 0, 0, 0, 0, 0}};
  // The id fills the last four bytes of Data4 in native byte order. IsPadGuid reads it back the
  // same way, so both must change together.
  std::memcpy(guid.Data4 + 4, &id, sizeof id);
  return guid;
}

// Recognises the form only: a GUID with any id passes, and whether such a pad exists is left to
// the caller. `*id` is untouched on false.
bool IsPadGuid(REFGUID guid, int* id) {
  const GUID base = PadGuid(0);
  if (guid.Data1 != base.Data1 || guid.Data2 != base.Data2 || guid.Data3 != base.Data3 ||
      std::memcmp(guid.Data4, base.Data4, 4) != 0) {
    return false;
  }
  std::memcpy(id, guid.Data4 + 4, sizeof *id);
  return true;
}

// Copies a Shift-JIS name into a 260-byte field, cut on a character start.
void CopyName(char (&field)[260], const std::string& name) {
  size_t length = 0;
  while (length < name.size()) {
    const size_t step = HostIsLeadByte(static_cast<unsigned char>(name[length])) ? 2 : 1;
    // One byte is kept for the terminator. With 258 bytes copied, a two-byte character would reach
    // 260, over the limit of 259, so the copy stops at 258. A lead byte at the very end of the
    // name, with no second byte, is dropped too.
    if (length + step > sizeof field - 1 || length + step > name.size()) break;
    length += step;
  }
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

// Reference counting shared by the three objects.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The result of the atomic decrement is kept and tested, since reading the counter again could
    // see another thread's change and delete twice or not at all.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // A new object already carries its creator's reference.
  std::atomic<ULONG> references_{1};
};

constexpr int PadAxisCount = 8;

struct AxisSetting {
  bool Ranged = false;  // without a range: 0..65535
  LONG Min = 0;
  LONG Max = 65535;
  // SetProperty refuses values above 10000, which keeps the fraction in ScaleAxis within 0..1.
  DWORD DeadZone = 0;  // 0..10000 of the half range
};

// SDL's -32768..32767 into the axis's range, with its dead zone.
LONG ScaleAxis(int16_t raw, const AxisSetting& axis) {
  // The two sides have different divisors because the raw range is lopsided; this way both ends
  // reach exactly -1 and 1.
  double t = raw < 0 ? raw / 32768.0 : raw / 32767.0;
  const double dead = axis.DeadZone / 10000.0;
  // Also covers a dead zone of 10000: `t` never exceeds 1 in size, so this branch is taken and the
  // division by `1 - dead` below cannot be by zero.
  if (std::abs(t) <= dead) {
    t = 0;
  } else if (dead > 0) {
    // The travel left outside the dead zone is stretched to the full range, so the value does not
    // jump at its edge. With a dead zone of 2000 and a range of -1000..1000, raw 19660 gives about
    // 0.6, then (0.6 - 0.2) / 0.8 = 0.5, and so 500.
    t = (t < 0 ? -1 : 1) * (std::abs(t) - dead) / (1 - dead);
  }
  // The sums are done in double because the limits may span more than a LONG can hold. At rest the
  // default range gives 32767.5, which rounds to 32768.
  const double centre = (static_cast<double>(axis.Min) + axis.Max) / 2;
  const double half = (static_cast<double>(axis.Max) - axis.Min) / 2;
  return static_cast<LONG>(std::lround(centre + t * half));
}

// Angles are in hundredths of a degree, clockwise from up. The centred hat, and any combination
// not listed, gives the all-ones value that means no direction.
DWORD HatToPov(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return 0xFFFFFFFFu;
  }
}

class DeviceObject;

// One started or stopped effect on a pad. The strength and timing live in the pad's record, not
// here; this object adds only its own playing state and keeps the device alive.
class EffectObject : public Counted<IDirectInputEffect> {
 public:
  EffectObject(DeviceObject* device, PadEffect kind);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT Start(DWORD iterations, DWORD flags) override;
  HRESULT Stop() override;

 private:
  ~EffectObject() override;
  DeviceObject* device_;
  PadEffect kind_;
  // Lets each object add at most one to the pad's count: a second Start or Stop in a row changes
  // nothing.
  bool playing_ = false;
};

// A keyboard, mouse or pad as one client sees it. A format must be set before Acquire, and state
// can be read only while acquired. Pads are looked up by id on each use, since the record may be
// gone. Methods ending in `Locked` expect State().Mutex to be held already.
class DeviceObject : public Counted<IDirectInputDevice7> {
 public:
  DeviceObject(DeviceKind kind, int pad)
      : kind_(kind), pad_(pad), joysticks_(kind == DeviceKind::Pad && StartJoysticks()) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectInputDevice7A) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDirectInputDevice7*>(this);
    return DI_OK;
  }

  HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override {
    // Forced failures come before the argument checks, so a test gets its result even from a call
    // with bad arguments, and such a call is counted. The pattern relies on DI_OK being zero.
    if (HRESULT forced = Check("GetDeviceInfo")) return forced;
    if (!info || info->dwSize != sizeof *info) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(State().Mutex);
    info->dwDevType = kind_ == DeviceKind::Pad        ? DIDEVTYPE_JOYSTICK
                      : kind_ == DeviceKind::Keyboard ? DIDEVTYPE_KEYBOARD
                                                      : DIDEVTYPE_MOUSE;
    std::string name;
    if (kind_ == DeviceKind::Pad) {
      info->guidInstance = PadGuid(pad_);
      // A pad that has gone leaves the name empty, and the call still succeeds.
      if (PadRecord* pad = FindPadLocked(pad_)) name = pad->Name;
    } else {
      info->guidInstance = kind_ == DeviceKind::Keyboard ? GUID_SysKeyboard : GUID_SysMouse;
      name = kind_ == DeviceKind::Keyboard ? "Keyboard" : "Mouse";
    }
    info->guidProduct = info->guidInstance;
    CopyName(info->tszInstanceName, name);
    CopyName(info->tszProductName, name);
    return DI_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (HRESULT forced = Check("SetDataFormat")) return forced;
    if (acquired_) return DIERR_ACQUIRED;
    const DIDATAFORMAT* own = kind_ == DeviceKind::Keyboard ? &c_dfDIKeyboard
                              : kind_ == DeviceKind::Mouse  ? &c_dfDIMouse2
                                                            : &c_dfDIJoystick;
    // The address is compared, not the contents: a copy of the right format is refused.
    if (format != own) return DIERR_INVALIDPARAM;
    format_ = format;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    if (HRESULT forced = Check("SetCooperativeLevel")) return forced;
    if (acquired_) return DIERR_ACQUIRED;
    const bool exclusive = flags & DISCL_EXCLUSIVE;
    const bool foreground = flags & DISCL_FOREGROUND;
    // Exactly one flag of each pair must be given. Equal values mean that both or neither were
    // set, such as exclusive together with nonexclusive.
    if (exclusive == static_cast<bool>(flags & DISCL_NONEXCLUSIVE) ||
        foreground == static_cast<bool>(flags & DISCL_BACKGROUND)) {
      return DIERR_INVALIDPARAM;
    }
    // Only a foreground or exclusive device follows its window.
    std::lock_guard<std::mutex> hold(State().Mutex);
    // A background, nonexclusive device may pass a null window, but a window that is given must be
    // known in every case.
    if ((window || exclusive || foreground) && !FindWindowLocked(window)) return DIERR_INVALIDPARAM;
    window_ = window;
    foreground_ = foreground;
    return DI_OK;
  }

  HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
    if (HRESULT forced = Check("SetProperty")) return forced;
    // `dwHeaderSize` tells that this is a property header at all; `dwSize`, checked further down,
    // tells which larger structure it begins and so makes the casts valid.
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) {
        return DIERR_INVALIDPARAM;
      }
      if (acquired_) return DIERR_ACQUIRED;
      bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return DI_OK;
    }
    const bool range = property == DIPROP_RANGE;
    // Range and dead zone are accepted for pads only. Unlike the buffer size, they may change
    // while the device is acquired.
    if (!range && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
    if (kind_ != DeviceKind::Pad) return DIERR_UNSUPPORTED;
    if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) {
      return DIERR_INVALIDPARAM;
    }
    int first = 0, last = PadAxisCount - 1;
    if (header->dwHow == DIPH_BYOFFSET) {
      // The object is a byte offset into the joystick state, whose first eight fields are
      // four-byte axes. Offset 20 gives axis 5, the `lRz` field; offset 32 is past the last axis
      // and is refused.
      if (header->dwObj % 4 != 0 || header->dwObj / 4 >= PadAxisCount) return DIERR_OBJECTNOTFOUND;
      first = last = static_cast<int>(header->dwObj / 4);
      std::lock_guard<std::mutex> hold(State().Mutex);
      PadRecord* pad = FindPadLocked(pad_);
      // A single axis must exist on the pad, whereas a setting for the whole device goes to all
      // eight entries without asking the pad.
      if (!pad || first >= pad->Axes) return DIERR_OBJECTNOTFOUND;
    } else if (header->dwHow != DIPH_DEVICE) {
      return DIERR_INVALIDPARAM;
    }
    if (range) {
      const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
      // Equal limits are refused too, so the range always has some width.
      if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
      // The dead zone is carried over, so range and dead zone can be set in either order.
      for (int i = first; i <= last; ++i) axes_[i] = {true, r->lMin, r->lMax, axes_[i].DeadZone};
    } else {
      const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      if (zone > 10000) return DIERR_INVALIDPARAM;
      for (int i = first; i <= last; ++i) axes_[i].DeadZone = zone;
    }
    return DI_OK;
  }

  HRESULT SetEventNotification(HANDLE event) override {
    if (HRESULT forced = Check("SetEventNotification")) return forced;
    if (acquired_) return DIERR_ACQUIRED;
    std::lock_guard<std::mutex> hold(State().Mutex);
    std::vector<HANDLE>* list = NotifyListLocked();
    if (!list) return DIERR_INPUTLOST;
    // The old event leaves the list before the new one joins, so this device does not stay
    // registered for both. A null event just ends the notification. When the pad is gone, the
    // method has returned above with `event_` unchanged.
    if (event_) list->erase(std::remove(list->begin(), list->end(), event_), list->end());
    event_ = event;
    if (event_) list->push_back(event_);
    return DI_OK;
  }

  HRESULT Acquire() override {
    if (HRESULT forced = Check("Acquire")) return forced;
    if (!format_) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(State().Mutex);
    // Acquiring again while still valid must not reach the code below, or mouse motion not yet
    // read would be lost. A device that lost its window passes on and is acquired afresh.
    if (acquired_ && !LostLocked()) return DI_NOEFFECT;
    // A foreground device can be acquired only while its window is the active one.
    if (foreground_ && State().ActiveWindow != window_) return DIERR_OTHERAPPHASPRIO;
    if (kind_ == DeviceKind::Pad) {
      PadRecord* pad = FindPadLocked(pad_);
      if (!pad || !pad->Attached) return DIERR_INPUTLOST;
    }
    acquired_ = true;
    // Remembers how many deactivations there had been, so LostLocked can notice one even after the
    // window has become active again.
    epoch_ = State().Input.Deactivations;
    if (kind_ == DeviceKind::Mouse) {
      // Motion counts from the acquisition on.
      const InputRecord& input = State().Input;
      lastX_ = input.MouseTotalX;
      lastY_ = input.MouseTotalY;
      lastZ_ = input.MouseTotalZ;
    }
    return DI_OK;
  }

  HRESULT Unacquire() override {
    if (HRESULT forced = Check("Unacquire")) return forced;
    if (!acquired_) return DI_NOEFFECT;
    // From here the format, cooperative level and event can be changed again; the next Acquire
    // keeps those already set.
    acquired_ = false;
    return DI_OK;
  }

  HRESULT Poll() override {
    if (HRESULT forced = Check("Poll")) return forced;
    std::lock_guard<std::mutex> hold(State().Mutex);
    if (HRESULT unusable = UnusableLocked()) return unusable;
    return DI_NOEFFECT;  // the state is kept up to date without polling
  }

  HRESULT GetDeviceState(DWORD size, void* data) override {
    if (HRESULT forced = Check("GetDeviceState")) return forced;
    // The size must match the format exactly, which also bounds the copies made below.
    if (!format_ || !data || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(State().Mutex);
    if (HRESULT unusable = UnusableLocked()) return unusable;
    InputRecord& input = State().Input;
    switch (kind_) {
      case DeviceKind::Keyboard:
        std::memcpy(data, input.DikKeys, sizeof input.DikKeys);
        break;
      case DeviceKind::Mouse: {
        DIMOUSESTATE2 state;
        // Motion is the difference from this device's last read, after which the current totals
        // become the new base. With totals of 100 at acquisition, then 130 and 130, two reads give
        // 30 and 0. The base is kept per device, so one reader does not use up another's motion.
        state.lX = input.MouseTotalX - lastX_;
        state.lY = input.MouseTotalY - lastY_;
        state.lZ = input.MouseTotalZ - lastZ_;
        lastX_ = input.MouseTotalX;
        lastY_ = input.MouseTotalY;
        lastZ_ = input.MouseTotalZ;
        std::memcpy(state.rgbButtons, input.MouseButtons, sizeof state.rgbButtons);
        std::memcpy(data, &state, sizeof state);
        break;
      }
      case DeviceKind::Pad: {
        // The pointer needs no test: UnusableLocked has just found the pad under this same lock.
        const PadRecord& pad = *FindPadLocked(pad_);
        LONG values[PadAxisCount] = {};
        for (int i = 0; i < PadAxisCount; ++i) {
          // Axes the pad lacks read as 0, whatever range was set for them, not as the centre of
          // that range.
          values[i] = i < pad.Axes ? ScaleAxis(pad.Axis[i], axes_[i]) : 0;
        }
        DIJOYSTATE state;
        std::memset(&state, 0, sizeof state);
        state.lX = values[0];
        state.lY = values[1];
        state.lZ = values[2];
        state.lRx = values[3];
        state.lRy = values[4];
        state.lRz = values[5];
        state.rglSlider[0] = values[6];
        state.rglSlider[1] = values[7];
        for (int i = 0; i < 4; ++i) state.rgdwPOV[i] = i < pad.Hats ? HatToPov(pad.Hat[i]) : 0xFFFFFFFFu;
        // DirectInput marks a pressed button by the high bit of its byte.
        for (int i = 0; i < pad.Buttons; ++i) state.rgbButtons[i] = pad.Button[i] ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        break;
      }
    }
    return DI_OK;
  }

  HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out,
                       IUnknown* outer) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (HRESULT forced = Check("CreateEffect")) return forced;
    if (kind_ != DeviceKind::Pad) return DIERR_UNSUPPORTED;
    const bool constant = effect == GUID_ConstantForce;
    if (!constant && effect != GUID_Sine) return DIERR_DEVICENOTREG;
    // The size of the type-specific block must match the effect's kind, because HapticParametersOf
    // casts the untyped pointer by kind alone.
    const DWORD specific = constant ? sizeof(DICONSTANTFORCE) : sizeof(DIPERIODIC);
    if (!parameters || parameters->dwSize != sizeof(DIEFFECT) ||
        parameters->cbTypeSpecificParams != specific || !parameters->lpvTypeSpecificParams) {
      return DIERR_INVALIDPARAM;
    }
    const PadEffect kind = constant ? PadEffect::Constant : PadEffect::Sine;
    std::lock_guard<std::mutex> hold(State().Mutex);
    PadRecord* pad = FindPadLocked(pad_);
    if (!pad) return DIERR_INPUTLOST;
    // A true haptic effect is preferred. Plain rumble is the fallback, and a pad with neither
    // refuses the effect.
    const bool haptic = constant ? pad->HapticConstant : pad->HapticSine;
    const EffectRoute route = haptic           ? EffectRoute::Haptic
                              : pad->CanRumble ? EffectRoute::Rumble
                                               : EffectRoute::None;
    if (route == EffectRoute::None) return DIERR_UNSUPPORTED;
    const int k = static_cast<int>(kind);
    // The route and parameters are kept per pad and kind, not per effect object, so a later effect
    // of the same kind on this pad replaces the earlier one's strength and timing.
    pad->Route[k] = route;
    pad->Parameters[k] = HapticParametersOf(*parameters, constant);
    *out = new EffectObject(this, kind);
    return DI_OK;
  }

  // For the effects: whether they may play, and the pad they play on.
  bool PlayableLocked() { return UnusableLocked() == DI_OK; }
  int Pad() const { return pad_; }

 private:
  ~DeviceObject() override {
    {
      std::lock_guard<std::mutex> hold(State().Mutex);
      // The event must leave the list with the device, or the list would keep a handle nobody here
      // can take out any more. The list is null when the pad is gone.
      if (std::vector<HANDLE>* list = NotifyListLocked(); list && event_) {
        list->erase(std::remove(list->begin(), list->end(), event_), list->end());
      }
      if (kind_ == DeviceKind::Pad) {
        // Pairs with the OpenPadLocked that CreateDeviceEx made before constructing this device.
        if (PadRecord* pad = FindPadLocked(pad_)) ClosePadLocked(*pad);
      }
    }
    // Runs after the inner block has let go of the lock, and only if StartJoysticks succeeded for
    // this device, so starts and stops stay paired.
    if (joysticks_) StopJoysticks();
  }

  HRESULT Check(const char* method) const {
    return Checked(std::string(KindName(kind_)) + "." + method);
  }

  std::vector<HANDLE>* NotifyListLocked() {
    InputRecord& input = State().Input;
    if (kind_ == DeviceKind::Keyboard) return &input.KeyboardNotify;
    if (kind_ == DeviceKind::Mouse) return &input.MouseNotify;
    PadRecord* pad = FindPadLocked(pad_);
    return pad ? &pad->Notify : nullptr;
  }

  // A foreground device is lost once its window is deactivated.
  bool LostLocked() const {
    // Comparing the active window alone would miss a brief switch away. If the count was 4 at
    // Acquire and the window left and came back, it is active again but the count is 5, so the
    // device is lost.
    return foreground_ &&
           (State().ActiveWindow != window_ || State().Input.Deactivations != epoch_);
  }

  // Why the state cannot be read now, or DI_OK.
  HRESULT UnusableLocked() {
    if (!acquired_) return DIERR_NOTACQUIRED;
    bool lost = LostLocked();
    if (kind_ == DeviceKind::Pad) {
      PadRecord* pad = FindPadLocked(pad_);
      lost = lost || !pad || !pad->Attached;
    }
    if (!lost) return DI_OK;
    // Finding the loss also ends the acquisition: the first call reports DIERR_INPUTLOST, later
    // ones DIERR_NOTACQUIRED until Acquire succeeds.
    acquired_ = false;
    return DIERR_INPUTLOST;
  }

  static HapticParameters HapticParametersOf(const DIEFFECT& e, bool constant) {
    // Turns a magnitude and the overall gain, each capped at 10000, into 0..32767; the sign is
    // dropped. Magnitude -5000 with gain 5000 gives 2500, then 8191 after truncation. The caps
    // keep the result within an int16_t.
    auto level = [&](long magnitude) {
      const double scaled = std::min(std::abs(static_cast<double>(magnitude)), 10000.0) *
                            std::min<double>(e.dwGain, 10000) / 10000.0;
      return static_cast<int16_t>(scaled * 32767 / 10000);
    };
    // Microseconds become whole milliseconds, rounded down and capped: 1500 gives 1, and 40000000
    // gives 32767 instead of 40000.
    auto ms = [](DWORD microseconds) {
      return static_cast<uint16_t>(std::min<DWORD>(microseconds / 1000, 0x7FFF));
    };
    HapticParameters p;
    // A constant force uses its level alone; its envelope is not read, and the other fields keep
    // their defaults.
    if (constant) {
      p.Level = level(static_cast<const DICONSTANTFORCE*>(e.lpvTypeSpecificParams)->lMagnitude);
      return p;
    }
    const auto* periodic = static_cast<const DIPERIODIC*>(e.lpvTypeSpecificParams);
    p.Level = level(static_cast<long>(periodic->dwMagnitude));
    p.PeriodMs = ms(periodic->dwPeriod);
    // The envelope is optional; without one the attack and fade fields keep their defaults.
    if (const DIENVELOPE* envelope = e.lpEnvelope) {
      p.AttackMs = ms(envelope->dwAttackTime);
      p.AttackLevel = static_cast<uint16_t>(level(static_cast<long>(envelope->dwAttackLevel)));
      p.FadeMs = ms(envelope->dwFadeTime);
      p.FadeLevel = static_cast<uint16_t>(level(static_cast<long>(envelope->dwFadeLevel)));
    }
    return p;
  }

  DeviceKind kind_;
  // The pad's id, or -1 for the keyboard and mouse.
  int pad_;
  bool joysticks_;
  // Null until SetDataFormat succeeds, and Acquire and GetDeviceState refuse until then.
  const DIDATAFORMAT* format_ = nullptr;
  HWND window_ = nullptr;
  bool foreground_ = false;
  bool acquired_ = false;
  unsigned epoch_ = 0;
  // Borrowed from the caller: it is listed for notification but not closed here.
  HANDLE event_ = nullptr;
  DWORD bufferSize_ = 0;
  LONG lastX_ = 0;
  LONG lastY_ = 0;
  LONG lastZ_ = 0;
  AxisSetting axes_[PadAxisCount];
};

EffectObject::EffectObject(DeviceObject* device, PadEffect kind) : device_(device), kind_(kind) {
  // Keeps the device alive as long as the effect, even after the client has released it.
  // CreateEffect runs this while holding State().Mutex, so nothing here may take that lock.
  device_->AddRef();
}

EffectObject::~EffectObject() {
  // Stop comes first because it asks the device for its pad. Neither step may run under
  // State().Mutex: Stop takes it, and so does the device's destructor if this was the last
  // reference.
  Stop();
  device_->Release();
}

HRESULT EffectObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IUnknown*>(this);
  return DI_OK;
}

const char* EffectName(PadEffect kind) { return kind == PadEffect::Constant ? "constant" : "sine"; }

HRESULT EffectObject::Start(DWORD, DWORD) {
  if (HRESULT forced = Checked("Pad.EffectStart")) return forced;
  std::lock_guard<std::mutex> hold(State().Mutex);
  // Whatever makes the device unusable, even the loss of its window, is reported as not acquired.
  if (!device_->PlayableLocked()) return DIERR_NOTACQUIRED;
  PadRecord* pad = FindPadLocked(device_->Pad());
  if (!pad) return DIERR_INPUTLOST;
  if (playing_) return DI_OK;
  playing_ = true;
  // The pad counts the started effects of each kind, so stopping one does not cancel another of
  // the same kind.
  ++pad->Want[static_cast<int>(kind_)];
  State().Input.EffectLog.push_back("pad " + std::to_string(pad->Id) + " " + EffectName(kind_) +
                                    " start");
  return DI_OK;
}

// Works without an acquired device and cannot be made to fail by a test, so the destructor can
// rely on it to take back its count.
HRESULT EffectObject::Stop() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (!playing_) return DI_OK;
  // Cleared before the pad is looked up: if the pad is gone, its count went with it and there is
  // nothing left to take back.
  playing_ = false;
  PadRecord* pad = FindPadLocked(device_->Pad());
  if (!pad) return DI_OK;
  --pad->Want[static_cast<int>(kind_)];
  State().Input.EffectLog.push_back("pad " + std::to_string(pad->Id) + " " + EffectName(kind_) +
                                    " stop");
  return DI_OK;
}

// ---- The DirectInput object ----

class DirectInputObject : public Counted<IDirectInput7> {
 public:
  DirectInputObject() : joysticks_(StartJoysticks()) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDirectInput7A) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDirectInput7*>(this);
    return DI_OK;
  }

  HRESULT Initialize(HINSTANCE, DWORD version) override {
    if (HRESULT forced = Checked("DirectInput.Initialize")) return forced;
    // Versions outside the accepted span are refused at either end with different errors. A
    // refused call leaves an earlier successful initialization in force.
    if (version < 0x0300) return DIERR_INVALIDPARAM;
    if (version > DirectInputVersion) return DIERR_OLDDIRECTINPUTVERSION;
    initialized_ = true;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, void* context,
                      DWORD) override {
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (!callback) return DIERR_INVALIDPARAM;
    // Comes after the checks above, so calls made before Initialize or without a callback are not
    // counted.
    if (HRESULT forced = Checked("DirectInput.EnumDevices")) return forced;
    // Devices are gathered into copies first, so the callbacks need neither the lock nor the pads'
    // records.
    std::vector<DIDEVICEINSTANCEA> found;
    auto add = [&](DWORD type, const GUID& guid, const std::string& name) {
      DIDEVICEINSTANCEA instance;
      std::memset(&instance, 0, sizeof instance);
      instance.dwSize = sizeof instance;
      instance.guidInstance = instance.guidProduct = guid;
      instance.dwDevType = type;
      CopyName(instance.tszInstanceName, name);
      CopyName(instance.tszProductName, name);
      found.push_back(instance);
    };
    if (deviceType == 0 || deviceType == DIDEVTYPE_MOUSE) add(DIDEVTYPE_MOUSE, GUID_SysMouse, "Mouse");
    if (deviceType == 0 || deviceType == DIDEVTYPE_KEYBOARD) {
      add(DIDEVTYPE_KEYBOARD, GUID_SysKeyboard, "Keyboard");
    }
    if (deviceType == 0 || deviceType == DIDEVTYPE_JOYSTICK) {
      std::lock_guard<std::mutex> hold(State().Mutex);
      // Each listed id is looked up under the same lock that listed it, so the record is still
      // there to read the name from.
      for (int id : ListPadsLocked()) add(DIDEVTYPE_JOYSTICK, PadGuid(id), FindPadLocked(id)->Name);
    }
    // The callback may make devices: no lock is held while it runs.
    for (const DIDEVICEINSTANCEA& instance : found) {
      if (callback(&instance, context) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  HRESULT CreateDeviceEx(REFGUID device, REFIID iid, void** out, IUnknown* outer) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (iid != IID_IUnknown && iid != IID_IDirectInputDevice7A) return E_NOINTERFACE;
    int pad = -1;
    DeviceKind kind;
    if (device == GUID_SysKeyboard) {
      kind = DeviceKind::Keyboard;
    } else if (device == GUID_SysMouse) {
      kind = DeviceKind::Mouse;
    } else if (IsPadGuid(device, &pad)) {
      kind = DeviceKind::Pad;
    } else {
      return DIERR_DEVICENOTREG;
    }
    // Needs the kind first, so a request for an unknown device is refused without being counted
    // under any name.
    if (HRESULT forced = Checked(std::string(KindName(kind)) + ".CreateDevice")) return forced;
    if (kind == DeviceKind::Pad) {
      std::lock_guard<std::mutex> hold(State().Mutex);
      PadRecord* record = FindPadLocked(pad);
      // The pad is opened before the device exists, because the device's destructor is what closes
      // it. The lock ends with this block, before the constructor calls StartJoysticks.
      if (!record || !OpenPadLocked(*record)) return DIERR_DEVICENOTREG;
    }
    *out = static_cast<IDirectInputDevice7*>(new DeviceObject(kind, pad));
    return DI_OK;
  }

 private:
  ~DirectInputObject() override {
    if (joysticks_) StopJoysticks();
  }

  bool joysticks_;
  bool initialized_ = false;
};

HRESULT MakeDirectInput(REFIID iid, void** out) {
  if (HRESULT forced = Checked("DirectInput.Create")) return forced;
  auto* object = new DirectInputObject;
  HRESULT result = object->QueryInterface(iid, out);
  // Drops the creation reference. After a successful query the caller's reference remains; after a
  // failed one this destroys the object.
  object->Release();
  return result;
}

// Initializing this constant is what registers the factory; its value is not read here.
const bool Registered = HostRegisterClassFactory(CLSID_DirectInput, MakeDirectInput);

}  // namespace

void HostFailDirectInputCall(const char* call, int skip, int count, HRESULT result) {
  std::lock_guard<std::mutex> hold(CallMutex);
  CallRule& rule = CallRules()[call ? call : ""];
  // The skip is counted from now. After 3 calls, a skip of 1 and a count of 2 set Skip to 4: the
  // next call passes and the two after it fail. Negative arguments count as 0.
  rule.Skip = rule.Calls + std::max(skip, 0);
  rule.Failures = std::max(count, 0);
  rule.Result = result;
}

void HostResetDirectInputCalls() {
  std::lock_guard<std::mutex> hold(CallMutex);
  // Clears the counts together with the planned failures, so later numbering starts again from
  // zero.
  CallRules().clear();
}

int HostDirectInputCallCount(const char* call) {
  std::lock_guard<std::mutex> hold(CallMutex);
  // Looks the name up without adding it, so asking about a call that was not made leaves no entry
  // behind.
  auto found = CallRules().find(call ? call : "");
  return found == CallRules().end() ? 0 : found->second.Calls;
}
