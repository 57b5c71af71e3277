// The Direct3D stand-in's front end: the switch, the configured lists, the
// device and its state store, viewport and scene rules, reference counting,
// the recorder and fault injection, and draws landing in surface memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/Direct3DFixture.h"

namespace {

using namespace ddtest;
using namespace d3dtest;

// Drives the fixture's DirectDraw and Direct3D objects through their interface methods, then
// compares return codes, state read back with HostD3DInspect, recorded calls and pixels read from
// surfaces. Settings made through the host functions take no device argument, so a test sets the
// switch, list or fault first and only then makes the call that should feel it. The enumeration
// callbacks gather what they are shown into a Seen, which the tests check afterwards. Devices and
// surfaces are released by hand with the returned count checked, so an extra or missing reference
// shows up where it happens.
class Direct3D : public Direct3DFixture {};

// Passed as the context pointer to both callbacks below. The default StopAfter is larger than the
// lists used here, so an enumeration runs to its end unless a test lowers it.
struct Seen {
  std::vector<std::string> Names;
  std::vector<D3DDEVICEDESC7> Devices;
  std::vector<DDPIXELFORMAT> Formats;
  size_t StopAfter = 100;
};

// Copies the strings and the description, so the results do not depend on the enumerator's memory
// once the callback returns. The entry is stored before the count is compared, so the one that
// triggers the cancel is kept as well.
HRESULT SeeDevice(char* description, char* name, D3DDEVICEDESC7* desc, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->Names.push_back(std::string(description) + "/" + name);
  seen->Devices.push_back(*desc);
  return seen->Devices.size() < seen->StopAfter ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
}

// Counts Formats where SeeDevice counts Devices. With StopAfter 2 the first call stores one entry
// and 1 < 2 continues; the second stores another and 2 < 2 is false, so it cancels with two
// entries held.
HRESULT SeeFormat(DDPIXELFORMAT* format, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->Formats.push_back(*format);
  return seen->Formats.size() < seen->StopAfter ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
}

// Compares every byte, so dwSize and members the format does not use must match too, not only the
// masks and bit counts.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// dwSize has to be filled in before the call, as DirectDraw structures carry their own size. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
DDCAPS CapsOf(IDirectDraw7* dd) {
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  EXPECT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
  return caps;
}

// An environment variable set (or unset, for null) until the end of the
// scope, then put back as it was.
class ScopedEnvironment {
 public:
  // Copies the old value into a string, because the pointer from getenv may stop being valid once
  // the variable is changed.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnvironment() { Set(had_ ? old_.c_str() : nullptr); }
  // Can be called repeatedly within one scope. The saved value is taken only in the constructor,
  // so later calls do not alter what is put back.
  void Set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a plain pointer and used again in the destructor, so the name must outlive the object;
  // the tests pass literals.
  const char* name_;
  // Tells a variable that was set to an empty string from one that was not set at all, which old_
  // alone could not.
  bool had_ = false;
  std::string old_;
};

TEST_F(Direct3D, SwitchedOffByDefaultOnByEnvironmentOrTestCall) {
  const DWORD caps3d = DDSCAPS_3DDEVICE | DDSCAPS_TEXTURE;
  ScopedEnvironment env("ZK_DIRECT3D", nullptr);
  struct Case {
    const char* Value;  // null: unset
    bool On;
  };
  // Only "1" turns it on; any other value leaves the default.
  const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true},
                        {"", false},      {"01", false}, {"on", false}};
  for (const Case& c : cases) {
    const std::string name = c.Value ? std::string("\"") + c.Value + "\"" : "unset";
    // Drops the override left by the previous row. Without this the unset row would end with the
    // switch forced on, and the "0" row would then read as enabled. The variable is changed after
    // the reset, so the new value must still be picked up.
    HostD3DReset();  // back to the environment
    env.Set(c.Value);
    EXPECT_EQ(HostDirect3DEnabled(), c.On) << name;
    // Masking with both bits means they have to appear together or not at all; one without the
    // other fails in either case.
    EXPECT_EQ(CapsOf(dd_).ddsCaps.dwCaps & caps3d, c.On ? caps3d : 0u) << name;
    // Starts as a non-null dummy so that the refused case can prove the call itself wrote null.
    IDirect3D7* second = reinterpret_cast<IDirect3D7*>(1);
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&second)),
              c.On ? S_OK : E_NOINTERFACE)
        << name;
    if (c.On) {
      ASSERT_NE(second, nullptr);
      // A count of 0 shows that this query gave out an object with a count of its own, not a
      // further reference to the fixture's d3d_.
      EXPECT_EQ(second->Release(), 0u);
    } else {
      EXPECT_EQ(second, nullptr);
    }
    // The test call wins over the environment, either way.
    HostEnableDirect3D(!c.On);
    EXPECT_EQ(HostDirect3DEnabled(), !c.On) << name;
  }
  // Leaves the switch on whatever the last row of the table was.
  HostEnableDirect3D(true);
}

