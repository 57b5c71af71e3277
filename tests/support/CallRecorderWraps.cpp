// The functions the call recorder watches. The test link (tests/CMakeLists.txt
// reads the WATCH lines of this file) sends every call of a listed symbol
// from another source file of the library, or from a test, to __wrap_<symbol>,
// which notes the call and runs the library's __real_<symbol>. WATCH notes
// the call when it returns, WATCH_ON_ENTRY when it starts; a forced result
// replaces the real one after the function ran. A symbol is the function's
// mangled name: when its signature changes, the old __real_ symbol is
// missing and the test link fails until the line is mended.
#include <cstdint>

#include "ZkColorFormat.h"
#include "display/GraphImage.h"
#include "display/GraphRecord.h"
#include "host/WinTypes.h"
#include "support/CallRecorder.h"

// The wrapper of G_D3D_CopyMovieFrameToGraph only passes a pointer to this type on, so an
// incomplete type is enough here. Without the declaration the name would be unknown in that
// wrapper's parameter list.
struct MovieRecord;

// `symbol` is pasted into both function names, and extern "C" keeps them from being mangled a
// second time, so they match what the linker looks for. `params` and `args` carry their own
// parentheses, which lets a list with commas pass as one macro argument. `#name` is the string
// that tests search for or force, and as a literal it outlives the record, which keeps only the
// pointer. The mangled name of a plain function leaves out its return type, so a watched function
// that stops returning int is not caught by the link.
#define WATCH(symbol, name, params, args)                     \
  extern "C" int __real_##symbol params;                      \
  extern "C" int __wrap_##symbol params {                     \
    const int result = __real_##symbol args;                  \
    NoteCall(#name);                                          \
    return ResultFor(#name, result);                          \
  }
// Noting first puts a function ahead of the watched calls it makes itself: if A calls B, this form
// records A, B where WATCH records B, A. Moving a function from one macro to the other therefore
// changes the order tests see. The real call is an argument of ResultFor, so it has finished
// before the forced results are searched, and a result forced while it ran still counts.
#define WATCH_ON_ENTRY(symbol, name, params, args)            \
  extern "C" int __real_##symbol params;                      \
  extern "C" int __wrap_##symbol params {                     \
    NoteCall(#name);                                          \
    return ResultFor(#name, __real_##symbol args);            \
  }

// Keeps this file in every test link, so each wrapper exists.
extern "C" const int ZkCallRecorderWraps = 1;

// DrawStringAtUnlocked also keeps its text.
extern "C" int __real__Z20DrawStringAtUnlockediiPKcjj(int, int, const char*, uint32_t, uint32_t);
// Written out by hand because the macros have no place for the extra step of keeping the text. The
// doubled underscore in the name is the end of the "__wrap_" prefix followed by the symbol's own
// first character. The letters after the function's name stand for its parameters (i int, PKc
// const char*, j unsigned int), so they must agree with the list here and in the __real_
// declaration above.
extern "C" int __wrap__Z20DrawStringAtUnlockediiPKcjj(int x, int y, const char* text,
                                                      uint32_t color, uint32_t edgeColor) {
  // Comes before the draw and does not depend on recording being on, so the text is kept even when
  // the draw fails or no calls are being noted. Should the draw itself come through this wrapper
  // again, the inner text would be the one left.
  RecordDrawnText(text);
  // The recorder's lock is not held during the real call, as each recorder function takes and
  // releases it by itself. Watched functions called from inside the draw can therefore note
  // themselves; with the lock held across the call they would block, since std::mutex cannot be
  // locked twice by one thread.
  const int result = __real__Z20DrawStringAtUnlockediiPKcjj(x, y, text, color, edgeColor);
  // Noted after the return, as WATCH does, so watched calls made by the draw stand before it in
  // the record. Recording has to be on at this point, not at the start of the draw, for the call
  // to be seen.
  NoteCall("DrawStringAtUnlocked");
  // The string has been through the real draw by now, so a forced result changes only what the
  // caller is told: after ForceCallResult("DrawStringAtUnlocked", -1) the draw still runs and the
  // caller gets -1. The name must be spelled the same here as in the note above, or a test could
  // find the call but not force its result. ClearRecordedCalls brings the real result back.
  return ResultFor("DrawStringAtUnlocked", result);
}

// clang-format off
WATCH(_Z16ChangeRenderModei, ChangeRenderMode, (int a0), (a0))
WATCH(_Z16ChangeScreenModeiiiii, ChangeScreenMode, (int a0, int a1, int a2, int a3, int a4), (a0, a1, a2, a3, a4))
WATCH(_Z23ClearDrawTargetUnlockedv, ClearDrawTargetUnlocked, (), ())
WATCH(_Z21CopyDrawTargetToGraphiiiiii, CopyDrawTargetToGraph, (int a0, int a1, int a2, int a3, int a4, int a5), (a0, a1, a2, a3, a4, a5))
WATCH(_Z16CreateBlankGraphii, CreateBlankGraph, (int a0, int a1), (a0, a1))
WATCH(_Z20CreateScreenSurfacesv, CreateScreenSurfaces, (), ())
WATCH(_Z23DeleteAllGraphsUnlockedi, DeleteAllGraphsUnlocked, (int a0), (a0))
WATCH(_Z17DeleteGraphHandleii, DeleteGraphHandle, (int a0, int a1), (a0, a1))
WATCH(_Z19DrawGraphAtUnlockediiii, DrawGraphAtUnlocked, (int a0, int a1, int a2, int a3), (a0, a1, a2, a3))
WATCH(_Z26DrawGraphStretchedUnlockediiiiii, DrawGraphStretchedUnlocked, (int a0, int a1, int a2, int a3, int a4, int a5), (a0, a1, a2, a3, a4, a5))
WATCH(_Z21DrawRectangleUnlockediiiiji, DrawRectangleUnlocked, (int a0, int a1, int a2, int a3, unsigned int a4, int a5), (a0, a1, a2, a3, a4, a5))
WATCH(_Z26DrawStringWithFontUnlockediiPKcjiji, DrawStringWithFontUnlocked, (int a0, int a1, const char* a2, unsigned int a3, int a4, unsigned int a5, int a6), (a0, a1, a2, a3, a4, a5, a6))
WATCH(_Z14EndDirectInputv, EndDirectInput, (), ())
WATCH(_Z14EndDirectSoundv, EndDirectSound, (), ())
WATCH(_Z14EndGraphSystemv, EndGraphSystem, (), ())
WATCH(_Z19EndGraphicsOnWindowv, EndGraphicsOnWindow, (), ())
WATCH(_Z19G_D3D_AcquireObjectv, G_D3D_AcquireObject, (), ())
WATCH(_Z27G_D3D_CopyMovieFrameToGraphP11MovieRecordP11GraphRecord, G_D3D_CopyMovieFrameToGraph, (MovieRecord* a0, GraphRecord* a1), (a0, a1))
WATCH(_Z24G_D3D_CreateGraphTextureP11GraphRecord, G_D3D_CreateGraphTexture, (GraphRecord* a0), (a0))
WATCH(_Z24G_D3D_DeleteGraphTextureP11GraphRecord, G_D3D_DeleteGraphTexture, (GraphRecord* a0), (a0))
WATCH(_Z24G_D3D_DeriveGraphTextureP11GraphRecordiiiiPKS_, G_D3D_DeriveGraphTexture, (GraphRecord* a0, int a1, int a2, int a3, int a4, const GraphRecord* a5), (a0, a1, a2, a3, a4, a5))
WATCH(_Z25G_D3D_DrawFilledRectangleiiiij, G_D3D_DrawFilledRectangle, (int a0, int a1, int a2, int a3, unsigned int a4), (a0, a1, a2, a3, a4))
WATCH(_Z17G_D3D_DrawGraphAtffPK11GraphRecordii, G_D3D_DrawGraphAt, (float a0, float a1, const GraphRecord* a2, int a3, int a4), (a0, a1, a2, a3, a4))
WATCH(_Z26G_D3D_DrawGraphOnQuadFloatffffffffPK11GraphRecordi, G_D3D_DrawGraphOnQuadFloat, (float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, const GraphRecord* a8, int a9), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9))
WATCH(_Z24G_D3D_DrawGraphStretchedffffPK11GraphRecordii, G_D3D_DrawGraphStretched, (float a0, float a1, float a2, float a3, const GraphRecord* a4, int a5, int a6), (a0, a1, a2, a3, a4, a5, a6))
WATCH(_Z26G_D3D_DrawRectangleOutlineiiiij, G_D3D_DrawRectangleOutline, (int a0, int a1, int a2, int a3, unsigned int a4), (a0, a1, a2, a3, a4))
WATCH(_Z24G_D3D_DrawStringWithFontiiPKcjiji, G_D3D_DrawStringWithFont, (int a0, int a1, const char* a2, unsigned int a3, int a4, unsigned int a5, int a6), (a0, a1, a2, a3, a4, a5, a6))
WATCH_ON_ENTRY(_Z14G_D3D_EndScenev, G_D3D_EndScene, (), ())
WATCH_ON_ENTRY(_Z22G_D3D_FlushVertexBatchv, G_D3D_FlushVertexBatch, (), ())
WATCH(_Z21G_D3D_PaintWholeGraphP11GraphRecordiiii, G_D3D_PaintWholeGraph, (GraphRecord* a0, int a1, int a2, int a3, int a4), (a0, a1, a2, a3, a4))
WATCH(_Z19G_D3D_ReleaseObjectv, G_D3D_ReleaseObject, (), ())
WATCH(_Z25G_D3D_RestoreGraphTextureP11GraphRecord, G_D3D_RestoreGraphTexture, (GraphRecord* a0), (a0))
WATCH_ON_ENTRY(_Z18G_D3D_SetBlendModeii, G_D3D_SetBlendMode, (int a0, int a1), (a0, a1))
WATCH_ON_ENTRY(_Z23G_D3D_SetDrawFilterModei, G_D3D_SetDrawFilterMode, (int a0), (a0))
WATCH(_Z30G_D3D_TransferImageRectToGraphPK11ColorFormatPvS2_PK4RECTiiP11GraphRecordiPK10GraphImageSA_, G_D3D_TransferImageRectToGraph, (const ColorFormat* a0, void* a1, void* a2, const RECT* a3, int a4, int a5, GraphRecord* a6, int a7, const GraphImage* a8, const GraphImage* a9), (a0, a1, a2, a3, a4, a5, a6, a7, a8, a9))
WATCH(_Z26G_D3D_TransferImageToGraphPK11ColorFormatPvS2_iiP11GraphRecordiPK10GraphImageS7_, G_D3D_TransferImageToGraph, (const ColorFormat* a0, void* a1, void* a2, int a3, int a4, GraphRecord* a5, int a6, const GraphImage* a7, const GraphImage* a8), (a0, a1, a2, a3, a4, a5, a6, a7, a8))
WATCH(_Z13GetDrawTargetv, GetDrawTarget, (), ())
WATCH(_Z18GetScreenColorBitsv, GetScreenColorBits, (), ())
WATCH(_Z24GetSoftwareRenderRequestv, GetSoftwareRenderRequest, (), ())
WATCH(_Z18HasRestoreFunctionv, HasRestoreFunction, (), ())
WATCH(_Z15InitDirectSoundv, InitDirectSound, (), ())
WATCH(_Z26LoadFileToDivGraphUnlockedPKciiiiiPi, LoadFileToDivGraphUnlocked, (const char* a0, int a1, int a2, int a3, int a4, int a5, int* a6), (a0, a1, a2, a3, a4, a5, a6))
WATCH(_Z23LoadFileToGraphUnlockedPKc, LoadFileToGraphUnlocked, (const char* a0), (a0))
WATCH(_Z20LoadMusicMemUnlockedPKc, LoadMusicMemUnlocked, (const char* a0), (a0))
WATCH(_Z23MakeGraphFromGraphImageP10GraphImageS0_iii, MakeGraphFromGraphImage, (GraphImage* a0, GraphImage* a1, int a2, int a3, int a4), (a0, a1, a2, a3, a4))
WATCH_ON_ENTRY(_Z19PauseAllGraphMoviesv, PauseAllGraphMovies, (), ())
WATCH_ON_ENTRY(_Z18PlayAllGraphMoviesv, PlayAllGraphMovies, (), ())
WATCH(_Z23PlayMusicHandleUnlockedii, PlayMusicHandleUnlocked, (int a0, int a1), (a0, a1))
WATCH(_Z13PresentByCopyv, PresentByCopy, (), ())
WATCH(_Z21PresentScreenUnlockedv, PresentScreenUnlocked, (), ())
WATCH(_Z16ProcessMCINotifyv, ProcessMCINotify, (), ())
WATCH(_Z18ReapplyDisplayModev, ReapplyDisplayMode, (), ())
WATCH_ON_ENTRY(_Z24RebuildGraphicsAfterLossv, RebuildGraphicsAfterLoss, (), ())
WATCH(_Z17RebuildMaskScreenv, RebuildMaskScreen, (), ())
WATCH(_Z24RecoverLostGraphSurfacesv, RecoverLostGraphSurfaces, (), ())
WATCH(_Z28RecreateAllSurface2DSurfacesv, RecreateAllSurface2DSurfaces, (), ())
WATCH(_Z24RecreateDirectDrawObjectv, RecreateDirectDrawObject, (), ())
WATCH(_Z21RecreateScreenClipperv, RecreateScreenClipper, (), ())
WATCH(_Z21RecreateScreenPalettev, RecreateScreenPalette, (), ())
WATCH(_Z21RefillAllStreamSoundsv, RefillAllStreamSounds, (), ())
WATCH_ON_ENTRY(_Z23ReleaseAllMovieSurfacesv, ReleaseAllMovieSurfaces, (), ())
WATCH(_Z27ReleaseAllSurface2DSurfacesv, ReleaseAllSurface2DSurfaces, (), ())
WATCH(_Z23ReleaseDirectDrawObjectv, ReleaseDirectDrawObject, (), ())
WATCH(_Z17ReleaseMaskScreenv, ReleaseMaskScreen, (), ())
WATCH(_Z24ReleasePendingPlayHandlev, ReleasePendingPlayHandle, (), ())
WATCH(_Z20ReleaseScreenClipperv, ReleaseScreenClipper, (), ())
WATCH(_Z21ReleaseScreenSurfacesv, ReleaseScreenSurfaces, (), ())
WATCH(_Z21ReopenAllMovieStreamsv, ReopenAllMovieStreams, (), ())
WATCH(_Z20SetBlendModeUnlockedii, SetBlendModeUnlocked, (int a0, int a1), (a0, a1))
WATCH(_Z15SetDrawTarget2Di, SetDrawTarget2D, (int a0), (a0))
WATCH(_Z21SetDrawTargetUnlockedi, SetDrawTargetUnlocked, (int a0), (a0))
WATCH(_Z20SetNewGraphDrawValidi, SetNewGraphDrawValid, (int a0), (a0))
WATCH(_Z18SetRestoreFunctionPFivE, SetRestoreFunction, (int (*a0)()), (a0))
WATCH(_Z27SetTransparentColorUnlockediii, SetTransparentColorUnlocked, (int a0, int a1, int a2), (a0, a1, a2))
WATCH(_Z12SetVSyncWaiti, SetVSyncWait, (int a0), (a0))
WATCH(_Z16StartGraphSystemv, StartGraphSystem, (), ())
WATCH(_Z21StartGraphicsOnWindowP6HWND__, StartGraphicsOnWindow, (HWND a0), (a0))
WATCH(_Z20UpdateMusicPlayStatev, UpdateMusicPlayState, (), ())
WATCH(_Z23UpdateScreenPixelFormatv, UpdateScreenPixelFormat, (), ())
// clang-format on
