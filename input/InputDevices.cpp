// DirectInput's start and end: the object, the joypads found, the mouse and
// the keyboard; and the table of virtual keys to DirectInput key codes.
#include "input/InputDevices.h"

#include <cstring>
#include <initializer_list>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"

// Brings DirectInput up and takes it down again, with everything it makes kept in InputState.
// InitDirectInput makes the object, then the pads, the mouse and the keyboard, and a non-null
// DirectInputObject means DirectInput is running. Failures weigh differently: no object gives -1,
// a pad that fails is left out, a mouse or keyboard that cannot be made ends the process, and a
// keyboard without its change event gives 1. EndDirectInput releases the devices before the
// object.
InputStateRecord InputState{};

// The order matters, since the separator splits the table, and a reader must stop at the end pair
// because no count goes with it. Both marks lie above 0xFF, out of reach of a virtual key.
// VK_RETURN stands in both parts: 0x1C is the main Enter, and 0x9C, the same code with 0x80 added,
// the numpad's. Each real key code must stay below 256, as it indexes KeyBuffer.
const VKToDIKPair VKToDIKTable[] = {
    // Part one: read from the message keyboard state after every device read.
    {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22},
    {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31},
    {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16},
    {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C},
    {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A},
    {VK_LEFT, 0xCB}, {VK_UP, 0xC8}, {VK_RIGHT, 0xCD}, {VK_DOWN, 0xD0},
    {VK_OEM_PLUS, 0x27},    // semicolon
    {VK_OEM_1, 0x92},       // colon
    {VK_OEM_4, 0x1A},       // left bracket
    {VK_OEM_6, 0x1B},       // right bracket
    {VK_OEM_3, 0x91},       // at
    {VK_OEM_102, 0x2B},     // backslash
    {VK_OEM_COMMA, 0x33},   // comma
    {VK_OEM_MINUS, 0x0C},   // minus
    {VK_OEM_5, 0x7D},       // yen
    {VK_OEM_PERIOD, 0x34},  // period
    {VK_OEM_2, 0x35},       // slash
    {VK_DELETE, 0xD3}, {VK_ESCAPE, 0x01}, {VK_SPACE, 0x39}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F},
    {VK_RETURN, 0x1C},
    {VK_NUMPAD0, 0x52}, {VK_NUMPAD1, 0x4F}, {VK_NUMPAD2, 0x50}, {VK_NUMPAD3, 0x51},
    {VK_NUMPAD4, 0x4B}, {VK_NUMPAD5, 0x4C}, {VK_NUMPAD6, 0x4D}, {VK_NUMPAD7, 0x47},
    {VK_NUMPAD8, 0x48}, {VK_NUMPAD9, 0x49},
    {VK_MULTIPLY, 0x37}, {VK_ADD, 0x4E}, {VK_SUBTRACT, 0x4A}, {VK_DECIMAL, 0x53}, {VK_DIVIDE, 0xB5},
    {VKToDIKSeparator, 0},
    // Part two: read from the device only, except without a keyboard device.
    {VK_RETURN, 0x9C},  // numpad Enter
    {VK_LSHIFT, 0x2A}, {VK_RSHIFT, 0x36}, {VK_LCONTROL, 0x1D}, {VK_RCONTROL, 0x9D},
    {VK_PRIOR, 0xC9}, {VK_NEXT, 0xD1}, {VK_END, 0xCF}, {VK_HOME, 0xC7}, {VK_INSERT, 0xD2},
    {VK_LMENU, 0x38}, {VK_RMENU, 0xB8}, {VK_SCROLL, 0x46}, {VK_CAPITAL, 0x3A}, {VK_PAUSE, 0xC5},
    {VK_F1, 0x3B}, {VK_F2, 0x3C}, {VK_F3, 0x3D}, {VK_F4, 0x3E}, {VK_F5, 0x3F}, {VK_F6, 0x40},
    {VK_F7, 0x41}, {VK_F8, 0x42}, {VK_F9, 0x43}, {VK_F10, 0x44}, {VK_F11, 0x57}, {VK_F12, 0x58},
    {VKToDIKEnd, VKToDIKEnd},
};

