// The Direct3D layer over the stand-in, without a library window: a
// DirectDraw screen with primary and back surfaces a device renders into,
// the draw state at the back screen, and the layer ended after each test.
// The calls the layer makes can be read back as short texts such as
// "ALPHAREF=128", "S1.ALPHAOP=MODULATE4X", "TEX0=image", "Draw 6".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "display/SurfaceData.h"
#include "render/ColorValues.h"
#include "support/Direct3DFixture.h"
#include "support/TextureFormats.h"

namespace d3dtest {

// SetUp builds the surfaces and the global screen and draw state by hand but leaves the Direct3D
// layer down: a test calls StartRecording, or G_D3D_Init as D3DDrawFixture does. Tests then make
// textures, pieces and a graph, run the layer and compare Sent() with the texts they expect.
// Naming the surfaces keeps those texts independent of addresses. The state is global to the
// process, so TearDown has to put it back for the next test.
class D3DLayerFixture : public Direct3DFixture {
 protected:
  void SetUp() override {
    Direct3DFixture::SetUp();
    DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    s.DirectDraw = dd_;
    s.ScreenWidth = 640;
    s.ScreenHeight = 480;
    UseScreenFormat(ddtest::Xrgb8888());
    primary_ = MakeTarget(640, 480, ddtest::Xrgb8888());
    back_ = MakeTarget(640, 480, ddtest::Xrgb8888());
    s.PrimarySurface = primary_;
    s.BackSurface = back_;
    s.TargetSurface = back_;
    // A window test before this one leaves its settings in the draw state
    // (the window's client place among them) and the copy method its start
    // measured.
    DrawState = DrawStateRecord{};
    UseGdiBitBlt = 0;
    DrawState.DrawTarget = DrawTargetBack;
    DrawState.DrawBright = 0xFFFFFF;
    Name(primary_, "primary");
    Name(back_, "back");
  }
  void TearDown() override {
    // The layer ends first, while the surfaces and the screen state it was given still exist. It
    // must also have let go of its Direct3D objects before Direct3DFixture::TearDown, which
    // expects no device to be left.
    G_D3D_End();
    // graph_ goes away with the fixture, so the test's graph is taken out of the table.
    SetGraphRecordForTests(0, nullptr);
    DeleteAllSurfaceData();
    ClearTextureFormats();
    for (IDirectDrawSurface7* surface : made_) surface->Release();
    primary_->Release();
    back_->Release();
    DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    s.DirectDraw = nullptr;
    // SetUp stored these pointers without AddRef, so they are cleared here and not released a
    // second time.
    s.PrimarySurface = s.BackSurface = s.TargetSurface = nullptr;
    s.ScreenImageBits = 0;
    DrawState = DrawStateRecord{};
    Direct3DFixture::TearDown();
  }

  // Sets the bit count and the colour format from one description so that the two agree. Only the
  // screen state changes: primary_ and back_ keep the 32-bit format SetUp made them with.
  void UseScreenFormat(const DDPIXELFORMAT& format) {
    DirectDrawScreenState.ScreenImageBits = static_cast<int>(format.dwRGBBitCount);
    MakeColorFormatFromPixelFormat(&format, &DirectDrawScreenState.ScreenColorFormat);
  }

  // Direct3D up, its start-up calls forgotten and the recorder on.
  void StartRecording() {
    ASSERT_EQ(G_D3D_Init(), 0);
    HostD3DRecordCalls(true);
    HostD3DTakeCalls();
  }
  static D3DDeviceSlot& Slot() { return D3DSystemState.DeviceSlots[0]; }

  // A texture the layer may bind, released at the end.
  IDirectDrawSurface7* Texture(const char* name, int size = 32) {
    IDirectDrawSurface7* t = MakeTexture(size, size, HostD3DPixelFormat(HostD3DFormat::A8R8G8B8));
    made_.push_back(t);
    Name(t, name);
    return t;
  }
  // The key is the surface's address, so a surface put in place of another needs its own call, as
  // D3DDrawFixture::MakeGraph does after swapping a piece's texture. Naming the same address again
  // replaces the old name.
  void Name(IDirectDrawSurface7* surface, const std::string& name) { names_[surface] = name; }

