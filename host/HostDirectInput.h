// DirectInput 7 of the platform stand-in: the system keyboard, the system
// mouse and the joysticks, with force-feedback effects. Our own declarations
// with the names the input layer uses; backed by the window layer's input
// record (keys and mouse as SDL reports them to the window) and SDL's
// joysticks, rumble and haptics (HostDirectInput*.cpp).
//
// Rules the callers rely on:
// - Made by CoCreateInstance (CLSID_DirectInput, IID_IDirectInput7A), then
//   Initialize. Joysticks are SDL joysticks (not the game-controller
//   mapping), listed in SDL's order at EnumDevices, names in Shift-JIS.
// - The keyboard and mouse are non-exclusive background devices: they always
//   acquire and are never lost. Pads are acquired only while their window is
//   the active window; a deactivation unacquires them until Acquire again.
// - GetDeviceState wants the size of the device's data format exactly.
// - A device's notification event is set on every change of its state.
// - Effect calls record the wanted state; the window thread's event poll
//   plays it: SDL haptic effects where the pad has them, else its rumble
//   motors (constant force the low-frequency one, sine the high-frequency
//   one, at full strength). A pad with neither refuses CreateEffect.
#pragma once

#include "host/HostCom.h"

// ---- Results ----
#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DI_POLLEDDEVICE (static_cast<HRESULT>(2))
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_UNSUPPORTED (static_cast<HRESULT>(0x80004001u))
#define DIERR_DEVICENOTREG REGDB_E_CLASSNOTREG
#define DIERR_NOTINITIALIZED (static_cast<HRESULT>(0x80070015u))
#define DIERR_OLDDIRECTINPUTVERSION (static_cast<HRESULT>(0x8007047Eu))
#define DIERR_INPUTLOST (static_cast<HRESULT>(0x8007001Eu))
#define DIERR_NOTACQUIRED (static_cast<HRESULT>(0x8007000Cu))
#define DIERR_ACQUIRED (static_cast<HRESULT>(0x800700AAu))
#define DIERR_OTHERAPPHASPRIO (static_cast<HRESULT>(0x80070005u))
#define DIERR_OBJECTNOTFOUND (static_cast<HRESULT>(0x80070002u))

constexpr DWORD DirectInputVersion = 0x0700;

// ---- Classes, interfaces, devices, effects, properties ----
extern const CLSID CLSID_DirectInput;
extern const IID IID_IDirectInput7A;
extern const IID IID_IDirectInputDevice7A;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_ConstantForce;
extern const GUID GUID_Sine;
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_RANGE;
extern const GUID DIPROP_DEADZONE;

// ---- Enumeration ----
#define DIDEVTYPE_MOUSE 2u
#define DIDEVTYPE_KEYBOARD 3u
#define DIDEVTYPE_JOYSTICK 4u
#define DIEDFL_ALLDEVICES 0u
#define DIEDFL_ATTACHEDONLY 1u
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];  // Shift-JIS
  char tszProductName[260];
};
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* context);

// ---- Data formats: the three the devices know ----
#define DIDF_ABSAXIS 1u
#define DIDF_RELAXIS 2u
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDataSize;  // bytes GetDeviceState fills
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 key bytes, bit 7 held
extern const DIDATAFORMAT c_dfDIMouse2;    // DIMOUSESTATE2
extern const DIDATAFORMAT c_dfDIJoystick;  // DIJOYSTATE

struct DIMOUSESTATE2 {
  LONG lX;  // motion since the last read; lZ is the wheel (120 a notch)
  LONG lY;
  LONG lZ;
  BYTE rgbButtons[8];  // left, right, middle, X1, X2; bit 7 held
};

struct DIJOYSTATE {
  LONG lX;  // SDL axes 0-5; positive y is down
  LONG lY;
  LONG lZ;
  LONG lRx;
  LONG lRy;
  LONG lRz;
  LONG rglSlider[2];  // SDL axes 6 and 7
  DWORD rgdwPOV[4];   // hundredths of a degree clockwise from up; centred 0xFFFFFFFF
  BYTE rgbButtons[32];
};

// Object offsets of DIJOYSTATE.
#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
#define DIJOFS_SLIDER(n) (24u + 4u * (n))

// ---- Cooperative levels ----
#define DISCL_EXCLUSIVE 0x01u
#define DISCL_NONEXCLUSIVE 0x02u
#define DISCL_FOREGROUND 0x04u
#define DISCL_BACKGROUND 0x08u

// ---- Properties ----
#define DIPH_DEVICE 0u
#define DIPH_BYOFFSET 1u
struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;  // an object offset, or 0 with DIPH_DEVICE
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

// ---- Effects ----
#define DIEFF_OBJECTOFFSETS 0x02u
#define DIEFF_CARTESIAN 0x10u
#define DIEFF_POLAR 0x20u
#define DIEB_NOTRIGGER 0xFFFFFFFFu
#define DI_FFNOMINALMAX 10000
#define DI_SECONDS 1000000u

struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;  // microseconds
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};
struct DICONSTANTFORCE {
  LONG lMagnitude;
};
struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;  // microseconds
};
struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;  // microseconds; INFINITE plays until stopped
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

struct IDirectInputEffect : IUnknown {
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
};

struct IDirectInputDevice7 : IUnknown {
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT SetEventNotification(HANDLE event) = 0;  // null: none
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters,
                               IDirectInputEffect** out, IUnknown* outer) = 0;
};

struct IDirectInput7 : IUnknown {
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version) = 0;
  virtual HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, void* context,
                              DWORD flags) = 0;
  virtual HRESULT CreateDeviceEx(REFGUID device, REFIID iid, void** out, IUnknown* outer) = 0;
};
