// The graph table and its records, graph management's start and end, the
// creation options, image writes and restores, and the draw-target clear
// and copy.
#include "display/GraphHandles.h"

#include <cstring>

#include "ZkLib.h"
#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/MessagePump.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/TargetDrawing2D.h"
#include "font/FontHandles.h"

GraphSystemStateRecord GraphSystemState{};

namespace {

GraphHandleTable& Graphs() { return GraphSystemState.Graphs; }
NewGraphOptionsRecord& Options() { return DrawState.NewGraphOptions; }

int ScreenImageBitsOr16() {
  const int bits = DirectDrawScreenState.ScreenImageBits;
  return bits != 0 ? bits : 16;
}

bool IsTextureGraph(const GraphRecord* graph) { return graph->CreateParam.TextureFlag != 0; }

// Copies `text` into a field of `size` bytes, or leaves it empty when it
// does not fit.
void CopyWholeOrNothing(char* field, size_t size, const char* text) {
  // The strict comparison keeps a byte for the terminator: a field of 260 bytes takes 259
  // characters, and 260 leave it empty. A null text has length 0 and also gives an empty field.
  // memmove allows `text` to lie in the field itself, as when a graph's own name is recorded
  // again.
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length < size) {
    std::memmove(field, text != nullptr ? text : "", length);
    field[length] = '\0';
  } else {
    field[0] = '\0';
  }
}

void RecordSourceFile(GraphRecord* graph, const char* fileName) {
  char directory[1024] = {};
  GetFileAccessDirectory(directory);
  // GetFileAccessDirectory is not told the buffer's size, so the last byte is set here to keep the
  // strlen in CopyWholeOrNothing inside the array.
  directory[sizeof directory - 1] = '\0';
  CopyWholeOrNothing(graph->DirectoryName, sizeof graph->DirectoryName, directory);
  CopyWholeOrNothing(graph->FileName, sizeof graph->FileName, fileName);
}

}  // namespace

// ---- Graph management ----

int StartGraphSystem() {
  GraphSystemStateRecord& g = GraphSystemState;
  // A second start without an end between returns at once and keeps the live graphs. Going on
  // would zero the table and lose their records.
  if (g.Started != 0) return 0;
  WriteAppLog("グラフィック管理系の初期化を行います\n");
  IndentAppLog();
  // The two values that outlive a restart are held in locals, because the memsets below wipe both
  // state records. Any other field that must survive needs the same treatment.
  const int halted = DrawState.GraphSystemHalted;
  const int outline = g.Outline2DFlag;
  std::memset(&g, 0, sizeof g);
  std::memset(&DrawState, 0, sizeof DrawState);
  DrawState.GraphSystemHalted = halted;
  g.Outline2DFlag = outline;

  // Everything else starts at 0: Z test, filter mode, BlendNone, the table.
  DrawState.BlendGraphHandle = -1;
  // These are the defaults that differ from 0, so they have to be set after the memsets.
  DrawState.ZWriteFlag = 1;
  Options().Hardware3D = 1;
  Options().AlphaTestFlag = 1;
  SetPackedDrawBrightness(0xFFFFFF);

  g.Started = 1;
  InitSurface2D();
  // The result decides for the whole run whether graphs may be textures: AddGraphRecord reads it
  // for each new record and falls back to plain surfaces when it is 0.
  g.Direct3DAvailable = InitSurface3DData() != -1 ? 1 : 0;
  WriteAppLog(g.Direct3DAvailable ? "３Ｄグラフィック描画機能を使用します\n"
                                  : "３Ｄグラフィック描画機能は使用しません\n");

  Options().ColorBitDepth = 0;
  DrawState.MaskScreenUse = 1;
  DrawState.MaskScreenActive = GetMaskScreenCreated() != 0 ? 1 : 0;

  DrawState.DrawTarget = DrawTargetBack;
  SetDrawTargetUnlocked(DrawTargetFront);
  // The clip area starts as the whole target. For the front and back screens GetGraphDimensions
  // gives the screen size and cannot fail, so the zeros are always replaced.
  int width = 0, height = 0;
  GetGraphDimensions(DrawState.DrawTarget, &width, &height);
  SetDrawClipArea(0, 0, width, height);

  ClearFontSystemState();
  StartFontSystem();

  OutdentAppLog();
  WriteAppLog("グラフィック管理系の初期化は正常に終了しました\n");
  return 0;
}

