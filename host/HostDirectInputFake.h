// The DirectInput stand-in's controls for tests: calls made to fail, call
// counts, scripted pads (no SDL behind them) and the record of effect
// starts and stops. Safe from any thread.
#pragma once

#include <string>

#include "host/WinTypes.h"

// Calls are named "<device>.<method>", the device being "DirectInput",
// "Mouse", "Keyboard" or "Pad": "DirectInput.Create" (the class factory),
// "DirectInput.Initialize", "Mouse.CreateDevice", "Pad.SetProperty",
// "Keyboard.GetDeviceState", "Pad.CreateEffect", ...
// From now on, after `skip` more calls of that name, the next `count` fail
// with `result`.
void HostFailDirectInputCall(const char* call, int skip, int count, HRESULT result);
// Forgets the failures and the counts.
void HostResetDirectInputCalls();
int HostDirectInputCallCount(const char* call);

// A pad listed after SDL's joysticks; its number (as in the effect record).
int HostAddScriptedPad(const char* nameUtf8, int axes, int buttons, int hats, int canRumble);
// Removes the scripted pads no device uses.
void HostRemoveScriptedPads();
// SDL's ranges: axes -32768..32767, buttons 0/1, hats SDL's hat bits.
void HostSetScriptedPadAxis(int pad, int axis, int value);
void HostSetScriptedPadButton(int pad, int button, int down);
void HostSetScriptedPadHat(int pad, int hat, int sdlHatBits);

// One line per start or stop of a pad's effect: "pad 0 constant start",
// "pad 0 sine stop", ...
std::string HostDirectInputEffectLog();
void HostClearDirectInputEffectLog();