TEST_F(Direct3D, LargestTextureOfTheDefaultDeviceFromTheEnvironment) {
  ScopedEnvironment env("ZK_D3D_MAX_TEXTURE", nullptr);
  struct Case {
    const char* Value;  // null: unset
    DWORD Side;
  };
  // Powers of two from 16 to 4096 are taken. The neighbours 8 and 8192 are out of range, 300 is
  // not a power of two, and a sign or trailing text spoils the whole value; each of these falls
  // back to 1024 and is not clamped to the nearest limit.
  const Case cases[] = {{nullptr, 1024}, {"256", 256},  {"16", 16},     {"4096", 4096},
                        {"", 1024},      {"8", 1024},   {"8192", 1024}, {"300", 1024},
                        {"256x", 1024},  {"-256", 1024}, {"x", 1024}};
  for (const Case& c : cases) {
    // The variable must be set before HostD3DDefaultConfig runs, since the limit is worked out
    // while that config is built; installing the config then makes EnumDevices report it.
    env.Set(c.Value);
    HostD3DSetConfig(HostD3DDefaultConfig());
    Seen devices;
    ASSERT_EQ(d3d_->EnumDevices(SeeDevice, &devices), D3D_OK);
    ASSERT_EQ(devices.Devices.size(), 1u);
    const std::string name = c.Value ? c.Value : "unset";
    EXPECT_EQ(devices.Devices[0].dwMaxTextureWidth, c.Side) << name;
    EXPECT_EQ(devices.Devices[0].dwMaxTextureHeight, c.Side) << name;
    // HostD3DHalDevice is asked directly as well, so the ready-made description and the installed
    // one must agree.
    EXPECT_EQ(HostD3DHalDevice().Desc.dwMaxTextureWidth, c.Side) << name;
  }
}