int EndGraphSystem() {
  if (GraphSystemState.Started == 0) return 0;
  DestroyMaskScreen();
  DeleteAllMaskHandles();
  // Has to run while Started is still 1, since DeleteAllGraphsUnlocked does nothing once it is 0.
  DeleteAllGraphsUnlocked(0);
  EndFontSystem();
  GraphSystemState.Started = 0;
  WriteAppLog("グラフィック管理系の終了処理は正常に終了しました\n");
  return 0;
}

// ---- Making and deleting ----

int AddGraphRecord(int width, int height, int wantTexture, int, GraphRecord** recordOut,
                   int wantAlpha, int wantPalette) {
  GraphHandleTable& table = Graphs();
  // Checked before a slot is looked for, so FindNewHandleSlot is only asked when the table has a
  // free one.
  if (table.UsedCount >= GraphSlotCount) {
    TerminateWithLog("グラフィックの数が許容量を越えました終了します");
  }
  const int slot = FindNewHandleSlot(table);
  auto* graph = static_cast<GraphRecord*>(ZK_ALLOC_ZEROED(sizeof(GraphRecord)));
  if (graph == nullptr) TerminateWithLog("メモリの確保に失敗しました");
  // From here the handle resolves, although the graph has no storage yet. A caller that fails to
  // make the storage must take the record out again with ReleaseUnmadeGraph.
  graph->Handle = StoreHandleRecord(table, slot, graph, HandleKindGraph);
  graph->Width = width;
  graph->Height = height;
  graph->MovieHandle = -1;
  graph->BlendGraphOption = Options().BlendGraph;
  graph->LostFlag = nullptr;

  SurfaceCreateParam& p = graph->CreateParam;
  const NewGraphOptionsRecord& o = Options();
  // wantTexture is only a request. The graph becomes a texture when the Hardware3D option is on,
  // Direct3D came up at the start and software rendering is off; otherwise it gets a plain
  // surface. Later calls branch on this flag, so it must not change once storage exists.
  p.TextureFlag = wantTexture != 0 && o.Hardware3D != 0 && GraphSystemState.Direct3DAvailable != 0 &&
                          SoftwareRender == 0
                      ? 1
                      : 0;
  p.PaletteFlag = 0;
  // A graph that can be drawn into gives up its alpha channel, alpha test and blend flag, whatever
  // the caller or the options ask for. Only the value 1 selects this.
  if (o.DrawValid == 1) {
    p.DrawValid = 1;
    p.AlphaChFlag = 0;
    p.AlphaTestFlag = 0;
    p.BlendGraphFlag = 0;
  } else {
    p.DrawValid = 0;
    p.AlphaChFlag = static_cast<uint8_t>(wantAlpha);
    p.AlphaTestFlag = static_cast<uint8_t>(o.AlphaTestFlag);
    p.BlendGraphFlag = static_cast<uint8_t>(graph->BlendGraphOption);
  }
  if (p.TextureFlag == 1) {
    // An explicit depth option wins. With the option at 0, a wanted alpha channel gives 32 bits;
    // without one the screen's depth is used, or 16 while that is unset.
    p.ColorBitDepth = static_cast<uint8_t>(o.ColorBitDepth != 0 ? o.ColorBitDepth
                                           : wantAlpha == 1    ? 32
                                                               : ScreenImageBitsOr16());
    p.SystemMemFlag = 0;
    // Has to come after the choices above, because it overrides them: a blend graph is 32-bit with
    // an alpha channel even when the depth option says 16, and it cannot be a draw target.
    if (graph->BlendGraphOption == 1) {
      p.ColorBitDepth = 32;
      p.AlphaTestFlag = 0;
      p.AlphaChFlag = 1;
      p.DrawValid = 0;
    }
  } else {
    // Unlike a texture, a plain surface keeps the screen's depth when alpha is wanted: on a 16-bit
    // screen, wantAlpha 1 still gives 16.
    p.ColorBitDepth =
        static_cast<uint8_t>(o.ColorBitDepth != 0 ? o.ColorBitDepth : ScreenImageBitsOr16());
    p.SystemMemFlag = static_cast<uint8_t>(o.SystemMemFlag);
    p.PaletteFlag = static_cast<uint8_t>(wantPalette);
  }
  if (recordOut != nullptr) *recordOut = graph;
  return graph->Handle;
}

