// Graphs cut into texture pieces on the Direct3D stand-in: Direct3D started
// on a device of a chosen largest texture size, graph records made by hand
// and cut by the Direct3D layer, and their pieces read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "d3d/D3DSeams.h"
#include "support/D3DLayerFixture.h"

namespace d3dtest {

class GraphTextureFixture : public D3DLayerFixture {
 protected:
  // Direct3D up on the default device with textures up to `maxTexture` a
  // side (0: the default device's own, which the environment may set) and
  // the extra texture capabilities.
  void Start(DWORD maxTexture = 0, DWORD extraTextureCaps = 0) {
    HostD3DConfig config = HostD3DDefaultConfig();
    D3DDEVICEDESC7& desc = config.Devices[0].Desc;
    if (maxTexture != 0) desc.dwMaxTextureWidth = desc.dwMaxTextureHeight = maxTexture;
    desc.dpcTriCaps.dwTextureCaps |= extraTextureCaps;
    HostD3DSetConfig(config);
    ASSERT_EQ(G_D3D_Init(), 0);
  }

  // A texture graph record (not cut yet) of 32-bit pixels.
  GraphRecord* NewGraph(int width, int height, int drawValid = 0, int alphaCh = 0,
                        int blendGraph = 0) {
    graphs_.emplace_back();
    GraphRecord* g = &graphs_.back();
    g->Handle = MakeLibraryHandle(HandleKindGraph, static_cast<int>(graphs_.size()) + 100, 0);
    g->Width = width;
    g->Height = height;
    g->MovieHandle = -1;
    g->BlendGraphOption = blendGraph;
    g->CreateParam.TextureFlag = 1;
    g->CreateParam.DrawValid = static_cast<uint8_t>(drawValid);
    g->CreateParam.AlphaChFlag = static_cast<uint8_t>(alphaCh || blendGraph);
    g->CreateParam.BlendGraphFlag = static_cast<uint8_t>(blendGraph);
    g->CreateParam.ColorBitDepth = 32;
    return g;
  }
  // A graph cut into pieces; null when the cut failed.
  GraphRecord* CutGraph(int width, int height, int drawValid = 0, int alphaCh = 0,
                        int blendGraph = 0) {
    GraphRecord* g = NewGraph(width, height, drawValid, alphaCh, blendGraph);
    return G_D3D_CreateGraphTexture(g) == 0 ? g : nullptr;
  }
  GraphRecord* Derive(GraphRecord* parent, int x, int y, int width, int height) {
    GraphRecord* g = NewGraph(width, height);
    g->CreateParam = parent->CreateParam;
    return G_D3D_DeriveGraphTexture(g, x, y, width, height, parent) == 0 ? g : nullptr;
  }

  static const Surface3DDataRecord& PieceOf(const GraphRecord* graph, int index) {
    return *GetSurface3DDataRecord(graph->SurfaceHandles[index]);
  }
  static const SurfaceDataRecord& TextureOf(const GraphRecord* graph, int index) {
    return *GetSurfaceDataRecord(PieceOf(graph, index).TextureData);
  }
  static IDirectDrawSurface7* SurfaceOf(const GraphRecord* graph, int index) {
    return TextureOf(graph, index).Surface;
  }
  // "x,y wxh in TWxTH" per piece: its place in the graph, its image size and
  // its texture's size.
  static std::vector<std::string> Layout(const GraphRecord* graph) {
    std::vector<std::string> out;
    for (int i = 0; i < graph->SurfaceCount; ++i) {
      const Surface3DDataRecord& p = PieceOf(graph, i);
      const SurfaceDataRecord& t = TextureOf(graph, i);
      out.push_back(std::to_string(p.GraphX) + "," + std::to_string(p.GraphY) + " " +
                    std::to_string(p.Width) + "x" + std::to_string(p.Height) + " in " +
                    std::to_string(t.Width) + "x" + std::to_string(t.Height));
    }
    return out;
  }

 private:
  std::deque<GraphRecord> graphs_;
};

}  // namespace d3dtest
