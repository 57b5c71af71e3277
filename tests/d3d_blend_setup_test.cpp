// The blend setup: which alpha, blend and texture-stage states reach the
// device, in which order, for each kind of draw; and the per-draw state
// preparation from DrawState.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/D3DLayerFixture.h"

namespace {

using Calls = std::vector<std::string>;

class D3DBlendSetupTest : public d3dtest::D3DLayerFixture {};

// Border and Range count only when BlendGraph is set. VertexType and Discard are what the slot
// must hold after the states are applied.
struct BlendCase {
  const char* Name;
  int Mode, ColorModulate, AlphaModulate, Kind;  // kind: 0 plain, 1 alpha channel, 2 alpha test
  bool Textured, BlendGraph;
  int Border, Range;
  int VertexType, Discard;
  Calls Sent;  // from a fresh slot, in order
};

// From a fresh slot, which last sent the untextured setup: alpha states 0,
// stage 0 SELECTARG2 of the diffuse colour, stages 1-3 disabled.
TEST_F(D3DBlendSetupTest, EachKindOfDrawSendsItsStatesInOrder) {
  // Filters are sent for each stage in use, so the length of this prefix shows how many stages a
  // draw needs: one for a plain image, two with a blend-factor graph.
  const Calls filters1 = {"S0.MAGFILTER=1", "S0.MINFILTER=1"};
  const Calls filters2 = {"S0.MAGFILTER=1", "S0.MINFILTER=1", "S1.MAGFILTER=1", "S1.MINFILTER=1"};
  // The first list is taken by value, so the shared prefixes stay unchanged from case to case.
  auto with = [](Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A blend-factor graph over a plain image: stage 0 adds the texture
  // factor's alpha to the blend factor, stage 1 shows the image.
  const Calls blendStages = {"TEX0=blend",         "S0.ALPHAOP=ADD",          "S0.ALPHAARG2=TFACTOR",
                             "TEX1=image"};
  // Builds the calls of a soft edge. Stage 0 shifts the blend factor by the texture factor's
  // alpha, and stage 1 multiplies the result up. The narrower the range, the larger the
  // multiplier: 64 takes 4X, 128 takes 2X and 200 takes 1X.
  auto soft = [&](const char* factor, const char* stage0, const char* stage1) {
    return with(filters2, {"ALPHABLENDENABLE=1", std::string("TEXTUREFACTOR=") + factor,
                           "SRCBLEND=5", "DESTBLEND=6", "TEX0=blend",
                           std::string("S0.ALPHAOP=") + stage0, "S0.ALPHAARG2=TFACTOR",
                           "TEX1=image", std::string("S1.ALPHAOP=") + stage1,
                           "S1.ALPHAARG1=CURRENT", "S1.COLOROP=SELECTARG1"});
  };
  // Values are the Direct3D constants: blend 5 and 6 are source alpha and its inverse, 2 is one, 1
  // is zero and 10 is the inverse destination colour; alpha function 5 is greater, 7 greater or
  // equal. A hard edge adds a texture factor alpha of 00, which leaves the blend factor as it is,
  // and compares it with the border. Border 0 uses reference 1, so a factor of 0 stays undrawn.
  // For the soft edge at border 128 the factor alpha 61 is 97, which is subtracted. Border 255
  // still sends its states but marks the batch as discarded.
  const BlendCase cases[] = {
      {"an alpha channel, no blend mode", 0, 0, 0, 1, true, false, 0, 0, 1, 0,
       with(filters1, {"ALPHABLENDENABLE=1", "TEXTUREFACTOR=FFFFFFFF", "SRCBLEND=5", "DESTBLEND=6",
                       "TEX0=image", "S0.ALPHAOP=SELECTARG1", "S0.COLOROP=SELECTARG1"})},
      {"the alpha test", 0, 0, 0, 2, true, false, 0, 0, 1, 0,
       with(filters1, {"ALPHAFUNC=5", "ALPHAREF=128", "ALPHATESTENABLE=1",
                       "TEXTUREFACTOR=FFFFFFFF", "TEX0=image", "S0.ALPHAOP=SELECTARG1",
                       "S0.COLOROP=SELECTARG1"})},
      {"add with alpha modulation", 2, 0, 1, 0, true, false, 0, 0, 1, 0,
       with(filters1, {"ALPHABLENDENABLE=1", "TEXTUREFACTOR=FFFFFFFF", "SRCBLEND=5", "DESTBLEND=2",
                       "TEX0=image", "S0.COLOROP=SELECTARG1"})},
      {"brightness modulates the colour", 0, 1, 0, 0, true, false, 0, 0, 1, 0,
       with(filters1, {"TEXTUREFACTOR=FFFFFFFF", "TEX0=image", "S0.COLOROP=MODULATE"})},
      {"an untextured inversion", 3, 0, 0, 0, false, false, 0, 0, 0, 0,
       with(filters1, {"ALPHABLENDENABLE=1", "SRCBLEND=10", "DESTBLEND=1", "S0.COLOROP=SELECTARG1",
                       "S0.COLORARG1=DIFFUSE"})},
      {"a hard edge at 100", 0, 0, 0, 0, true, true, 100, 0, 2, 0,
       with(with(filters2, {"ALPHAFUNC=7", "ALPHAREF=100", "ALPHATESTENABLE=1",
                            "TEXTUREFACTOR=00FFFFFF", "SRCBLEND=5", "DESTBLEND=6"}),
            with(blendStages, {"S1.ALPHAOP=SELECTARG1", "S1.ALPHAARG1=CURRENT",
                               "S1.COLOROP=SELECTARG1"}))},
      {"a hard edge at 0 over an alpha channel", 0, 1, 0, 1, true, true, 0, 1, 2, 0,
       with(Calls{"S0.MAGFILTER=1", "S0.MINFILTER=1", "S1.MAGFILTER=1", "S1.MINFILTER=1",
                  "S2.MAGFILTER=1", "S2.MINFILTER=1", "ALPHAFUNC=7", "ALPHAREF=1",
                  "ALPHATESTENABLE=1", "TEXTUREFACTOR=00FFFFFF", "SRCBLEND=5", "DESTBLEND=6",
                  "TEX0=blend", "S0.ALPHAOP=ADD", "S0.ALPHAARG2=TFACTOR"},
            {"S1.ALPHAOP=MODULATE", "S1.ALPHAARG1=SPECULAR", "S1.ALPHAARG2=CURRENT",
             "S1.COLOROP=SELECTARG1", "S1.COLORARG1=CURRENT", "TEX2=image", "S2.ALPHAOP=MODULATE",
             "S2.ALPHAARG2=CURRENT", "S2.COLOROP=MODULATE"})},
      {"a border of 255 draws nothing", 0, 0, 0, 0, true, true, 255, 0, 2, 1,
       with(with(filters2, {"ALPHAFUNC=7", "ALPHAREF=255", "ALPHATESTENABLE=1",
                            "TEXTUREFACTOR=00FFFFFF", "SRCBLEND=5", "DESTBLEND=6"}),
            with(blendStages, {"S1.ALPHAOP=SELECTARG1", "S1.ALPHAARG1=CURRENT",
                               "S1.COLOROP=SELECTARG1"}))},
      {"a soft edge of 64 at border 0", 0, 0, 0, 0, true, true, 0, 64, 2, 0,
       soft("40FFFFFF", "ADD", "MODULATE4X")},
      {"a soft edge of 64 at border 128", 0, 0, 0, 0, true, true, 128, 64, 2, 0,
       soft("61FFFFFF", "SUBTRACT", "MODULATE4X")},
      {"a soft edge of 128 at border 0", 0, 0, 0, 0, true, true, 0, 128, 2, 0,
       soft("80FFFFFF", "ADD", "MODULATE2X")},
      {"a soft edge of 200 at border 0", 0, 0, 0, 0, true, true, 0, 200, 2, 0,
       soft("FFFFFFFF", "ADD", "MODULATE")},
  };
  IDirectDrawSurface7* image = Texture("image");
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts the device anew. States are only sent when they differ from the last ones,
    // so a slot left by the previous case would shorten the list.
    ASSERT_EQ(G_D3D_Init(), 0);
    HostD3DRecordCalls(true);
    // The kind is split into two flags here: the second argument is the alpha test, the third the
    // alpha channel.
    G_D3D_SetDeviceBlendState(c.Mode, c.Kind == 2, c.Kind == 1, 0);
    G_D3D_SetDeviceColorModulate(c.ColorModulate, 0);
    G_D3D_SetDeviceAlphaModulate(c.AlphaModulate, 0);
    if (c.Textured) G_D3D_SetDeviceTexture(image, 0);
    if (c.BlendGraph) {
      ASSERT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(1, {Piece(32, 32, 0, "blend")}), c.Border,
                                          c.Range),
                0);
    }
    // Drops what the setters and the making of the blend piece caused, so that only the calls of
    // the apply step are compared.
    Sent();
    EXPECT_EQ(G_D3D_ApplyDeviceBlendState(0), 0);
    EXPECT_EQ(Sent(), c.Sent);
    // The expected types follow the textures in use: 0 without one, 1 with the image alone, 2 with
    // a blend-factor graph.
    EXPECT_EQ(Slot().VertexType, c.VertexType);
    EXPECT_EQ(Slot().DiscardBatch, c.Discard);
    // A second apply must find the slot settled: it reports -1 and sends nothing.
    EXPECT_EQ(G_D3D_ApplyDeviceBlendState(0), -1) << "nothing left to do";
    EXPECT_EQ(Sent(), Calls{});
    HostD3DRecordCalls(false);
    ASSERT_EQ(G_D3D_End(), 0);
  }
}

