// Direct3D start-up over the stand-in's configured devices and formats, the
// texture-format table it leaves, the end, and the release and re-acquire
// around a DirectDraw restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/D3DLayerFixture.h"
#include "support/LogFolder.h"

namespace {

using d3dtest::D3DLayerFixture;

class D3DStartupTest : public D3DLayerFixture {};

HostD3DDevice Device(const GUID& guid, DWORD maxTexture, DWORD depths = DDBD_16 | DDBD_32) {
  HostD3DDevice d = HostD3DHalDevice();
  d.Desc.deviceGUID = guid;
  d.Desc.dwMaxTextureWidth = d.Desc.dwMaxTextureHeight = maxTexture;
  d.Desc.dwDeviceRenderBitDepth = depths;
  return d;
}

// The extra flags are added to those of the 16-bit format, not put in their place, so the result
// still describes a Z buffer.
DDPIXELFORMAT Z(DWORD bits, DWORD extraFlags = 0) {
  DDPIXELFORMAT f = HostD3DZBufferFormat16();
  f.dwZBufferBitDepth = bits;
  f.dwFlags |= extraFlags;
  return f;
}

using F = HostD3DFormat;
DDPIXELFORMAT P(F f) { return HostD3DPixelFormat(f); }

// The table's nine entries as letters: a R5G6B5, b X1R5G5B5, c X8R8G8B8,
// d A1R5G5B5, e A4R4G4B4, f A8R8G8B8, - empty.
std::string Entries() {
  // The order fixes the letters: index k becomes 'a' + k, so A1R5G5B5 at index 3 reads as d.
  // Reordering this list changes the meaning of the Table strings.
  const F formats[] = {F::R5G6B5, F::X1R5G5B5, F::X8R8G8B8, F::A1R5G5B5, F::A4R4G4B4, F::A8R8G8B8};
  std::string out;
  for (int i = 0; i < TextureFormatCount; ++i) {
    const DDPIXELFORMAT* p = G_D3D_GetTexturePixelFormat(i);
    // A format that matches none of the six stays '?', which no expected string contains, so an
    // unforeseen format fails the comparison instead of passing for an empty entry.
    char letter = p == nullptr ? '-' : '?';
    for (int k = 0; p != nullptr && k < 6; ++k) {
      const DDPIXELFORMAT want = P(formats[k]);
      // The alpha mask is needed here: X1R5G5B5 and A1R5G5B5 have the same depth and colour masks,
      // as do X8R8G8B8 and A8R8G8B8. The blue mask is left out because the other four values
      // already tell the six formats apart.
      if (p->dwRGBBitCount == want.dwRGBBitCount && p->dwRBitMask == want.dwRBitMask &&
          p->dwGBitMask == want.dwGBitMask && p->dwRGBAlphaBitMask == want.dwRGBAlphaBitMask) {
        letter = static_cast<char>('a' + k);
      }
    }
    out += letter;
  }
  return out;
}

// One configuration with its expected outcome. When FailLine is set, the fields after it are not
// read, which is why those cases can leave Chosen null.
struct StartCase {
  const char* Name;
  std::function<void(HostD3DConfig&)> Configure;
  DDPIXELFORMAT Screen;
  int ScreenBits;  // the depth devices must render; 0: the screen format's
  const char* FailLine;  // null: the start succeeds
  const GUID* Chosen;
  DWORD MaxTexture, MinTexture;
  const char* Table;
};

TEST_F(D3DStartupTest, TheConfiguredListsDecideDeviceZFormatTextureFormatsAndLimits) {
  const DDPIXELFORMAT x8 = ddtest::Xrgb8888(), r565 = ddtest::Rgb565(),
                      r555 = ddtest::Rgb(16, 0x7C00, 0x03E0, 0x001F);
  auto keep = [](HostD3DConfig&) {};
  const StartCase cases[] = {
      {"the defaults", keep, x8, 0, nullptr, &IID_IDirect3DHALDevice, 1024, 1, "acefdfacf"},
      {"a later HAL device replaces the first",
       [](HostD3DConfig& c) {
         // The later device wins by its place in the list, not by its size: the expected limit is
         // 256 although the first offers 512.
         c.Devices = {Device(IID_IDirect3DHALDevice, 512), Device(IID_IDirect3DHALDevice, 256)};
       },
       x8, 0, nullptr, &IID_IDirect3DHALDevice, 256, 1, "acefdfacf"},
      {"a TnLHAL device ends the search",
       [](HostD3DConfig& c) {
         // The HAL device after the TnLHAL one would bring the limit down to 256 if the search
         // went on, so an expected 2048 shows that it stopped.
         c.Devices = {Device(IID_IDirect3DHALDevice, 512), Device(IID_IDirect3DTnLHalDevice, 2048),
                      Device(IID_IDirect3DHALDevice, 256)};
       },
       x8, 0, nullptr, &IID_IDirect3DTnLHalDevice, 2048, 1, "acefdfacf"},
      {"no device renders 32 bits",
       [](HostD3DConfig& c) { c.Devices = {Device(IID_IDirect3DHALDevice, 512, DDBD_16)}; }, x8,
       0, "現在の画面モードで使用できる描画デバイスが見つかりませんでした", nullptr, 0, 0, ""},
      {"a software device only",
       [](HostD3DConfig& c) { c.Devices = {Device(IID_IDirect3DRGBDevice, 512)}; }, x8, 0,
       "現在の画面モードで使用できる描画デバイスが見つかりませんでした", nullptr, 0, 0, ""},
      {"a 24-bit screen", keep, x8, 24,
       "現在の画面モードで使用できる描画デバイスが見つかりませんでした", nullptr, 0, 0, ""},
      {"Z formats of 24 and 32 bits only",
       [](HostD3DConfig& c) { c.ZBufferFormats = {Z(24), Z(32)}; }, x8, 0,
       "使用可能なＺバッファが見つかりませんでした", nullptr, 0, 0, ""},
      {"a 16-bit Z format with stencil",
       [](HostD3DConfig& c) { c.ZBufferFormats = {Z(16, DDPF_STENCILBUFFER)}; }, x8, 0,
       "使用可能なＺバッファが見つかりませんでした", nullptr, 0, 0, ""},
      {"32-bit textures only",
       [](HostD3DConfig& c) { c.TextureFormats = {P(F::X8R8G8B8), P(F::A8R8G8B8)}; }, x8, 0,
       "使用可能なテクスチャフォーマットが見つかりませんでした", nullptr, 0, 0, ""},
      {"no 32-bit plain format",
       [](HostD3DConfig& c) { c.TextureFormats = {P(F::R5G6B5), P(F::A4R4G4B4), P(F::A8R8G8B8)}; },
       x8, 0, nullptr, &IID_IDirect3DHALDevice, 1024, 1, "aaefefaaf"},
      {"no 0xFF000000 alpha",
       [](HostD3DConfig& c) { c.TextureFormats = {P(F::R5G6B5), P(F::X8R8G8B8), P(F::A4R4G4B4)}; },
       x8, 0, nullptr, &IID_IDirect3DHALDevice, 1024, 1, "aceeeeace"},
      {"555 then 565 on a 565 screen",
       [](HostD3DConfig& c) { c.TextureFormats = {P(F::X1R5G5B5), P(F::R5G6B5)}; }, r565, 0,
       nullptr, &IID_IDirect3DHALDevice, 1024, 1, "aa----aa-"},
      {"555 then 565 on a 555 screen",
       [](HostD3DConfig& c) { c.TextureFormats = {P(F::X1R5G5B5), P(F::R5G6B5)}; }, r555, 0,
       nullptr, &IID_IDirect3DHALDevice, 1024, 1, "bb----bb-"},
      {"limits of 0",
       [](HostD3DConfig& c) {
         // A reported limit of 0 is replaced rather than taken literally: the expected values are
         // 256 for the maximum and 32 for the minimum.
         c.Devices = {Device(IID_IDirect3DHALDevice, 0)};
         c.Devices[0].Desc.dwMinTextureWidth = c.Devices[0].Desc.dwMinTextureHeight = 0;
       },
       x8, 0, nullptr, &IID_IDirect3DHALDevice, 256, 32, "acefdfacf"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HostD3DConfig config = HostD3DDefaultConfig();
    D3DDEVICEDESC7& desc = config.Devices[0].Desc;
    // Set before Configure runs, so a case that replaces the device list brings its own limits.
    // The reference must not be used after that call, since the device it refers to may be gone.
    desc.dwMaxTextureWidth = desc.dwMaxTextureHeight = 1024;  // the limit the cases expect
    c.Configure(config);
    HostD3DSetConfig(config);
    UseScreenFormat(c.Screen);
    // Comes after UseScreenFormat so that the case's value is the one left standing. The 24-bit
    // case keeps the 32-bit pixel format and changes only the depth asked of the devices, which
    // offer 16 and 32.
    if (c.ScreenBits != 0) DirectDrawScreenState.ScreenImageBits = c.ScreenBits;
    LogFolder log;
    if (c.FailLine != nullptr) {
      EXPECT_EQ(G_D3D_Init(), -1);
      EXPECT_NE(log.Read().find(c.FailLine), std::string::npos);
      // A failed start must undo what it had already made, including the Direct3D object obtained
      // before the device or format search failed. There is then nothing to end, so the case skips
      // G_D3D_End.
      EXPECT_EQ(D3DSystemState.Direct3DObject, nullptr);
      EXPECT_EQ(G_D3D_GetDevice(), nullptr);
      EXPECT_EQ(HostD3DGetCounts().Devices, 0);
      EXPECT_EQ(HostD3DGetCounts().Direct3DObjects, 1) << "only the fixture's own";
      continue;
    }
    ASSERT_EQ(G_D3D_Init(), 0);
    EXPECT_EQ(D3DSystemState.DeviceDesc.deviceGUID, *c.Chosen);
    EXPECT_EQ(D3DSystemState.MaxTextureSize, c.MaxTexture);
    EXPECT_EQ(D3DSystemState.MinTextureSize, c.MinTexture);
    EXPECT_EQ(Entries(), c.Table);
    EXPECT_EQ(G_D3D_GetZBufferPixelFormat()->dwZBufferBitDepth, 16u);
    EXPECT_NE(G_D3D_GetDevice(), nullptr);
    EXPECT_EQ(D3DSystemState.FrontBufferTarget, 1);
    EXPECT_EQ(D3DSystemState.CaptureMethodIndex, -1);
    // Needed for the next case, whose start would otherwise be refused as a second one.
    EXPECT_EQ(G_D3D_End(), 0);
  }
}

TEST_F(D3DStartupTest, StartEndReleaseAndAcquireLogTheirStepsInOrder) {
  LogFolder log;
  EXPECT_EQ(G_D3D_AcquireObject(), 0) << "nothing before a start";
  EXPECT_EQ(G_D3D_ReleaseObject(), -1);
  EXPECT_EQ(log.Read(), "");

  // Recording begins before the start because the states sent to the new device are checked
  // further down.
  HostD3DRecordCalls(true);
  ASSERT_EQ(G_D3D_Init(), 0);
  // Kept as a copy of the whole text, so the refused second start can be shown to add nothing to
  // it.
  const std::string started = log.Read();
  EXPECT_EQ(G_D3D_Init(), -1) << "a second start";
  EXPECT_EQ(log.Read(), started) << "writes no log line";
  // A fresh slot sends its zeroed cache, and no viewport before a target.
  const std::vector<std::string> calls = Sent();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ALPHAFUNC=0"), calls.end());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("Viewport", 0) == 0; }),
            0);

  EXPECT_EQ(G_D3D_ReleaseObject(), 0);
  EXPECT_EQ(D3DSystemState.Direct3DObject, nullptr);
  EXPECT_EQ(G_D3D_GetDevice(), nullptr);
  EXPECT_EQ(Slot().InUse, 1) << "the slot keeps its values";
  // Releasing again still succeeds and only logs that the object is already gone. Acquiring twice
  // below behaves the same way, unlike the release before any start, which returned -1.
  EXPECT_EQ(G_D3D_ReleaseObject(), 0);
  EXPECT_EQ(G_D3D_AcquireObject(), 0);
  EXPECT_NE(G_D3D_GetDevice(), nullptr);
  EXPECT_EQ(Slot().CreationSurface, primary_);
  EXPECT_EQ(G_D3D_AcquireObject(), 0);
  EXPECT_EQ(G_D3D_End(), 0);
  EXPECT_EQ(HostD3DGetCounts().Devices, 0);

  // Not the whole log, only lines that must appear in this order; others may stand between them.
  // The release and acquire lines are repeated because the second call of each pair logs its
  // opening line again before reporting that there was nothing to do.
  const std::vector<std::string> lines = {
      "Direct3D 関連の初期化を行います",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました",
      "３Ｄデバイスを作成します... ３Ｄデバイスの作成に成功しました",
      "テクスチャ最大幅:" + std::to_string(HostD3DGetConfig().Devices[0].Desc.dwMaxTextureWidth) +
          " 最小幅:1 ",
      "描画制限: D_D3DPTEXTURECAPS_POW2 = 1  D_D3DPTEXTURECAPS_SQUAREONLY = 0 ",
      "\t\t BIT:16  RED:5  GREEN:6  BLUE:5 ",
      "\t\t ALPHA:0000f000 RED:00000f00 GREEN:000000f0 BLUE:0000000f ",
      "Direct3D 関連の初期化は正常に終了しました",
      "Ｄｉｒｅｃｔ３Ｄデバイスを削除しました",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました",
      "３Ｄデバイスを作成します... ３Ｄデバイスの作成に成功しました",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します",
      "Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn",
      "Direct3D 関連の終了処理を行います",
      "３Ｄデバイスの削除は正常に終了しました",
      "Direct3D 関連の終了処理は正常に終了しました",
  };
  const std::string text = log.Read();
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    // The search resumes behind the match, so a repeated line needs an occurrence of its own. A
    // 20-byte line found at 100 makes the next search start at 120.
    at = found + line.size();
  }
}

