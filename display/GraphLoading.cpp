// The loaders behind LoadFileToGraph and LoadFileToDivGraph.
#include "display/GraphLoading.h"

#include <algorithm>
#include <cstdint>

#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/MessagePump.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphImage.h"
#include "display/GraphsFromImages.h"
#include "display/ImageDecoding.h"

namespace {

// The file and the mirror flag, for the reload.
void RecordSource(int graph, const char* fileName, int mirror) {
  SetGraphSourceFile(graph, fileName);
  // Set separately because SetGraphSourceFile records only the names. A handle that no longer
  // resolves is skipped.
  if (GraphRecord* record = GetGraphRecord(graph)) record->ReverseFlag = mirror;
}

void MirrorDecoded(GraphImage* image, GraphImage* alphaImage, bool hasAlpha) {
  MirrorGraphImage(image);
  if (hasAlpha) MirrorGraphImage(alphaImage);
}

// A graph of the movie's size to play it into, made with the options a
// movie needs; the options are put back afterwards.
int OpenMovieGraph(const char* fileName, int wantTexture, int movieKind) {
  NewGraphOptionsRecord& o = DrawState.NewGraphOptions;
  // The options are shared by all graph creation, so every value changed below is saved first. A
  // movie graph left with its own settings in place would change the graphs made after it.
  const int alpha = o.AlphaChFlag, bits = o.ColorBitDepth, systemMemory = o.SystemMemFlag;
  const int hardware3D = o.Hardware3D;
  // Opened only to see whether the file exists, so that a missing file and an unplayable one get
  // different log messages.
  const intptr_t file = OpenFileAccess(fileName, 0, 1);
  if (file == 0) {
    WriteAppLogFormat("グラフィックファイル %s がありません", fileName);
    return -1;
  }
  CloseFileAccess(file);
  int width = 0, height = 0;
  const int movie = OpenMovieToGraph(fileName, &width, &height, movieKind);
  if (movie < 0) {
    WriteAppLogFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", fileName);
    return -1;
  }
  // With the hardware option off, AddGraphRecord makes a plain surface even when wantTexture is
  // set. Movies that play to the screen kind keep the caller's choice.
  if (GetMovieRecord(movie)->SurfaceKind != MovieSurfaceScreen) SetHardware3DUse(0);
  const int screenBits = DirectDrawScreenState.ScreenImageBits;
  o.ColorBitDepth = screenBits != 0 ? screenBits : 16;
  o.AlphaChFlag = 0;
  o.SystemMemFlag = 1;
  const int graph = CreateBlankGraphWithFlags(width, height, wantTexture, 0, 0);
  if (graph == -1) {
    WriteAppLogFormat("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s",
                      fileName);
    // No graph has taken over the movie yet, so it has to be closed here. The failure return waits
    // until the options are back.
    CloseMovie(movie);
  }
  o.AlphaChFlag = alpha;
  o.ColorBitDepth = bits;
  o.SystemMemFlag = systemMemory;
  SetHardware3DUse(hardware3D);
  if (graph == -1) return -1;
  // From here the movie belongs to the graph: deleting the graph closes it and restoring the graph
  // restores its surfaces.
  GetGraphRecord(graph)->MovieHandle = movie;
  return graph;
}

}  // namespace

int LoadImageOrMovieToGraph(const char* fileName, int wantTexture, int mirror, int movieKind) {
  G_D3D_EndScene();
  WaitWhileInactive();
  GraphImage image{}, alphaImage{};
  const int decoded = DecodeImageAndAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &image,
                                          &alphaImage, 0);
  // A file that does not decode as an image is tried as a movie, and the mirror flag is not used
  // for it.
  if (decoded < 0) return OpenMovieGraph(fileName, wantTexture, movieKind);
  // 0 means a separate alpha image was decoded as well; a positive result means colour only, and
  // alphaImage is then not passed on.
  const bool hasAlpha = decoded == 0;
  if (mirror == 1) MirrorDecoded(&image, &alphaImage, hasAlpha);
  const int graph =
      MakeGraphFromGraphImage(&image, hasAlpha ? &alphaImage : nullptr, wantTexture, mirror, 0);
  // The source is recorded only for a graph that exists. Both decoded images are freed on either
  // outcome, and an empty alpha image is simply zeroed.
  if (graph != -1) RecordSource(graph, fileName, mirror);
  FreeGraphImage(&image);
  FreeGraphImage(&alphaImage);
  return graph;
}

int LoadFileToGraphUnlocked(const char* fileName) {
  // Asks for a texture, unmirrored, with movie kind 0.
  return LoadImageOrMovieToGraph(fileName, 1, 0, 0);
}

int LoadImageToDivGraph(const char* fileName, int count, int xNum, int yNum, int xSize, int ySize,
                        int* handles, int wantTexture, int mirror) {
  WaitWhileInactive();
  GraphImage image{}, alphaImage{};
  const int decoded = DecodeImageAndAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &image,
                                          &alphaImage, 0);
  // There is no movie fallback here: a file that does not decode as an image fails the whole
  // division.
  if (decoded < 0) {
    WriteAppLogFormat("右記のグラフィックファイルのロードに失敗しました：%s", fileName);
    return -1;
  }
  const bool hasAlpha = decoded == 0;
  if (mirror == 1) MirrorDecoded(&image, &alphaImage, hasAlpha);
  const int result = CreateDivGraphFromGraphImage(&image, hasAlpha ? &alphaImage : nullptr, count,
                                                  xNum, yNum, xSize, ySize, handles, wantTexture,
                                                  mirror, 0);
  // Only the entries the division filled; on failure none is left.
  if (result == 0) {
    // The count is capped by the grid: 10 graphs from a 3 x 2 grid record 6, and handles[6] onward
    // are not read. Each side is raised to 0 before the product, since -2 x -3 would otherwise
    // pass as 6.
    const int made = std::min(count, std::max(0, xNum) * std::max(0, yNum));
    for (int i = 0; i < made; i++) RecordSource(handles[i], fileName, mirror);
  }
  FreeGraphImage(&image);
  FreeGraphImage(&alphaImage);
  return result;
}

int LoadFileToDivGraphUnlocked(const char* fileName, int count, int xNum, int yNum, int xSize,
                               int ySize, int* handles) {
  // Asks for textures and no mirroring.
  return LoadImageToDivGraph(fileName, count, xNum, yNum, xSize, ySize, handles, 1, 0);
}
