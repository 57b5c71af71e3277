// Graphs held as Direct3D texture pieces: cutting a graph into power-of-two
// textures, the pieces of a graph derived from part of another, and deleting,
// restoring and painting a graph's pieces. Results are 0 / -1; everything
// gives -1 while Direct3D is down.
#pragma once

struct GraphRecord;

// A graph has at most this many pieces, and one side at most this many
// texture lengths.
constexpr int GraphTextureLimit = 64;

// Cuts one side of `length` pixels into texture lengths; `whole` asks for
// one texture as large as the device allows (draw targets, blend-factor
// graphs). Writes at most GraphTextureLimit lengths and returns how many the
// side needs, which may be more.
int G_D3D_SplitTextureLength(int length, int* lengths, int whole);

// Cuts a new graph into pieces, row by row; on a device that takes only
// square textures an oblong piece becomes several squares. More than
// GraphTextureLimit pieces are refused (logged) with no piece made; a failed
// piece deletes those made before it.
int G_D3D_CreateGraphTexture(GraphRecord* graph);
// The pieces of `graph`, which shows (x, y, width, height) of `parent`,
// sharing the parent's textures. A rectangle not inside the parent is refused.
int G_D3D_DeriveGraphTexture(GraphRecord* graph, int x, int y, int width, int height,
                             const GraphRecord* parent);
// Deletes every piece of the graph; -1 also when one of them was missing.
int G_D3D_DeleteGraphTexture(GraphRecord* graph);
// The OR of the pieces' restores: -1 when a texture had lost its pixels.
int G_D3D_RestoreGraphTexture(GraphRecord* graph);
// Fills each piece's own part of its texture; does nothing while the draw
// target falls back to the 2D layer.
int G_D3D_PaintWholeGraph(GraphRecord* graph, int red, int green, int blue, int alpha);