TEST_F(Direct3D, DefaultListsAndLimits) {
  // Keeps a value from the surrounding shell from changing the 1024 expected below. The config is
  // rebuilt after this for the same reason.
  ScopedEnvironment noLimit("ZK_D3D_MAX_TEXTURE", nullptr);
  HostD3DSetConfig(HostD3DDefaultConfig());
  Seen devices;
  ASSERT_EQ(d3d_->EnumDevices(SeeDevice, &devices), D3D_OK);
  ASSERT_EQ(devices.Devices.size(), 1u);
  const D3DDEVICEDESC7& d = devices.Devices[0];
  EXPECT_TRUE(d.deviceGUID == IID_IDirect3DHALDevice);
  EXPECT_EQ(d.dwDeviceRenderBitDepth, DDBD_16 | DDBD_32);
  EXPECT_EQ(d.dwMinTextureWidth, 1u);
  EXPECT_EQ(d.dwMinTextureHeight, 1u);
  EXPECT_EQ(d.dwMaxTextureWidth, 1024u);
  EXPECT_EQ(d.dwMaxTextureHeight, 1024u);
  // The two caps together say that sides must be powers of two but need not be equal, so 64x32
  // would be acceptable.
  EXPECT_TRUE(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2);
  EXPECT_FALSE(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY);

  Seen z;
  ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, SeeFormat, &z), D3D_OK);
  ASSERT_EQ(z.Formats.size(), 1u);
  EXPECT_EQ(z.Formats[0].dwFlags, DDPF_ZBUFFER);
  EXPECT_EQ(z.Formats[0].dwZBufferBitDepth, 16u);

  IDirectDrawSurface7* target = MakeTarget(64, 32, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  Seen textures;
  ASSERT_EQ(device->EnumTextureFormats(SeeFormat, &textures), D3D_OK);
  // The comparison below goes by index, so the order is part of what is checked: the formats
  // without alpha come before those with it.
  const HostD3DFormat order[] = {HostD3DFormat::R5G6B5,   HostD3DFormat::X1R5G5B5,
                                 HostD3DFormat::X8R8G8B8, HostD3DFormat::A1R5G5B5,
                                 HostD3DFormat::A4R4G4B4, HostD3DFormat::A8R8G8B8};
  ASSERT_EQ(textures.Formats.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(SameFormat(textures.Formats[i], HostD3DPixelFormat(order[i]))) << i;
  }
  // A cancel ends the enumeration.
  Seen two;
  two.StopAfter = 2;
  // Stopping early is not an error: the enumeration still returns D3D_OK.
  ASSERT_EQ(device->EnumTextureFormats(SeeFormat, &two), D3D_OK);
  EXPECT_EQ(two.Formats.size(), 2u);
  // The device goes first because it holds a reference to its target; the other way round, the
  // target's Release would return 1.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Direct3D, ConfiguredListsComeInTheirOrder) {
  HostD3DConfig config = HostD3DDefaultConfig();
  // Both start as copies of the HAL entry, so anything not changed below, the description text
  // included, stays the same as in that entry.
  HostD3DDevice rgb = HostD3DHalDevice(), tnl = HostD3DHalDevice();
  rgb.Desc.deviceGUID = IID_IDirect3DRGBDevice;
  rgb.Name = "RGB";
  tnl.Desc.deviceGUID = IID_IDirect3DTnLHalDevice;
  tnl.Desc.dwDevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  // A maximum of 0 must be reported as it stands and not replaced with a default.
  tnl.Desc.dwMaxTextureWidth = tnl.Desc.dwMaxTextureHeight = 0;
  tnl.Name = "TnL";
  // The old first entry is copied into the new list before the assignment replaces the vector, so
  // the HAL device ends up in the middle.
  config.Devices = {rgb, config.Devices[0], tnl};
  DDPIXELFORMAT z24 = HostD3DZBufferFormat16(), stencil = HostD3DZBufferFormat16();
  z24.dwZBufferBitDepth = 24;
  // Only the flag changes; the bit depth stays at 16, which sets this entry apart from the 24-bit
  // one.
  stencil.dwFlags |= DDPF_STENCILBUFFER;
  config.ZBufferFormats = {z24, stencil};
  config.TextureFormats = {HostD3DPixelFormat(HostD3DFormat::A8R8G8B8)};
  HostD3DSetConfig(config);

  Seen devices;
  ASSERT_EQ(d3d_->EnumDevices(SeeDevice, &devices), D3D_OK);
  ASSERT_EQ(devices.Names.size(), 3u);
  EXPECT_EQ(devices.Names[0], "ZkLib host rasteriser/RGB");
  EXPECT_EQ(devices.Names[2], "ZkLib host rasteriser/TnL");
  EXPECT_EQ(devices.Devices[2].dwMaxTextureWidth, 0u);
  Seen z;
  ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, SeeFormat, &z), D3D_OK);
  ASSERT_EQ(z.Formats.size(), 2u);
  EXPECT_EQ(z.Formats[0].dwZBufferBitDepth, 24u);
  EXPECT_EQ(z.Formats[1].dwFlags, DDPF_ZBUFFER | DDPF_STENCILBUFFER);

  // Every configured device can be made; another GUID cannot.
  IDirectDrawSurface7* target = MakeTarget(32, 32, Xrgb8888());
  // One texture format comes back from each device, so the configured format list applies to all
  // three and is not tied to a single entry.
  for (const GUID* guid : {&IID_IDirect3DRGBDevice, &IID_IDirect3DHALDevice, &IID_IDirect3DTnLHalDevice}) {
    IDirect3DDevice7* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(*guid, target, &device), D3D_OK);
    Seen textures;
    ASSERT_EQ(device->EnumTextureFormats(SeeFormat, &textures), D3D_OK);
    EXPECT_EQ(textures.Formats.size(), 1u);
    EXPECT_EQ(device->Release(), 0u);
  }
  // A dummy again, to prove that a GUID absent from the list leaves null in the output and not
  // just an error code.
  IDirect3DDevice7* device = reinterpret_cast<IDirect3DDevice7*>(1);
  EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRefDevice, target, &device), D3DERR_INVALID_DEVICE);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Direct3D, DevicesNeedA3DSurfaceInADepthTheyRender) {
  // Each refused row breaks one condition only: the one without 3D caps has a depth the device
  // renders, and the 32-bit one has the right caps. The result code therefore points to the rule
  // that fired.
  struct Case {
    const char* Name;
    DWORD Caps;
    DDPIXELFORMAT Format;
    DWORD RenderDepths;
    HRESULT Expected;
  };
  const Case cases[] = {
      {"off-screen 16", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, Rgb565(), DDBD_16 | DDBD_32, D3D_OK},
      {"off-screen 32", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, Xrgb8888(), DDBD_16 | DDBD_32, D3D_OK},
      {"system memory", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE, Rgb565(),
       DDBD_16, D3D_OK},
      {"texture", DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, HostD3DPixelFormat(HostD3DFormat::A8R8G8B8),
       DDBD_32, D3D_OK},
      {"no 3D caps", DDSCAPS_OFFSCREENPLAIN, Rgb565(), DDBD_16, DDERR_INVALIDCAPS},
      {"32 bits on a 16-bit device", DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, Xrgb8888(), DDBD_16,
       DDERR_INVALIDPIXELFORMAT},
  };
  for (const Case& c : cases) {
    HostD3DConfig config = HostD3DDefaultConfig();
    // Replaces the depths the HAL device claims for this row. The config has to be installed
    // before CreateDevice for the row to mean anything.
    config.Devices[0].Desc.dwDeviceRenderBitDepth = c.RenderDepths;
    HostD3DSetConfig(config);
    IDirectDrawSurface7* surface = Make(64, 64, c.Format, c.Caps);
    ASSERT_NE(surface, nullptr) << c.Name;
    IDirect3DDevice7* device = nullptr;
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, surface, &device), c.Expected) << c.Name;
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    // Reaching 0 on the refused rows as well shows that a failed CreateDevice keeps no reference
    // to the surface.
    EXPECT_EQ(surface->Release(), 0u);
  }
  // The primary with DDSCAPS_3DDEVICE, which it reports.
  HostD3DSetConfig(HostD3DDefaultConfig());
  DDSURFACEDESC2 d = Describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE);
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&d, &primary, nullptr), DD_OK);
  DDSCAPS2 caps{};
  ASSERT_EQ(primary->GetCaps(&caps), DD_OK);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_3DDEVICE);
  IDirect3DDevice7* device = MakeDevice(primary);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(primary->Release(), 0u);
}