namespace {

constexpr LONG PadAxisRange = 1000;
// Counted in ten-thousandths of the way from centre to edge, whatever the axis range: 2500 makes
// the inner 25 percent read as the centre value 0, so the sign of an axis is enough to tell its
// direction.
constexpr DWORD PadDeadZone = 2500;  // a quarter of the range
constexpr DWORD KeyboardBufferSize = 100;

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// DI_POLLEDDEVICE counts as success too: the event is registered, but the device has to be polled
// for changes to show, as PollJoypadDevice does before each read.
bool NotificationSetUp(HRESULT result) { return result == DI_OK || result == DI_POLLEDDEVICE; }

// The fatal ends of the set-up: what was made goes, in this order, first.
[[noreturn]] void FailMouse(const char* text) {
  ReleaseAndClear(InputState.MouseDevice);
  ReleaseAndClear(InputState.DirectInputObject);
  TerminateWithLog(text);
}

[[noreturn]] void FailKeyboard(const char* text) {
  ReleaseAndClear(InputState.MouseDevice);
  ReleaseAndClear(InputState.KeyboardDevice);
  ReleaseAndClear(InputState.DirectInputObject);
  TerminateWithLog(text);
}

// The texts of a system device's three fatal set-up failures.
struct SetUpTexts {
  const char* Create;
  const char* Format;
  const char* Level;
};

// The system mouse or keyboard with its data format and the shared
// background level on the main window; each failure ends the process
// through `fail`, which releases what was made.
void MakeSystemDevice(REFGUID guid, const DIDATAFORMAT* format, IDirectInputDevice7** device,
                      const SetUpTexts& texts, void (*fail)(const char*)) {
  // The type of `fail` does not carry the noreturn mark, yet the steps rely on it: after a failed
  // creation the next line would use a device that does not exist. `device` must be the InputState
  // field that `fail` releases.
  if (FAILED(InputState.DirectInputObject->CreateDeviceEx(
          guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(device), nullptr))) {
    fail(texts.Create);
  }
  if (FAILED((*device)->SetDataFormat(format))) fail(texts.Format);
  if (FAILED((*device)->SetCooperativeLevel(GetLibraryWindowHandle(),
                                            DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
    fail(texts.Level);
  }
}

HRESULT SetAxisProperty(IDirectInputDevice7* device, REFGUID property, DWORD offset, LONG min,
                        LONG max, DWORD value) {
  // DIPH_BYOFFSET makes `offset` name an axis by its place in the data format, so SetDataFormat
  // must have run before.
  DIPROPHEADER header = {0, sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET};
  if (property == DIPROP_RANGE) {
    DIPROPRANGE range = {header, min, max};
    range.diph.dwSize = sizeof range;
    return device->SetProperty(property, &range.diph);
  }
  DIPROPDWORD word = {header, value};
  word.diph.dwSize = sizeof word;
  return device->SetProperty(property, &word.diph);
}

HRESULT SetRange(IDirectInputDevice7* device, DWORD offset) {
  return SetAxisProperty(device, DIPROP_RANGE, offset, -PadAxisRange, PadAxisRange, 0);
}

HRESULT SetDeadZone(IDirectInputDevice7* device, DWORD offset) {
  return SetAxisProperty(device, DIPROP_DEADZONE, offset, 0, 0, PadDeadZone);
}

// The two vibration effects every pad gets: infinite, on X and Y, at full
// gain; the sine swells in over half a second.
IDirectInputEffect* MakeEffect(IDirectInputDevice7* device, bool sine) {
  // The DIEFFECT below only points at these locals, so they have to live until CreateEffect
  // returns.
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG direction[2] = {0, 0};
  // The attack climbs from level 0 over 500000 microseconds. The one-second fade belongs to the
  // end of an effect, which an infinite duration never reaches.
  DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, DI_SECONDS / 2, 0, DI_SECONDS};
  // Full magnitude, no offset, phase 0 and a period of 1500000 microseconds, so one swing takes
  // 1.5 seconds.
  DIPERIODIC periodic = {DI_FFNOMINALMAX, 0, 0, DI_SECONDS * 3 / 2};
  DICONSTANTFORCE constant = {DI_FFNOMINALMAX};
  DIEFFECT effect;
  std::memset(&effect, 0, sizeof effect);
  effect.dwSize = sizeof effect;
  effect.dwFlags = DIEFF_OBJECTOFFSETS | (sine ? DIEFF_POLAR : DIEFF_CARTESIAN);
  effect.dwDuration = INFINITE;
  effect.dwSamplePeriod = 0;
  effect.dwGain = DI_FFNOMINALMAX;
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.dwTriggerRepeatInterval = 0;
  effect.cAxes = 2;
  effect.rgdwAxes = axes;
  effect.rglDirection = direction;
  effect.lpEnvelope = sine ? &envelope : nullptr;
  effect.cbTypeSpecificParams = sine ? sizeof periodic : sizeof constant;
  effect.lpvTypeSpecificParams = sine ? static_cast<void*>(&periodic) : &constant;
  effect.dwStartDelay = 0;
  IDirectInputEffect* made = nullptr;
  if (FAILED(device->CreateEffect(sine ? GUID_Sine : GUID_ConstantForce, &effect, &made, nullptr))) {
    // Null is an ordinary outcome for a pad without force feedback: the pad is kept, and
    // RefreshJoypadVibration passes over a missing effect.
    return nullptr;
  }
  return made;
}

// Steps 3 to 8 of a pad's set-up; the failure's log text, or null.
const char* SetUpPad(IDirectInputDevice7* device, JoypadRecord* pad, HANDLE* event) {
  // These steps need a device that is not yet acquired, because DirectInput refuses a new data
  // format or event on an acquired one. The caller acquires only after this function returns null.
  if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) {
    return "ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n";
  }
  // Force feedback needs exclusive access. The foreground level means the pad is lost when the
  // window leaves the front, and PollJoypadDevice then has to acquire it again.
  if (FAILED(device->SetCooperativeLevel(GetLibraryWindowHandle(),
                                         DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
    return "ジョイパッドデバイスの協調レベルの設定に失敗しました\n";
  }
  if (FAILED(SetRange(device, DIJOFS_X))) return "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n";
  if (FAILED(SetRange(device, DIJOFS_Y))) return "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n";
  // A pad may have no Z or RZ axis, so a failure here is let pass, while one on X or Y rejects the
  // device.
  SetRange(device, DIJOFS_Z);
  SetRange(device, DIJOFS_RZ);
  if (FAILED(SetDeadZone(device, DIJOFS_X))) {
    return "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n";
  }
  if (FAILED(SetDeadZone(device, DIJOFS_Y))) {
    return "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n";
  }
  SetDeadZone(device, DIJOFS_Z);
  SetDeadZone(device, DIJOFS_RZ);
  pad->SineEffect = MakeEffect(device, true);
  pad->ConstantForceEffect = MakeEffect(device, false);
  if (!pad->ConstantForceEffect) OutputDebugStringA("周期的エフェクトの作成に失敗しました。");
  pad->VibrationOn = 0;
  pad->VibrationPower = 10000;
  pad->ConstantForcePlaying = 0;
  pad->SinePlaying = 0;
  *event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!NotificationSetUp(device->SetEventNotification(*event))) {
    return "ジョイパッドイベントのセットアップが失敗しました\n";
  }
  return nullptr;
}

}  // namespace

BOOL EnumJoypadDeviceCallback(const DIDEVICEINSTANCEA* instance, void*) {
  // The slot is taken only when JoypadCount goes up at the end. A pad that fails leaves the count
  // alone, and the next device found uses the same slot.
  JoypadRecord* pad = &InputState.Joypads[InputState.JoypadCount];
  WriteAppLog("入力装置を見つけました\n");
  IDirectInputDevice7* device = nullptr;
  if (FAILED(InputState.DirectInputObject->CreateDeviceEx(
          instance->guidInstance, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&device),
          nullptr))) {
    WriteAppLog("入力装置の取得に失敗しました\n");
    return DIENUM_CONTINUE;
  }
  DIDEVICEINSTANCEA info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  device->GetDeviceInfo(&info);
  IndentAppLog();
  WriteAppLogFormat("デバイスの登録名:%s", info.tszInstanceName);
  WriteAppLogFormat("デバイスの製品登録名:%s", info.tszProductName);
  OutdentAppLog();