// The cases also settle which flag wins. A drawable surface with either alpha flag gets
// TexFmtTargetAlpha at 16 and 32 bits alike, the alpha channel outranks the alpha test when both
// are set, and a depth of 24 falls in with 32.
TEST_F(D3DStartupTest, TextureFormatIndexFollowsTheCreationBytes) {
  struct Case {
    int DrawValid, AlphaCh, AlphaTest, Bits, Index;
  };
  const Case cases[] = {
      {0, 0, 0, 16, TexFmtPlain16},      {0, 0, 0, 32, TexFmtPlain32},
      {0, 1, 0, 16, TexFmtAlpha16},      {0, 1, 1, 32, TexFmtAlpha32},
      {0, 0, 1, 16, TexFmtAlphaTest16},  {0, 0, 1, 32, TexFmtAlphaTest32},
      {1, 0, 0, 16, TexFmtTarget16},     {1, 0, 0, 32, TexFmtTarget32},
      {1, 0, 1, 16, TexFmtTargetAlpha},  {1, 1, 0, 32, TexFmtTargetAlpha},
      {0, 0, 0, 24, TexFmtPlain32},
  };
  for (const Case& c : cases) {
    SurfaceCreateParam p{};
    p.DrawValid = static_cast<uint8_t>(c.DrawValid);
    p.AlphaChFlag = static_cast<uint8_t>(c.AlphaCh);
    p.AlphaTestFlag = static_cast<uint8_t>(c.AlphaTest);
    p.ColorBitDepth = static_cast<uint8_t>(c.Bits);
    EXPECT_EQ(G_D3D_GetTextureFormatIndex(&p), c.Index)
        << c.DrawValid << c.AlphaCh << c.AlphaTest << " " << c.Bits;
  }
  // While Direct3D is down every entry is empty: no pixel format, depth 0.
  EXPECT_EQ(G_D3D_GetTexturePixelFormat(TexFmtPlain16), nullptr);
  // This lookup still returns an entry while Direct3D is down, so its result can be read for depth
  // 0. The index 9 below lies just past the table's nine entries and gives null.
  EXPECT_EQ(G_D3D_SelectTextureColorFormat(1, 0, 0, 0)->ColorBitDepth, 0);
  EXPECT_EQ(G_D3D_GetTextureColorFormat(9), nullptr);
}