TEST_F(Direct3D, ReferencesAndReleasedObjects) {
  IDirectDrawSurface7* target = MakeTarget(32, 32, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  // The device holds its surface and the Direct3D object, which holds DirectDraw.
  EXPECT_EQ(target->Release(), 1u);
  // Three references: the fixture's own, the one held by the device, and the one just added.
  EXPECT_EQ(d3d_->AddRef(), 3u);
  EXPECT_EQ(d3d_->Release(), 2u);
  HostD3DRecordCalls(true);
  EXPECT_EQ(device->Release(), 0u);
  // The count is absolute, so this also needs every other surface to be gone by now.
  EXPECT_EQ(HostGetDirectDrawCounts().Surfaces, 0);  // the target went with it
  // Only the difference is checked further down, so calls counted earlier do not matter.
  const int before = HostD3DGetCounts().ReleasedObjectCalls;
  EXPECT_EQ(device->BeginScene(), DDERR_INVALIDOBJECT);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(HostD3DGetCounts().ReleasedObjectCalls, before + 2);
  const std::vector<HostD3DCall> calls = HostD3DTakeCalls();
  // Three calls were made on the device while recording, but the Release that ended it is not
  // listed; only the two made after that are.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Method, HostD3DMethod::BeginScene);
  EXPECT_TRUE(calls[0].ReleasedObject);
  EXPECT_EQ(calls[0].Result, DDERR_INVALIDOBJECT);
  EXPECT_EQ(calls[1].Method, HostD3DMethod::Release);

  // A released surface handed in.
  IDirectDrawSurface7* second = MakeTarget(32, 32, Rgb565());
  device = MakeDevice(second);
  IDirectDrawSurface7* texture = MakeTexture(8, 8, Rgb565());
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(device->SetTexture(0, texture), DDERR_INVALIDOBJECT);
  EXPECT_EQ(device->SetRenderTarget(texture, 0), DDERR_INVALIDOBJECT);
  // The device is alive here, so the flag also covers a released object passed as an argument, not
  // just one the method is called on.
  EXPECT_EQ(HostD3DTakeCalls().back().ReleasedObject, true);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);
  IDirect3D7* d3d = d3d_;
  // Clears the fixture's pointer, as the last reference is given up by hand on the next line.
  d3d_ = nullptr;
  EXPECT_EQ(d3d->Release(), 0u);
  IDirect3DDevice7* none = nullptr;
  // The surface is null too, but the code returned is the one for a released object.
  EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, nullptr, &none), DDERR_INVALIDOBJECT);
}