  HANDLE event = nullptr;
  if (const char* failure = SetUpPad(device, pad, &event)) {
    if (event) CloseHandle(event);
    // SetUpPad can fail after making the effects, so they are released here, before the device
    // they belong to.
    ReleaseAndClear(pad->SineEffect);
    ReleaseAndClear(pad->ConstantForceEffect);
    device->Release();
    WriteAppLog(failure);
    return DIENUM_CONTINUE;
  }
  // The result is not needed: a pad that cannot be acquired yet is tried again by PollJoypadDevice
  // when its read fails.
  device->Acquire();
  pad->PadEvent = event;
  pad->PadDevice = device;
  std::memset(&pad->PadState, 0, sizeof pad->PadState);
  ++InputState.JoypadCount;
  WriteAppLog("ジョイパッドの追加は正常に終了しました\n");
  // The eighth pad raises the count from 7 to 8 and stops the enumeration, so Joypads[8] is never
  // addressed.
  return InputState.JoypadCount >= JoypadLimit ? DIENUM_STOP : DIENUM_CONTINUE;
}

int InitDirectInput() {
  if (InputState.DirectInputObject) return 0;
  std::memset(&InputState, 0, sizeof InputState);
  WriteAppLog("DirectInput関係初期化処理\n");
  IndentAppLog();
  WriteAppLog("DirectInputオブジェクトの取得中... ");
  if (FAILED(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                              reinterpret_cast<void**>(&InputState.DirectInputObject)))) {
    InputState.DirectInputObject = nullptr;
    WriteAppLog("取得に失敗\n");
    OutdentAppLog();
    return -1;
  }
  WriteAppLog("成功\n");
  IndentAppLog();
  WriteAppLog("引き続き初期化処理... ");
  // An object from CoCreateInstance starts uninitialised, so this has to succeed before it can
  // enumerate or make devices.
  if (FAILED(InputState.DirectInputObject->Initialize(SystemState.InstanceHandle,
                                                      DirectInputVersion))) {
    WriteAppLog("初期化に失敗\n");
    ReleaseAndClear(InputState.DirectInputObject);
    OutdentAppLog();
    OutdentAppLog();
    return -1;
  }
  WriteAppLog("初期化成功\n");
  OutdentAppLog();

  // The enumeration callback acquires pads with foreground access, which works only while the main
  // window is in front, so this comes before EnumDevices.
  BringWindowToTop(GetLibraryWindowHandle());
  ProcessMessageUnlocked();

  WriteAppLog("ジョイパッドの初期化... \n");
  InputState.JoypadCount = 0;
  InputState.DirectInputObject->EnumDevices(DIDEVTYPE_JOYSTICK, EnumJoypadDeviceCallback, nullptr,
                                            DIEDFL_ATTACHEDONLY);
  WriteAppLog("ジョイパッドの初期化は正常に終了しました\n");

  WriteAppLog("マウスデバイスの初期化... ");
  MakeSystemDevice(GUID_SysMouse, &c_dfDIMouse2, &InputState.MouseDevice,
                   {"マウスデバイスの取得に失敗しました",
                    "マウスデバイスのデータ形式の設定に失敗しました",
                    "マウスデバイスの協調レベルの設定に失敗しました"},
                   FailMouse);
  WriteAppLog("初期化成功\n");
  InputState.KeyboardPollTime = timeGetTime();

  if (InputState.KeyboardFromWindowsOnly) {
    OutdentAppLog();
    WriteAppLog("DirectInput 関連の初期化は正常に終了しました\n");
    return 0;
  }

  WriteAppLog("キーボードデバイスの初期化... ");
  MakeSystemDevice(GUID_SysKeyboard, &c_dfDIKeyboard, &InputState.KeyboardDevice,
                   {"キーボードデバイスの取得に失敗しました",
                    "キーボードデバイスのデータ形式の設定に失敗しました",
                    "キーボードデバイスの協調レベルの設定に失敗しました"},
                   FailKeyboard);
  InputState.NoKeyboardStateMerge = 0;
  // With DIPH_DEVICE the property covers the whole device and the object field must be 0. A
  // failure is only logged, since the key state can be read without a buffer.
  DIPROPDWORD buffer = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE},
                        KeyboardBufferSize};
  if (FAILED(InputState.KeyboardDevice->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) {
    WriteAppLog("キーボードのプロパティ設定に失敗しました\n");
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!NotificationSetUp(InputState.KeyboardDevice->SetEventNotification(event))) {
    WriteAppLog("キーボードイベントのセットアップが失敗しました\n");
    if (event) CloseHandle(event);
    OutdentAppLog();
    // The result is 1 and not -1 because the object, the pads found and the mouse stay up.
    return 1;
  }
  InputState.KeyboardEvent = event;
  if (FAILED(InputState.KeyboardDevice->Acquire()) && FAILED(InputState.KeyboardDevice->Acquire())) {
    // FailKeyboard releases the devices and the object but not the event, so the event is closed
    // first.
    CloseHandle(InputState.KeyboardEvent);
    InputState.KeyboardEvent = nullptr;
    FailKeyboard("キーボードデバイスの取得に失敗しました");
  }
  WriteAppLog("初期化成功\n");
  InputState.KeyboardPollTime = timeGetTime();
  OutdentAppLog();
  WriteAppLog("DirectInput 関連の初期化は正常に終了しました\n");
  return 0;
}