  // A texture piece over new texture surface data; `drawValid` makes it a
  // render target.
  int Piece(int width, int height, int drawValid, const char* name, int textureX = 0,
            int textureY = 0, int pieceWidth = 0, int pieceHeight = 0, int alphaCh = 0,
            int alphaTest = 0) {
    SurfaceCreateParam param{};
    param.TextureFlag = 1;
    param.DrawValid = static_cast<uint8_t>(drawValid);
    param.AlphaChFlag = static_cast<uint8_t>(alphaCh);
    param.AlphaTestFlag = static_cast<uint8_t>(alphaTest);
    param.ColorBitDepth = 32;
    const int data = AddSurfaceData(1, width, height, 0, &param);
    EXPECT_NE(data, -1);
    Name(GetSurfaceDataRecord(data)->Surface, name);
    Surface3DDataRecord piece{};
    piece.TextureX = static_cast<uint16_t>(textureX);
    piece.TextureY = static_cast<uint16_t>(textureY);
    // A piece size of 0 means the whole texture's size, each direction on its own: a 64 x 64
    // texture with textureX 16, pieceWidth 32 and pieceHeight 0 gives a piece 32 wide and 64 high
    // that starts at x = 16. The vertices are not filled in here; a test that draws the piece must
    // set them.
    piece.Width = static_cast<uint16_t>(pieceWidth != 0 ? pieceWidth : width);
    piece.Height = static_cast<uint16_t>(pieceHeight != 0 ? pieceHeight : height);
    piece.TextureData = data;
    return AddSurface3DData(piece);
  }
  // A 32 x 32 image piece with the alpha flags of its creation bytes.
  int ImagePiece(const char* name, int alphaCh = 0, int alphaTest = 0) {
    return Piece(32, 32, 0, name, 0, 0, 0, 0, alphaCh, alphaTest);
  }
  // Goes from the piece to its texture data to the surface. No reference is added, so the caller
  // must not release the result.
  static IDirectDrawSurface7* PieceSurface(int piece) {
    return GetSurfaceDataRecord(GetSurface3DDataRecord(piece)->TextureData)->Surface;
  }

  // The one graph the graph table holds for the test.
  static constexpr int GraphHandle = MakeLibraryHandle(HandleKindGraph, 5, 1);
  // There is one graph_, so a second call overwrites the first graph, also for those who kept the
  // returned pointer. `surfaces` must not hold more handles than SurfaceHandles has room for.
  const GraphRecord* UseGraph(int textureFlag, std::vector<int> surfaces) {
    graph_ = GraphRecord{};
    graph_.CreateParam.TextureFlag = static_cast<uint8_t>(textureFlag);
    graph_.SurfaceCount = static_cast<int>(surfaces.size());
    for (size_t i = 0; i < surfaces.size(); ++i) graph_.SurfaceHandles[i] = surfaces[i];
    SetGraphRecordForTests(GraphHandle, &graph_);
    return &graph_;
  }

  // Takes the recorded calls, so each Sent() covers what was called since the last one.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const HostD3DCall& c : HostD3DTakeCalls()) out.push_back(Describe(c));
    return out;
  }

  IDirectDrawSurface7* primary_ = nullptr;
  IDirectDrawSurface7* back_ = nullptr;