TEST_F(Direct3D, StateStoreDefaultsAndAnyValue) {
  IDirectDrawSurface7* target = MakeTarget(32, 16, Xrgb8888());
  IDirect3DDevice7* device = MakeDevice(target);
  HostD3DDeviceView view;
  // The view shows the state at the time of the call, so the test inspects again after each group
  // of changes.
  ASSERT_TRUE(HostD3DInspect(device, &view));
  const DWORD* rs = view.RenderStates;
  EXPECT_EQ(rs[D3DRENDERSTATE_ZENABLE], D3DZB_FALSE);  // no depth buffer attached
  EXPECT_EQ(rs[D3DRENDERSTATE_ZFUNC], D3DCMP_LESSEQUAL);
  EXPECT_EQ(rs[D3DRENDERSTATE_CLIPPING], 1u);
  EXPECT_EQ(rs[D3DRENDERSTATE_SHADEMODE], D3DSHADE_GOURAUD);
  EXPECT_EQ(rs[D3DRENDERSTATE_CULLMODE], D3DCULL_CCW);
  EXPECT_EQ(rs[D3DRENDERSTATE_SRCBLEND], D3DBLEND_ONE);
  EXPECT_EQ(rs[D3DRENDERSTATE_DESTBLEND], D3DBLEND_ZERO);
  EXPECT_EQ(rs[D3DRENDERSTATE_ALPHAFUNC], D3DCMP_ALWAYS);
  EXPECT_EQ(rs[D3DRENDERSTATE_LIGHTING], 1u);
  struct StageCase {
    DWORD Type, Stage0, Stage1, Stage7;
  };
  // Only stage 0 starts with its operations on. The texture coordinate index defaults to the
  // stage's own number, hence 0, 1 and 7; the other rows are the same for the three stages
  // sampled.
  const StageCase stages[] = {
      {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE, D3DTOP_DISABLE},
      {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_DISABLE, D3DTOP_DISABLE},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_TEXCOORDINDEX, 0, 1, 7},
      {D3DTSS_ADDRESS, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {D3DTSS_MAGFILTER, D3DTFG_POINT, D3DTFG_POINT, D3DTFG_POINT},
      {D3DTSS_MINFILTER, D3DTFN_POINT, D3DTFN_POINT, D3DTFN_POINT},
      {D3DTSS_MIPFILTER, D3DTFP_NONE, D3DTFP_NONE, D3DTFP_NONE},
  };
  for (const StageCase& c : stages) {
    EXPECT_EQ(view.StageStates[0][c.Type], c.Stage0) << c.Type;
    EXPECT_EQ(view.StageStates[1][c.Type], c.Stage1) << c.Type;
    EXPECT_EQ(view.StageStates[7][c.Type], c.Stage7) << c.Type;
  }
  // Any value is kept, even one that names no function.
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, 0), D3D_OK);
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(200), 12345), D3D_OK);
  // Index 200 names no state and is still stored, but 256 is refused. Stages behave likewise: 3 is
  // accepted and 8, one past the last, is not.
  EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(256), 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->SetTextureStageState(3, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), D3D_OK);
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), DDERR_INVALIDPARAMS);
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.RenderStates[D3DRENDERSTATE_ALPHAFUNC], 0u);
  EXPECT_EQ(view.RenderStates[200], 12345u);
  // One write to D3DTSS_ADDRESS sets both the U and the V mode.
  EXPECT_EQ(view.StageStates[3][D3DTSS_ADDRESSU], D3DTADDRESS_CLAMP);
  EXPECT_EQ(view.StageStates[3][D3DTSS_ADDRESSV], D3DTADDRESS_CLAMP);
  // Transforms, lights and material are kept too.
  D3DMATRIX m{};
  m.m[3][0] = 7;
  EXPECT_EQ(device->SetTransform(D3DTRANSFORMSTATE_VIEW, &m), D3D_OK);
  D3DLIGHT7 light{};
  light.dltType = D3DLIGHT_DIRECTIONAL;
  // Lights 0 and 1 are never set, so the expected count of 1 means lights actually set, not the
  // highest index plus one.
  EXPECT_EQ(device->SetLight(2, &light), D3D_OK);
  EXPECT_EQ(device->LightEnable(2, TRUE), D3D_OK);
  D3DMATERIAL7 material{};
  material.dvPower = 3;
  EXPECT_EQ(device->SetMaterial(&material), D3D_OK);
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.View.m[3][0], 7.0f);
  EXPECT_EQ(view.LightsSet, 1);
  EXPECT_EQ(view.LightsEnabled, 1);
  EXPECT_EQ(view.Material.dvPower, 3.0f);
  EXPECT_EQ(device->Release(), 0u);
  // Inspecting a released device reports failure through the return value.
  EXPECT_FALSE(HostD3DInspect(device, &view));
  EXPECT_EQ(target->Release(), 0u);

  // With a depth buffer attached, Z is on from the start.
  IDirectDrawSurface7* withDepth = MakeTarget(32, 16, Xrgb8888());
  IDirectDrawSurface7* depth = Make(32, 16, Depth16(), DDSCAPS_ZBUFFER);
  // The attachment has to come before MakeDevice, because the starting Z state is chosen when the
  // device is created.
  ASSERT_EQ(withDepth->AddAttachedSurface(depth), DD_OK);
  device = MakeDevice(withDepth);
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.RenderStates[D3DRENDERSTATE_ZENABLE], D3DZB_TRUE);
  EXPECT_EQ(device->Release(), 0u);
  // The remaining reference belongs to the attachment, so the depth buffer is released before the
  // surface that carries it.
  EXPECT_EQ(depth->Release(), 1u);
  EXPECT_EQ(withDepth->Release(), 0u);
}