int CreateBlankGraphWithFlags(int width, int height, int wantTexture, int wantAlpha,
                              int wantPalette) {
  GraphRecord* graph = nullptr;
  const int handle =
      AddGraphRecord(width, height, wantTexture, 0, &graph, wantAlpha, wantPalette);
  // The flag in the record decides, not wantTexture, since AddGraphRecord may have turned the
  // request down.
  const int made = IsTextureGraph(graph) ? G_D3D_CreateGraphTexture(graph)
                                         : CreateGraphSurface2D(graph);
  if (made == -1) {
    WriteAppLog("グラフィックの作成に失敗しました\n");
    ReleaseUnmadeGraph(graph);
    return -1;
  }
  return handle;
}

void ReleaseUnmadeGraph(GraphRecord* graph) {
  // The slot number comes from the record's own handle, so it has to be read before the record is
  // freed. No lost flag is raised, as none can have been registered yet.
  ReleaseHandleSlot(Graphs(), LibraryHandleSlot(graph->Handle));
  FreeTrackedMemory(graph);
}

int CreateBlankGraph(int width, int height) {
  // Asks for a texture and no palette. AddGraphRecord still decides whether a texture is possible.
  return CreateBlankGraphWithFlags(width, height, 1, Options().AlphaChFlag, 0);
}

namespace {

int DeleteGraph(int handle, int logFlag) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  // The target fields would point into the data freed below.
  if (DrawState.DrawTarget == handle) SetDrawTargetUnlocked(DrawTargetBack);
  // Done while the handle still resolves to its record; after the slot is released a lookup by
  // handle would fail.
  CloseGraphMovie(handle);
  if (IsTextureGraph(graph)) {
    G_D3D_DeleteGraphTexture(graph);
  } else {
    DeleteGraphSurface2D(graph);
  }
  if (logFlag != 0) WriteAppLogFormat("グラフィック %s の削除", graph->FileName);
  // The slot is emptied before the record is freed, so the table never holds a pointer to freed
  // memory. The name for the log and the LostFlag pointer are likewise read while the record
  // exists.
  ReleaseHandleSlot(Graphs(), LibraryHandleSlot(handle));
  if (graph->LostFlag != nullptr) *graph->LostFlag = 1;
  FreeTrackedMemory(graph);
  return 0;
}

}  // namespace

int DeleteGraphHandle(int graph, int logFlag) {
  return DeleteGraph(graph, logFlag);
}

int DeleteAllGraphsUnlocked(int logFlag) {
  if (GraphSystemState.Started != 0) {
    GraphHandleTable& table = Graphs();
    // DeleteGraph takes a handle, so one is rebuilt from the slot number and the record's CheckID.
    // Empty slots are skipped, and HighWater bounds the walk to the part of the table that has
    // been used.
    for (int slot = 0; slot < table.HighWater; slot++) {
      const GraphRecord* graph = table.Records[slot];
      if (graph != nullptr) {
        DeleteGraph(MakeLibraryHandle(HandleKindGraph, slot, graph->CheckID), logFlag);
      }
    }
  }
  return 0;
}

