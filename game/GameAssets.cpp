/*
 * Fills the picture handles of GameState from the data folder. The transparent colour is library
 * state that holds for the loads after it, so each picture depends on the last colour set above
 * it: moving a load past a SetTransparentColor call changes which of its pixels are left out.
 */
#include "GameAssets.h"

#include "GameState.h"
#include "ZkLib.h"

namespace {

// A cut picture's pieces stay -1 when the file cannot be loaded.
void LoadPieces(const char* file, int count, int columns, int rows, int width, int height, int32_t* handles) {
  for (int k = 0; k < count; ++k) handles[k] = -1;
  LoadFileToDivGraph(file, count, columns, rows, width, height, handles);
}

}  // namespace

void LoadGameImages() {
  GameStateRecord& g = GameState;
  SetTransparentColor(255, 255, 255);
  g.CurtainTile = LoadFileToGraph("pirudata\\hantoumei.bmp");
  SetTransparentColor(0, 0, 0);
  g.BoardImage = LoadFileToGraph("pirudata\\board.bmp");
  LoadPieces("pirudata\\piruka.bmp", 2, 2, 1, 66, 66, g.MarkImage);
  g.TitleImage = LoadFileToGraph("pirudata\\title.bmp");
  SetTransparentColor(40, 100, 40);
  g.CellHighlight = LoadFileToGraph("pirudata\\select.bmp");
  g.HintHighlight = LoadFileToGraph("pirudata\\select2.bmp");
  LoadPieces("pirudata\\star.bmp", 3, 3, 1, 32, 32, g.ClassStar);
  LoadPieces("pirudata\\item.bmp", 5, 1, 5, 137, 37, g.Item);
}