// The soft-edge stages keep stage 1's second alpha argument as the device
// has it: CURRENT by default, so an image without alpha gets a squared ramp.
TEST_F(D3DBlendSetupTest, ASoftEdgeLeavesStageOnesSecondAlphaArgumentToTheDevice) {
  StartRecording();
  G_D3D_SetDeviceTexture(Texture("image"), 0);
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(1, {Piece(32, 32, 0, "blend")}), 0, 64), 0);
  G_D3D_ApplyDeviceBlendState(0);
  // The device is inspected instead of the call list, because the argument in question is one that
  // is never sent.
  HostD3DDeviceView view;
  ASSERT_TRUE(HostD3DInspect(G_D3D_GetDevice(), &view));
  EXPECT_EQ(view.StageStates[1][D3DTSS_ALPHAOP], static_cast<DWORD>(D3DTOP_MODULATE4X));
  // With both arguments CURRENT, the stage multiplies the shifted factor by itself before the
  // factor of four.
  EXPECT_EQ(view.StageStates[1][D3DTSS_ALPHAARG1], D3DTA_CURRENT);
  EXPECT_EQ(view.StageStates[1][D3DTSS_ALPHAARG2], D3DTA_CURRENT) << "the device's default";
}

TEST_F(D3DBlendSetupTest, AnotherImageWithTheSameStatesBindsOneTexture) {
  StartRecording();
  const int first = ImagePiece("first"), second = ImagePiece("second");
  G_D3D_PrepareDrawStates(GetSurface3DDataRecord(first), PrepareUseTransparency);
  // The first preparation also sends filters and blend states, which this test does not look at.
  Sent();
  G_D3D_PrepareDrawStates(GetSurface3DDataRecord(second), PrepareUseTransparency);
  EXPECT_EQ(Sent(), Calls{"TEX0=second"});
  // Preparing the same image again must not even bind its texture.
  G_D3D_PrepareDrawStates(GetSurface3DDataRecord(second), PrepareUseTransparency);
  EXPECT_EQ(Sent(), Calls{});
}