TEST_F(Direct3D, ViewportRules) {
  IDirectDrawSurface7* big = MakeTarget(64, 48, Rgb565());
  IDirectDrawSurface7* small = MakeTarget(16, 16, Rgb565());
  IDirect3DDevice7* device = MakeDevice(big);
  HostD3DDeviceView view;
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.Viewport.dwWidth, 64u);
  EXPECT_EQ(view.Viewport.dwHeight, 48u);
  EXPECT_EQ(view.Viewport.dvMaxZ, 1.0f);
  struct Case {
    D3DVIEWPORT7 Viewport;
    HRESULT Expected;
  };
  // The viewport must have a size and lie wholly inside the 64x48 target. 10 + 54 = 64 and 8 + 40
  // = 48 just fit; 10 + 55 = 65 and 1 + 48 = 49 do not. In the last row the sum wraps to 0x10,
  // which would look small enough if left and width were simply added in 32 bits.
  const Case cases[] = {
      {{0, 0, 64, 48, 0, 1}, D3D_OK},
      {{10, 8, 54, 40, 0, 1}, D3D_OK},
      {{10, 8, 55, 40, 0, 1}, DDERR_INVALIDPARAMS},
      {{0, 1, 64, 48, 0, 1}, DDERR_INVALIDPARAMS},
      {{0, 0, 0, 48, 0, 1}, DDERR_INVALIDPARAMS},
      {{0xFFFFFFF0u, 0, 0x20, 48, 0, 1}, DDERR_INVALIDPARAMS},  // wraps past 2^32
  };
  for (const Case& c : cases) {
    D3DVIEWPORT7 v = c.Viewport;
    EXPECT_EQ(device->SetViewport(&v), c.Expected) << v.dwX << "," << v.dwY << " " << v.dwWidth;
  }
  D3DVIEWPORT7 v = {8, 8, 40, 30, 0, 1};
  ASSERT_EQ(device->SetViewport(&v), D3D_OK);
  // It survives a change of render target, even to a smaller one; drawing
  // then touches only viewport and target together.
  ASSERT_EQ(device->SetRenderTarget(small, 0), D3D_OK);
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.Viewport.dwX, 8u);
  EXPECT_EQ(view.Viewport.dwWidth, 40u);
  EXPECT_EQ(view.RenderTarget, small);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // The box reaches past the viewport and the target on every side, so the edges found below come
  // from clipping and not from the shape.
  std::vector<Vertex0> box = Box(-5, -5, 100, 100, 0xFFFFFFFF);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  // With culling off, the winding of the box's triangles cannot decide whether they appear.
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, box.data(), 6, 0), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // The viewport starts at 8 and the small target ends at 15, so the drawn area is 8 to 15 both
  // ways. The pixels at 7 lie just outside it, and (8, 8) and (15, 15) are its corners.
  EXPECT_EQ(PixelAt(small, 7, 8), 0u);
  EXPECT_EQ(PixelAt(small, 8, 7), 0u);
  EXPECT_EQ(PixelAt(small, 8, 8), 0xFFFFu);
  EXPECT_EQ(PixelAt(small, 15, 15), 0xFFFFu);
  // The first target must stay untouched after the switch.
  EXPECT_EQ(PixelAt(big, 20, 20), 0u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(small->Release(), 0u);
  EXPECT_EQ(big->Release(), 0u);
}