int SetGraphLostFlagPtr(int handle, int* lostFlag) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  // The graph keeps the caller's pointer and writes 1 through it on deletion, so the int must
  // outlive the graph or be detached first by passing null. Registering sets it to 0 at once.
  graph->LostFlag = lostFlag;
  if (lostFlag != nullptr) *lostFlag = 0;
  return 0;
}

// ---- Image writes ----

int TransferImageToGraph(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                         const char* fileName, int bitmapMode, const GraphImage* image,
                         const GraphImage* alphaImage, int sourceX, int sourceY, int handle,
                         int reverseFlag) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  // The source is recorded before the pixels are written, so a failed write still leaves the new
  // file name, origin and mirror flag in the record.
  SetGraphSourceFile(handle, fileName);
  graph->SourceX = sourceX;
  graph->SourceY = sourceY;
  graph->ReverseFlag = reverseFlag;
  if (IsTextureGraph(graph)) {
    return G_D3D_TransferImageToGraph(sourceFormat, colorBitmap, alphaBitmap, sourceX, sourceY,
                                      graph, bitmapMode, image, alphaImage);
  }
  return TransferImageToGraph2D(sourceFormat, colorBitmap, alphaBitmap, sourceX, sourceY, graph,
                                bitmapMode, image, alphaImage);
}

int CopyImageRectToGraph(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                         const char* fileName, int bitmapMode, const GraphImage* image,
                         const GraphImage* alphaImage, const RECT* sourceRect, int destX,
                         int destY, int handle, int reverseFlag) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  RecordSourceFile(graph, fileName);
  // Only the rectangle's top-left corner is kept; its size and the destination are not recorded.
  // sourceRect must not be null.
  graph->SourceX = sourceRect->left;
  graph->SourceY = sourceRect->top;
  graph->ReverseFlag = reverseFlag;
  if (IsTextureGraph(graph)) {
    return G_D3D_TransferImageRectToGraph(sourceFormat, colorBitmap, alphaBitmap, sourceRect,
                                          destX, destY, graph, bitmapMode, image, alphaImage);
  }
  return TransferImageRectToGraph2D(sourceFormat, colorBitmap, alphaBitmap, sourceRect, destX,
                                    destY, graph, bitmapMode, image, alphaImage);
}

int SetGraphSourceFile(int handle, const char* fileName) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  RecordSourceFile(graph, fileName);
  return 0;
}

// ---- Restores, clear and copy ----

int RestoreGraphSurfaces(int handle) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  if (IsTextureGraph(graph)) {
    G_D3D_RestoreGraphTexture(graph);
  } else {
    RestoreGraphSurface2D(graph);
  }
  // New records carry -1 here, so only graphs that play a movie have its surfaces restored too.
  if (graph->MovieHandle >= 0) RestoreMovieSampleSurfaces(GetMovieRecord(graph->MovieHandle));
  return 0;
}

int RecoverLostGraphSurfaces() {
  if (GraphSystemState.Started != 0) {
    // The screen surfaces come back first, then each graph in slot order. A graph that cannot be
    // restored does not stop the walk, and the result is 0 either way.
    RestoreScreenSurfaces();
    const GraphHandleTable& table = Graphs();
    for (int slot = 0; slot < table.HighWater; slot++) {
      const GraphRecord* graph = table.Records[slot];
      if (graph != nullptr) {
        RestoreGraphSurfaces(MakeLibraryHandle(HandleKindGraph, slot, graph->CheckID));
      }
    }
  }
  return 0;
}

int ClearDrawTargetUnlocked() {
  WaitWhileInactive();
  if (GraphSystemState.Direct3DAvailable != 0) G_D3D_ClearDrawTarget();
  ClearDrawTarget2D();
  // Only the front screen needs this step. With software screens its clear is followed by a flush
  // of the whole screen area, while a cleared back screen is left for a later transfer.
  if (SoftwareScreensCase() && DrawState.DrawTarget == DrawTargetFront) {
    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    const RECT whole = {0, 0, width, height};
    FlushPrimaryImageRect(&whole);
  }
  return 0;
}