// From one stage to three: every stage in use gets the filter, and the
// stage past the count is disabled.
TEST_F(D3DBlendSetupTest, ThreeStagesAfterOneFilterAlike) {
  StartRecording();
  IDirectDrawSurface7* image = Texture("image");
  // Mode 1 is the linear filter and shows up as the value 2 in the filter calls below.
  G_D3D_SetDeviceFilterMode(1, 0);
  G_D3D_SetDeviceTexture(image, 0);
  G_D3D_ApplyDeviceBlendState(0);
  EXPECT_EQ(Slot().StageCount, 1);
  // The image's alpha channel needs a stage of its own beside the blend factor, which brings the
  // count from one to three.
  G_D3D_SetDeviceBlendState(0, 0, 1, 0);
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(1, {Piece(32, 32, 0, "blend")}), 0, 0), 0);
  Sent();
  G_D3D_ApplyDeviceBlendState(0);
  EXPECT_EQ(Slot().StageCount, 3);
  const Calls sent = Sent();
  const Calls filters = {"S0.MAGFILTER=2", "S0.MINFILTER=2", "S1.MAGFILTER=2",
                         "S1.MINFILTER=2", "S2.MAGFILTER=2", "S2.MINFILTER=2"};
  // Guards the copy of the first six entries below: on a shorter list it would read past the end.
  ASSERT_GE(sent.size(), filters.size());
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6), filters);
  HostD3DDeviceView view;
  ASSERT_TRUE(HostD3DInspect(G_D3D_GetDevice(), &view));
  // Stage 3 is not in use, so it keeps the point filter and is only switched off.
  EXPECT_EQ(view.StageStates[3][D3DTSS_MAGFILTER], static_cast<DWORD>(D3DTFG_POINT));
  EXPECT_EQ(view.StageStates[3][D3DTSS_ALPHAOP], static_cast<DWORD>(D3DTOP_DISABLE));
  EXPECT_EQ(view.StageStates[3][D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_DISABLE));
  EXPECT_EQ(view.Textures[1], nullptr) << "stage 1 takes the specular alpha";
  // The image sits on stage 2 here, not on stage 1 as it does without an alpha channel.
  EXPECT_EQ(view.Textures[2], image);
}