 private:
  // "none" stands for a null surface, such as a texture stage being unbound; "?" means the surface
  // was never given to Name.
  std::string SurfaceName(const void* surface) const {
    if (surface == nullptr) return "none";
    auto it = names_.find(surface);
    return it != names_.end() ? it->second : "?";
  }
  static std::string RenderStateName(DWORD state) {
    static const std::map<DWORD, std::string> names = {
        {D3DRENDERSTATE_ALPHAFUNC, "ALPHAFUNC"},
        {D3DRENDERSTATE_ALPHAREF, "ALPHAREF"},
        {D3DRENDERSTATE_ALPHATESTENABLE, "ALPHATESTENABLE"},
        {D3DRENDERSTATE_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
        {D3DRENDERSTATE_TEXTUREFACTOR, "TEXTUREFACTOR"},
        {D3DRENDERSTATE_SRCBLEND, "SRCBLEND"},
        {D3DRENDERSTATE_DESTBLEND, "DESTBLEND"},
        {D3DRENDERSTATE_ZENABLE, "ZENABLE"},
        {D3DRENDERSTATE_ZWRITEENABLE, "ZWRITEENABLE"},
        {D3DRENDERSTATE_SHADEMODE, "SHADEMODE"},
        {D3DRENDERSTATE_TEXTUREPERSPECTIVE, "TEXTUREPERSPECTIVE"},
        {D3DRENDERSTATE_COLORKEYENABLE, "COLORKEYENABLE"},
        {D3DRENDERSTATE_LIGHTING, "LIGHTING"},
        {D3DRENDERSTATE_CULLMODE, "CULLMODE"},
        {D3DRENDERSTATE_DITHERENABLE, "DITHERENABLE"},
        {D3DRENDERSTATE_COLORKEYBLENDENABLE, "COLORKEYBLENDENABLE"},
    };
    // A state outside the map still shows up, by number: 28 reads "RS28".
    auto it = names.find(state);
    return it != names.end() ? it->second : "RS" + std::to_string(state);
  }
  static std::string StageValue(DWORD type, DWORD value) {
    // Indexed by the D3DTOP_ values, which start at 1, so entry 0 is a filler. The limits 10 and 4
    // below are the last indexes of the two tables and must change with them.
    static const char* const ops[] = {"?",          "DISABLE",   "SELECTARG1", "SELECTARG2",
                                      "MODULATE",   "MODULATE2X", "MODULATE4X", "ADD",
                                      "ADDSIGNED",  "ADDSIGNED2X", "SUBTRACT"};
    static const char* const args[] = {"DIFFUSE", "CURRENT", "TEXTURE", "TFACTOR", "SPECULAR"};
    if ((type == D3DTSS_ALPHAOP || type == D3DTSS_COLOROP) && value <= 10) return ops[value];
    // An argument with a modifier bit is above 4 and prints as a number: D3DTA_TEXTURE |
    // D3DTA_COMPLEMENT is 2 + 16, so "18". Filter and address values print as numbers too.
    if ((type == D3DTSS_ALPHAARG1 || type == D3DTSS_ALPHAARG2 || type == D3DTSS_COLORARG1 ||
         type == D3DTSS_COLORARG2) &&
        value <= 4) {
      return args[value];
    }
    return std::to_string(value);
  }
  static std::string StageStateName(DWORD type) {
    static const std::map<DWORD, std::string> names = {
        {D3DTSS_ALPHAOP, "ALPHAOP"},     {D3DTSS_ALPHAARG1, "ALPHAARG1"},
        {D3DTSS_ALPHAARG2, "ALPHAARG2"}, {D3DTSS_COLOROP, "COLOROP"},
        {D3DTSS_COLORARG1, "COLORARG1"}, {D3DTSS_COLORARG2, "COLORARG2"},
        {D3DTSS_MAGFILTER, "MAGFILTER"}, {D3DTSS_MINFILTER, "MINFILTER"},
        {D3DTSS_ADDRESS, "ADDRESS"},     {D3DTSS_TEXCOORDINDEX, "TEXCOORDINDEX"},
    };
    auto it = names.find(type);
    return it != names.end() ? it->second : "TSS" + std::to_string(type);
  }
  std::string Describe(const HostD3DCall& c) const {
    char hex[16];
    switch (c.Method) {
      case HostD3DMethod::SetRenderState:
        // A packed colour is easier to check in hex: 0x80FFFFFF reads "80FFFFFF" and not
        // 2164260863.
        if (c.Args[0] == D3DRENDERSTATE_TEXTUREFACTOR) {
          std::snprintf(hex, sizeof hex, "%08X", c.Args[1]);
          return "TEXTUREFACTOR=" + std::string(hex);
        }
        return RenderStateName(c.Args[0]) + "=" + std::to_string(c.Args[1]);
      case HostD3DMethod::SetTextureStageState:
        return "S" + std::to_string(c.Args[0]) + "." + StageStateName(c.Args[1]) + "=" +
               StageValue(c.Args[1], c.Args[2]);
      case HostD3DMethod::SetTexture:
        return "TEX" + std::to_string(c.Args[0]) + "=" + SurfaceName(c.Surfaces[0]);
      case HostD3DMethod::SetRenderTarget: return "Target " + SurfaceName(c.Surfaces[0]);
      case HostD3DMethod::SetViewport:
        return "Viewport " + std::to_string(c.Args[0]) + "," + std::to_string(c.Args[1]) + "," +
               std::to_string(c.Args[2]) + "," + std::to_string(c.Args[3]);
      // Only one argument of a draw is shown, so draws that differ in another argument read the
      // same.
      case HostD3DMethod::DrawPrimitive: return "Draw " + std::to_string(c.Args[2]);
      case HostD3DMethod::DrawIndexedPrimitive:
        return "DrawIndexed " + std::to_string(c.Args[3]);
      // Other methods give their name alone; a test that has to check their arguments needs a case
      // of its own here.
      default: return HostD3DMethodName(c.Method);
    }
  }

  // Holds what Texture() made, for TearDown to release. Surfaces of pieces belong to the surface
  // data and go with DeleteAllSurfaceData, so adding one here would release it twice.
  std::vector<IDirectDrawSurface7*> made_;
  std::map<const void*, std::string> names_;
  GraphRecord graph_{};
};

}  // namespace d3dtest