int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int handle, int option) {
  GraphRecord* graph = GetGraphRecord(handle);
  int result = -1;
  if (graph != nullptr) {
    WaitWhileInactive();
    // The open scene is ended before the target is read, so the copy does not run between a
    // scene's begin and end. A dead handle returns -1 without waiting or ending the scene.
    G_D3D_EndScene();
    result = IsTextureGraph(graph) ? G_D3D_GetDrawScreenGraph(x1, y1, x2, y2, graph, option)
                                   : CopyDrawTargetToGraph2D(x1, y1, x2, y2, graph, option);
  }
  return result;
}

// ---- Lookups ----

GraphRecord* GetGraphRecord(int graph) {
  // The slot field of a handle can hold numbers past the end of the table, so they are turned away
  // before the lookup uses one as an index.
  if (LibraryHandleSlot(graph) >= GraphSlotCount) return nullptr;  // bit 15 set
  return LookupHandleRecord(Graphs(), graph, HandleKindGraph);
}

int GetGraphRecordHandle(const GraphRecord* record) { return record->Handle; }

int GetGraphDimensions(int handle, int* width, int* height) {
  int w = 0, h = 0;
  // The two screens are draw-target values, not graph handles, so they are tested before the table
  // lookup, which would reject them. On failure the outputs are left untouched.
  if (handle == DrawTargetFront || handle == DrawTargetBack) {
    GetScreenSizeUnlocked(&w, &h);
  } else {
    const GraphRecord* graph = GetGraphRecord(handle);
    if (graph == nullptr) return -1;
    w = graph->Width;
    h = graph->Height;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

void SetGraphRecordForTests(int graph, GraphRecord* record) {
  static int placedSlot = -1;
  // One placed record at a time: each call first empties the slot filled by the previous one. The
  // record stays the caller's and is not freed here.
  if (placedSlot >= 0) Graphs().Records[placedSlot] = nullptr;
  placedSlot = -1;
  if (record == nullptr) return;
  placedSlot = LibraryHandleSlot(graph);
  // The check number is copied from the handle so that a lookup with it matches. HighWater is not
  // raised, so the loops over all graphs may pass this record by.
  record->CheckID = LibraryHandleCheckId(graph);
  Graphs().Records[placedSlot] = record;
}

// ---- Options ----

int SetNewGraphColorBitDepth(int bits) {
  // Like the other creation options, this is read when a record is made, so existing graphs keep
  // their depth. 0 leaves the choice to AddGraphRecord.
  Options().ColorBitDepth = bits;
  return 0;
}
int GetNewGraphColorBitDepth() { return Options().ColorBitDepth; }
int SetNewGraphDrawValid(int flag) {
  // Compared with exactly 1 at creation; any other value makes ordinary graphs.
  Options().DrawValid = flag;
  return 0;
}
int SetNewGraphAlphaChFlag(int flag) {
  // Used by CreateBlankGraph. CreateBlankGraphWithFlags takes the alpha wish as an argument and
  // ignores this option.
  Options().AlphaChFlag = flag;
  return 0;
}
int GetNewGraphAlphaChFlag() { return Options().AlphaChFlag; }
int SetNewGraphAlphaTestFlag(int flag) {
  Options().AlphaTestFlag = flag;
  return 0;
}
int GetNewGraphAlphaTestFlag() { return Options().AlphaTestFlag; }
int SetNewGraphSystemMemFlag(int flag) {
  // Takes effect for plain surface graphs only, since AddGraphRecord writes 0 for textures.
  Options().SystemMemFlag = flag;
  return 0;
}
int GetNewGraphSystemMemFlag() { return Options().SystemMemFlag; }
int GetDitherMode() { return Options().DitherMode; }
int GetHardware3DOption() { return Options().Hardware3D; }
int GetDirect3DAvailable() { return GraphSystemState.Direct3DAvailable; }