TEST_F(Direct3D, ScenesAndDrawsOutsideThem) {
  IDirectDrawSurface7* target = MakeTarget(32, 32, Xrgb8888());
  IDirect3DDevice7* device = MakeDevice(target);
  std::vector<Vertex0> box = Box(2, 2, 6, 6, 0xFF00FF00);
  WORD indices[] = {0, 1, 2};
  // Taken as a baseline so that only the two draws below are counted.
  const int outside = HostD3DGetCounts().DrawsOutsideScene;
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, box.data(), 6, 0),
            D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, Fvf0, box.data(), 6, indices, 3, 0),
            D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(HostD3DGetCounts().DrawsOutsideScene, outside + 2);
  EXPECT_EQ(PixelAt(target, 3, 3), 0u);
  EXPECT_EQ(device->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  // Scenes do not nest. The refused second BeginScene leaves the first one open, and a single
  // EndScene closes it.
  EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Direct3D, DrawsLandInSurfaceMemoryWithTheirRules) {
  IDirectDrawSurface7* target = MakeTarget(32, 24, Rgb565());
  IDirectDrawSurface7* depth = Make(32, 24, Depth16(), DDSCAPS_ZBUFFER);
  ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
  IDirect3DDevice7* device = MakeDevice(target);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // Fills the depth buffer with the farthest value, so the first draw passes the depth test
  // wherever it lands.
  fx.dwFillDepth = 0xFFFF;
  ASSERT_EQ(depth->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  // Red at z 0.5, then green behind it at z 0.75 over a larger box.
  std::vector<Vertex0> near = Box(10, 10, 20, 15, 0xFFFF0000), far = Box(0, 0, 32, 24, 0xFF00FF00);
  for (Vertex0& v : near) v.Z = 0.5f;
  for (Vertex0& v : far) v.Z = 0.75f;
  // The nearer box is drawn first on purpose. In the opposite order red would cover green even
  // with no depth test, and the result would prove nothing.
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, near.data(), 6, 0), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, far.data(), 6, 0), D3D_OK);
  // A locked target refuses a draw; a lost one too.
  DDSURFACEDESC2 lock{};
  lock.dwSize = sizeof lock;
  ASSERT_EQ(target->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, far.data(), 6, 0), DDERR_SURFACEBUSY);
  ASSERT_EQ(target->Unlock(nullptr), DD_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Box edges are half open: 10 to 20 covers columns 10 to 19, and 10 to 15 covers rows 10 to
      // 14.
      const bool red = x >= 10 && x < 20 && y >= 10 && y < 15;
      ASSERT_EQ(PixelAt(target, x, y), red ? 0xF800u : 0x07E0u) << x << "," << y;
      // Depth is scaled to 16 bits and rounded to nearest: 0.5 * 65535 = 32767.5 gives 32768, and
      // 0.75 * 65535 = 49151.25 gives 49151. Where red stands, green's larger value was rejected
      // and not written.
      ASSERT_EQ(PixelAt(depth, x, y), red ? 32768u : 49151u) << x << "," << y;
    }
  }
  HostMarkAllSurfacesLost();
  // Losing the surfaces does not stop a scene from opening or closing; only the draw reports it.
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, far.data(), 6, 0), DDERR_SURFACELOST);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(depth->Release(), 1u);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Direct3D, RecorderKeepsCallsWithTheirArgumentsAndVertices) {
  IDirectDrawSurface7* target = MakeTarget(16, 16, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_ZENABLE, 1), D3D_OK);  // before recording
  HostD3DRecordCalls(true);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0x80), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  D3DVIEWPORT7 vp = {1, 2, 3, 4, 0, 1};
  ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  std::vector<Vertex1> v = {{1, 2, 0, 1, 0x11223344, 0.25f, 0.5f},
                            {3, 4, 0, 1, 0x55667788, 0.75f, 1}};
  // Two vertices with three indices keep the two counts different, so a record that swapped them
  // would be noticed. The triangle has no area, which does not matter as no pixels are checked.
  WORD indices[] = {1, 0, 1};
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, Fvf1, v.data(), 2, indices, 3, 0), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  // Stopping the recorder keeps what it has already gathered, so EndScene is missing from the list
  // but the six earlier calls can still be taken.
  HostD3DRecordCalls(false);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const std::vector<HostD3DCall> calls = HostD3DTakeCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].Method, HostD3DMethod::SetRenderState);
  EXPECT_EQ(calls[0].Args, (std::vector<DWORD>{D3DRENDERSTATE_ALPHAREF, 0x80}));
  EXPECT_EQ(calls[0].Object, device);
  EXPECT_EQ(calls[1].Args, (std::vector<DWORD>{1, D3DTSS_COLOROP, D3DTOP_ADD}));
  // A viewport is split by type: the four integers go to Args and the depth range goes to Floats.
  EXPECT_EQ(calls[2].Args, (std::vector<DWORD>{1, 2, 3, 4}));
  EXPECT_EQ(calls[2].Floats, (std::vector<float>{0, 1}));
  EXPECT_EQ(calls[3].Method, HostD3DMethod::BeginScene);
  const HostD3DCall& draw = calls[4];
  EXPECT_STREQ(HostD3DMethodName(draw.Method), "DrawIndexedPrimitive");
  // The order is primitive type, vertex format, vertex count, index count, flags. The vertex and
  // index data are kept in fields of their own.
  EXPECT_EQ(draw.Args, (std::vector<DWORD>{D3DPT_TRIANGLESTRIP, Fvf1, 2, 3, 0}));
  // Vertices holds raw bytes, so its size is the vertex count times the vertex size.
  ASSERT_EQ(draw.Vertices.size(), 2 * sizeof(Vertex1));
  EXPECT_EQ(std::memcmp(draw.Vertices.data(), v.data(), draw.Vertices.size()), 0);
  EXPECT_EQ(draw.Indices, (std::vector<WORD>{1, 0, 1}));
  EXPECT_EQ(draw.Result, D3D_OK);
  EXPECT_EQ(calls[5].Method, HostD3DMethod::SetTexture);
  // A null texture is recorded as an entry and not left out.
  EXPECT_EQ(calls[5].Surfaces, (std::vector<const void*>{nullptr}));
  v[0].X = 99;  // the record holds copies
  EXPECT_NE(std::memcmp(draw.Vertices.data(), v.data(), draw.Vertices.size()), 0);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Direct3D, FaultsAsTable) {
  IDirectDrawSurface7* target = MakeTarget(16, 16, Rgb565());
  IDirect3DDevice7* device = MakeDevice(target);
  Seen seen;
  // Valid for the 16x16 target, so only the injected fault can make SetViewport refuse it.
  D3DVIEWPORT7 vp = {0, 0, 8, 8, 0, 1};
  IDirect3DDevice7* made = nullptr;
  void* d3d = nullptr;
  struct Case {
    HostD3DFault Fault;
    HRESULT Expected;
    // The lambdas capture by reference and are run three times each, so the variables declared
    // above must stay alive until the loop ends.
    std::function<HRESULT()> Call;
  };
  const Case cases[] = {
      {HostD3DFault::QueryInterface, E_NOINTERFACE,
       [&] { return dd_->QueryInterface(IID_IDirect3D7, &d3d); }},
      {HostD3DFault::EnumDevices, DDERR_GENERIC, [&] { return d3d_->EnumDevices(SeeDevice, &seen); }},
      {HostD3DFault::EnumZBufferFormats, DDERR_GENERIC,
       [&] { return d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, SeeFormat, &seen); }},
      {HostD3DFault::EnumTextureFormats, DDERR_GENERIC,
       [&] { return device->EnumTextureFormats(SeeFormat, &seen); }},
      {HostD3DFault::CreateDevice, DDERR_GENERIC,
       [&] { return d3d_->CreateDevice(IID_IDirect3DHALDevice, target, &made); }},
      {HostD3DFault::SetViewport, DDERR_INVALIDPARAMS, [&] { return device->SetViewport(&vp); }},
  };
  for (const Case& c : cases) {
    // Arms exactly two failures with the default result for that call; both are used up before the
    // next fault is set.
    HostD3DFail(c.Fault, 2);
    EXPECT_EQ(c.Call(), c.Expected) << static_cast<int>(c.Fault);
    EXPECT_EQ(c.Call(), c.Expected) << static_cast<int>(c.Fault);
    // An injected failure has to come before any callback runs, so nothing may have been
    // collected.
    EXPECT_TRUE(seen.Formats.empty() && seen.Devices.empty());
    HostD3DFail(c.Fault, 1, E_OUTOFMEMORY);  // a chosen result
    EXPECT_EQ(c.Call(), E_OUTOFMEMORY);
  }
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(d3d, nullptr);
  HostD3DDeviceView view;
  ASSERT_TRUE(HostD3DInspect(device, &view));
  EXPECT_EQ(view.Viewport.dwWidth, 16u);  // the refused viewport was not kept
  // Chosen render and stage states, until cleared.
  HostD3DFailRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, -1);
  HostD3DFailStageState(0, D3DTSS_ADDRESS, 1);
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 1), D3D_OK);
  // Stage 1 neither fails nor uses up the fault set for stage 0, which the next call still meets.
  EXPECT_EQ(device->SetTextureStageState(1, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), D3D_OK);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP), D3D_OK);
  ASSERT_TRUE(HostD3DInspect(device, &view));
  // A refused state is not stored, so the value stays at 0.
  EXPECT_EQ(view.RenderStates[D3DRENDERSTATE_ALPHABLENDENABLE], 0u);
  HostD3DClearFaults();
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1), D3D_OK);
  EXPECT_EQ(device->Release(), 0u);
  // Also shows that the three failed CreateDevice calls left no reference on the target.
  EXPECT_EQ(target->Release(), 0u);
}

}  // namespace
