// The DirectInput stand-in's own rules, on a plain window: the pads' state
// layout (ranges, dead zones, POVs, sliders, buttons), acquisition that
// follows the window's activation, exact state sizes, change events, and
// effects on pads that cannot play them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/HostDirectInput.h"
#include "host/HostDirectInputFake.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"

namespace {

// Drives joystick and keyboard devices through DirectInput on a small visible window, with input,
// focus changes and pads injected by host calls. SetUp shows the window, pumps its messages and
// creates the COM object; OpenLastPad then gives each test the pad it has just added, with data
// format and cooperative level already set. Tests must still acquire a device before reading it or
// starting an effect. TearDown removes scripted pads and clears the effect log, because both
// outlive a single fixture.
LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class DirectInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = "DirectInputTest";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "DirectInputTest", "t", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);  // shown: active
    Pump();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                               reinterpret_cast<void**>(&input_)),
              S_OK);
    // An object made through CoCreateInstance needs this call before use, unlike one from
    // DirectInput's own creation function.
    ASSERT_EQ(input_->Initialize(nullptr, DirectInputVersion), DI_OK);
  }
  void TearDown() override {
    // The interface is released while COM is still initialised.
    if (input_) input_->Release();
    CoUninitialize();
    DestroyWindow(window_);
    UnregisterClassA("DirectInputTest", nullptr);
    HostRemoveScriptedPads();
    HostClearDirectInputEffectLog();
  }
  // Empties the thread's queue without waiting, so messages caused by an injected change are
  // dispatched before the test goes on.
  void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // The last pad listed, made and set up as an exclusive foreground device.
  IDirectInputDevice7* OpenLastPad() {
    // The callback overwrites this GUID for each attached pad and continues, so the last one
    // listed remains. With no pad it stays GUID_NULL.
    GUID last = GUID_NULL;
    input_->EnumDevices(
        DIDEVTYPE_JOYSTICK,
        [](const DIDEVICEINSTANCEA* instance, void* context) -> BOOL {
          *static_cast<GUID*>(context) = instance->guidInstance;
          return DIENUM_CONTINUE;
        },
        &last, DIEDFL_ATTACHEDONLY);
    IDirectInputDevice7* pad = nullptr;
    EXPECT_EQ(input_->CreateDeviceEx(last, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&pad),
                                     nullptr),
              DI_OK);
    if (!pad) return nullptr;
    EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick), DI_OK);
    EXPECT_EQ(pad->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    return pad;
  }
  // Sends either property for the axis at a byte offset in the data format. A range uses a and b
  // as its minimum and maximum; a dead zone uses a and ignores b.
  static HRESULT SetAxis(IDirectInputDevice7* pad, REFGUID property, DWORD offset, LONG a, LONG b) {
    if (property == DIPROP_RANGE) {
      DIPROPRANGE range = {{sizeof range, sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, a, b};
      return pad->SetProperty(property, &range.diph);
    }
    DIPROPDWORD word = {{sizeof word, sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET},
                        static_cast<DWORD>(a)};
    return pad->SetProperty(property, &word.diph);
  }
  HWND window_ = nullptr;
  IDirectInput7* input_ = nullptr;
};