TEST_F(D3DBlendSetupTest, DrawStateDecidesBlendingTheAlphaTestModulationAndZ) {
  StartRecording();
  struct Case {
    const char* Name;
    int Flags, Filter, Mode, Bright, AlphaCh, AlphaTest;
    int WantChannel, WantTest, WantColor, WantAlpha, WantShade, WantPerspective, WantZ;
  };
  const int transparent = PrepareUseTransparency;
  // An alpha-test image keeps the test only with the point filter or with whole-pixel drawing, and
  // without a blend mode; otherwise it is drawn through the alpha channel. Without the
  // transparency flag neither is used, even if the image has alpha. A brightness other than white,
  // such as FF8040, turns colour modulation on.
  const Case cases[] = {
      {"alpha test, point filter", transparent, 0, 0, 0xFFFFFF, 0, 1, 0, 1, 0, 0, 1, 0, 0},
      {"alpha test, linear filter", transparent, 1, 0, 0xFFFFFF, 0, 1, 1, 0, 0, 0, 1, 0, 0},
      {"alpha test, linear, whole pixels", transparent | PrepareWholePixel, 1, 0, 0xFFFFFF, 0, 1,
       0, 1, 0, 0, 1, 0, 0},
      {"alpha test under a blend mode", transparent, 0, 1, 0xFFFFFF, 0, 1, 1, 0, 0, 1, 1, 0, 0},
      {"no transparency flag", 0, 0, 0, 0xFFFFFF, 1, 0, 0, 0, 0, 0, 1, 0, 0},
      {"a tint", transparent, 0, 0, 0xFF8040, 1, 0, 1, 0, 1, 0, 1, 0, 0},
      {"forced modulation, Gouraud, perspective",
       PrepareModulateColor | PrepareModulateAlpha | PrepareGouraud | PreparePerspective, 0, 0,
       0xFFFFFF, 0, 0, 0, 0, 1, 1, 2, 1, 0},
      {"Z from the draw state", PrepareZFromDrawState, 0, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 1, 0, 1},
  };
  // Test on and write off is the opposite of what draws without the Z flag get, so the two sources
  // can be told apart.
  DrawState.ZTestFlag = 1;
  DrawState.ZWriteFlag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DrawState.FilterMode = c.Filter;
    DrawState.DrawBlendMode = c.Mode;
    DrawState.DrawBright = static_cast<uint32_t>(c.Bright);
    const int piece = ImagePiece("image", c.AlphaCh, c.AlphaTest);
    G_D3D_PrepareDrawStates(GetSurface3DDataRecord(piece), c.Flags);
    const D3DDeviceSlot& s = Slot();
    EXPECT_EQ(s.AlphaChannel, c.WantChannel);
    EXPECT_EQ(s.AlphaTest, c.WantTest);
    EXPECT_EQ(s.ColorModulate, c.WantColor);
    EXPECT_EQ(s.AlphaModulate, c.WantAlpha);
    EXPECT_EQ(s.ShadeMode, c.WantShade);
    EXPECT_EQ(s.Perspective, c.WantPerspective);
    EXPECT_EQ(s.ZEnable, c.WantZ);
    // With the Z flag, writing follows DrawState and is 0. Without it, the test is off but writing
    // stays 1.
    EXPECT_EQ(s.ZWrite, c.WantZ ? 0 : 1);
    // A clean flag shows that the preparation has already applied the states, so a draw can follow
    // at once.
    EXPECT_EQ(s.BlendStatesDirty, 0);
    EXPECT_EQ(s.Texture, PieceSurface(piece));
    // The record goes only after its surface has been compared with the slot's texture.
    DeleteSurface3DData(piece);
  }
  // Without an image the preparation unbinds the texture and falls back to untextured vertices.
  G_D3D_PrepareDrawStates(nullptr, 0);
  EXPECT_EQ(Slot().Texture, nullptr);
  EXPECT_EQ(Slot().VertexType, VertexTypeUntextured);
}

}  // namespace