// A failed device creation leaves slot 0 current and no device to be had; a
// slot whose device could not be re-made refuses drawing but can go.
TEST_F(D3DStartupTest, WithoutADeviceNothingReachesOne) {
  // The fault is spent on one creation: the next G_D3D_Init succeeds without its being cleared,
  // and it has to be set again before the acquire.
  HostD3DFail(HostD3DFault::CreateDevice);
  LogFolder log;
  EXPECT_EQ(G_D3D_Init(), -1);
  EXPECT_NE(log.Read().find("３Ｄデバイスの作成に失敗しました"), std::string::npos);
  EXPECT_EQ(D3DSystemState.CurrentSlot, 0);
  EXPECT_EQ(G_D3D_GetDevice(), nullptr);
  EXPECT_EQ(Slot().InUse, 0);

  ASSERT_EQ(G_D3D_Init(), 0);
  ASSERT_EQ(G_D3D_ReleaseObject(), 0);
  HostD3DFail(HostD3DFault::CreateDevice);
  // A caller cannot tell from this 0 that a device exists; only G_D3D_GetDevice shows it. The
  // calls that follow must therefore cope with a slot in use that has no device, returning -1 or
  // null.
  EXPECT_EQ(G_D3D_AcquireObject(), 0) << "the device's failure is not looked at";
  EXPECT_EQ(G_D3D_GetDevice(), nullptr);
  EXPECT_EQ(G_D3D_FlushVertexBatch(), -1);
  EXPECT_EQ(G_D3D_SetDeviceZEnable(0, 0), -1);
  EXPECT_EQ(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  EXPECT_EQ(G_D3D_ReleaseDeviceInterface(0), 0) << "nothing to release";
  EXPECT_EQ(G_D3D_AcquireDeviceInterface(0), 0) << "a later re-make";
  EXPECT_NE(G_D3D_GetDevice(), nullptr);
  EXPECT_EQ(G_D3D_ReleaseDeviceInterface(0), 0);
  EXPECT_EQ(G_D3D_GetDevice(), nullptr);
  // Deleting works although the interface was released just before, since the slot itself was
  // still in use. The second call finds the slot free and returns -1, whereas releasing an absent
  // interface returned 0.
  EXPECT_EQ(G_D3D_DeleteDevice(0), 0);
  EXPECT_EQ(G_D3D_DeleteDevice(0), -1);
}

}  // namespace