TEST_F(DirectInputTest, PadStateHasItsRangesDeadZonesPovsAndButtons) {
  const int virtualPad = HostInjectAttachPad(u8"パッド", 8, 32, 2);
  ASSERT_GE(virtualPad, 0);
  IDirectInputDevice7* pad = OpenLastPad();
  ASSERT_NE(pad, nullptr);
  DIDEVICEINSTANCEA info = {};
  info.dwSize = sizeof info;
  ASSERT_EQ(pad->GetDeviceInfo(&info), DI_OK);
  EXPECT_STREQ(info.tszInstanceName, "パッド");  // Shift-JIS
  EXPECT_EQ(info.dwDevType, DIDEVTYPE_JOYSTICK);

  EXPECT_EQ(SetAxis(pad, DIPROP_RANGE, DIJOFS_X, -1000, 1000), DI_OK);
  // Dead zones are given in ten-thousandths, so 2500 ignores the first quarter of the travel on
  // either side of the centre.
  EXPECT_EQ(SetAxis(pad, DIPROP_DEADZONE, DIJOFS_X, 2500, 0), DI_OK);
  EXPECT_EQ(SetAxis(pad, DIPROP_RANGE, DIJOFS_Y, -100, 100), DI_OK);
  // An empty range is refused, and so is the dead zone below, which is one above the maximum of
  // 10000.
  EXPECT_EQ(SetAxis(pad, DIPROP_RANGE, DIJOFS_Y, 5, 5), DIERR_INVALIDPARAM);
  EXPECT_EQ(SetAxis(pad, DIPROP_DEADZONE, DIJOFS_Y, 10001, 0), DIERR_INVALIDPARAM);
  // Offset 2 lies inside the four bytes of lX, so no axis starts there.
  EXPECT_EQ(SetAxis(pad, DIPROP_RANGE, 2, -1, 1), DIERR_OBJECTNOTFOUND);  // not an axis offset
  ASSERT_EQ(pad->Acquire(), DI_OK);

  struct Values {
    int X, Y, Z, Slider1;
    int Hat0;
    LONG WantX, WantY, WantZ, WantSlider1;
    DWORD WantPov0;
  };
  // Raw axes run from -32768 to 32767. X at 16384 is half-way: past the dead zone it gives (0.5 -
  // 0.25) / 0.75 of 1000, so 333, while -8000 is just under a quarter and reads 0. Z and the
  // slider keep the default range, where raw 0 becomes 32768. Hat bits 0x1 and 0x2 together mean
  // up and right, 4500 hundredths of a degree.
  const Values cases[] = {
      {0, 0, -32768, 32767, 0, 0, 0, 0, 65535, 0xFFFFFFFFu},
      {16384, 32767, 0, 0, 0x1, 333, 100, 32768, 32768, 0},       // half-way: past the dead zone
      {-8000, -32768, 32767, 0, 0x3, 0, -100, 65535, 32768, 4500},  // inside the dead zone
      {-32768, 0, 0, 0, 0x4 | 0x8, -1000, 0, 32768, 32768, 22500},
  };
  for (const Values& v : cases) {
    SCOPED_TRACE(testing::Message() << v.X << " " << v.Y << " " << v.Hat0);
    HostInjectPadAxis(virtualPad, 0, v.X);
    HostInjectPadAxis(virtualPad, 1, v.Y);
    HostInjectPadAxis(virtualPad, 2, v.Z);
    // Injected axis 7 arrives as the second slider, rglSlider[1].
    HostInjectPadAxis(virtualPad, 7, v.Slider1);
    HostInjectPadHat(virtualPad, 0, v.Hat0);
    // The highest of the 32 buttons is down whenever X is not zero, so the first case checks it
    // released and the others pressed.
    HostInjectPadButton(virtualPad, 31, v.X != 0);
    Pump();
    DIJOYSTATE state;
    ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, v.WantX);
    EXPECT_EQ(state.lY, v.WantY);
    EXPECT_EQ(state.lZ, v.WantZ);
    EXPECT_EQ(state.rglSlider[1], v.WantSlider1);
    EXPECT_EQ(state.rgdwPOV[0], v.WantPov0);
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);  // centred
    EXPECT_EQ(state.rgdwPOV[2], 0xFFFFFFFFu);  // no such hat
    EXPECT_EQ(state.rgbButtons[31], v.X != 0 ? 0x80 : 0);
  }
  DIJOYSTATE state;
  // The size must equal that of the data format; a buffer four bytes short is refused, not partly
  // filled.
  EXPECT_EQ(pad->GetDeviceState(sizeof state - 4, &state), DIERR_INVALIDPARAM);
  pad->Release();
  HostInjectDetachPad(virtualPad);
}