int EndDirectInput() {
  if (!InputState.DirectInputObject) return 0;
  WriteAppLog("DirectInput 関連の終了処理... 完了\n");
  for (int n = 0; n < InputState.JoypadCount; ++n) {
    JoypadRecord& pad = InputState.Joypads[n];
    if (!pad.PadDevice) continue;
    // DirectInput refuses to change the event of an acquired device, so Unacquire comes first. The
    // handle is closed further down, once the device no longer refers to it.
    pad.PadDevice->Unacquire();
    pad.PadDevice->SetEventNotification(nullptr);
    for (IDirectInputEffect** effect : {&pad.ConstantForceEffect, &pad.SineEffect}) {
      if (*effect) (*effect)->Stop();
      ReleaseAndClear(*effect);
    }
    ReleaseAndClear(pad.PadDevice);
    if (pad.PadEvent) CloseHandle(pad.PadEvent);
    pad.PadEvent = nullptr;
  }
  if (InputState.KeyboardDevice) {
    InputState.KeyboardDevice->Unacquire();
    ReleaseAndClear(InputState.KeyboardDevice);
    if (InputState.KeyboardEvent) CloseHandle(InputState.KeyboardEvent);
    InputState.KeyboardEvent = nullptr;
  }
  if (InputState.MouseDevice) {
    InputState.MouseDevice->Unacquire();
    ReleaseAndClear(InputState.MouseDevice);
  }
  ReleaseAndClear(InputState.DirectInputObject);
  return 0;
}