// Contrasts a foreground pad, which loses its acquisition with the window's focus, with a
// background keyboard, which keeps its own.
TEST_F(DirectInputTest, PadsFollowTheWindowsActivationKeyboardAndMouseDoNot) {
  HostAddScriptedPad("pad", 2, 2, 0, 1);
  IDirectInputDevice7* pad = OpenLastPad();
  ASSERT_NE(pad, nullptr);
  IDirectInputDevice7* keyboard = nullptr;
  ASSERT_EQ(input_->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                                   reinterpret_cast<void**>(&keyboard), nullptr),
            DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);  // not its own
  // A manual-reset event stays set after a wait, so the test has to reset it itself before the key
  // press it wants to see.
  HANDLE changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(keyboard->SetEventNotification(changed), DI_OK);
  BYTE keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  // The event may be changed only while the device is not acquired, which also explains the
  // Unacquire before it is removed at the end.
  EXPECT_EQ(keyboard->SetEventNotification(nullptr), DIERR_ACQUIRED);
  ASSERT_EQ(pad->Acquire(), DI_OK);
  DIJOYSTATE state;
  ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);

  HostInjectFocus(window_, 0);
  Pump();
  // The loss is reported once as DIERR_INPUTLOST; later reads say DIERR_NOTACQUIRED. Acquiring
  // again fails as long as another window is in front.
  EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
  EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Acquire(), DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);

  // Back in front the pad stays lost until acquired again.
  HostInjectFocus(window_, 1);
  Pump();
  EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
  EXPECT_EQ(pad->Acquire(), DI_OK);
  EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
  // DI_NOEFFECT is a success code that says the pad was already acquired.
  EXPECT_EQ(pad->Acquire(), DI_NOEFFECT);

  // A key sets the keyboard's event; the pad's own does not follow it.
  ResetEvent(changed);
  HostInjectKey(window_, 'K', 1);
  Pump();
  EXPECT_EQ(WaitForSingleObject(changed, 0), WAIT_OBJECT_0);
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
  // The array is indexed by DirectInput key code and not by character, so K is entry 0x25. The
  // high bit marks a pressed key.
  EXPECT_EQ(keys[0x25], 0x80);
  HostInjectKey(window_, 'K', 0);
  Pump();

  keyboard->Unacquire();
  keyboard->SetEventNotification(nullptr);
  keyboard->Release();
  pad->Release();
  // The keyboard has let go of the event by now, so its handle can be closed.
  CloseHandle(changed);
}

TEST_F(DirectInputTest, EffectsNeedAPadThatCanPlayThemAndRecordTheirPlay) {
  HostAddScriptedPad("still", 2, 2, 0, 0);
  IDirectInputDevice7* still = OpenLastPad();
  ASSERT_NE(still, nullptr);
  DICONSTANTFORCE force = {DI_FFNOMINALMAX};
  DIEFFECT effect = {};
  effect.dwSize = sizeof effect;
  // Without an end of its own, the effect plays until it is stopped or released, so the log does
  // not depend on timing.
  effect.dwDuration = INFINITE;
  effect.cbTypeSpecificParams = sizeof force;
  effect.lpvTypeSpecificParams = &force;
  IDirectInputEffect* made = nullptr;
  // The pad added with a last argument of 0 cannot play effects. The refusal leaves the output
  // pointer null.
  EXPECT_EQ(still->CreateEffect(GUID_ConstantForce, &effect, &made, nullptr), DIERR_UNSUPPORTED);
  EXPECT_EQ(made, nullptr);

  const int rumbling = HostAddScriptedPad("rumbling", 2, 2, 0, 1);
  // The new pad is now the last one listed, so the same helper opens it and not the first one.
  IDirectInputDevice7* pad = OpenLastPad();
  ASSERT_NE(pad, nullptr);
  ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &effect, &made, nullptr), DI_OK);
  EXPECT_EQ(made->Start(1, 0), DIERR_NOTACQUIRED);  // an exclusive device plays when acquired
  ASSERT_EQ(pad->Acquire(), DI_OK);
  EXPECT_EQ(made->Start(1, 0), DI_OK);
  EXPECT_EQ(made->Start(1, 0), DI_OK);
  EXPECT_EQ(made->Stop(), DI_OK);
  EXPECT_EQ(made->Start(1, 0), DI_OK);
  made->Release();  // a released effect stops
  const std::string n = std::to_string(rumbling);
  // Five calls give four entries. The second Start finds the effect already playing and adds none,
  // while the release of a playing effect writes the final stop.
  EXPECT_EQ(HostDirectInputEffectLog(), "pad " + n + " constant start\npad " + n +
                                            " constant stop\npad " + n + " constant start\npad " +
                                            n + " constant stop\n");
  pad->Release();
  still->Release();
}

}  // namespace
