/*
 * Draws the title and the game screen from the handles and values in GameState, changing nothing
 * there but the pulse counter. A game frame is rebuilt from the background up in the back screen
 * and then presented, so the order of the calls decides what covers what. The title functions only
 * draw, and their caller has to present the result.
 */
#include "GameScreens.h"

#include "GameState.h"
#include "RecordDisplay.h"
#include "ScreenLayout.h"
#include "ZkLib.h"

namespace {

uint32_t White() { return MakeScreenColor(255, 255, 255); }

void DrawText(int x, int y, const char* text) { DrawStringAt(x, y, text, White(), 0); }

constexpr int TextLineY = 460;

void DrawTurnText() {
  if (GameState.Result != ResultNone) return;
  if (GameState.Turn == TurnPlayer) {
    DrawText(12, TextLineY, "プレイヤーの番です。");
  } else if (GameState.Turn == TurnComputer) {
    DrawText(12, TextLineY, "コンピュータの番です。");
  }
}

void DrawMarkImage(int x, int y, uint8_t mark) {
  // Mark 0 (an empty cell, or no first mover chosen yet) draws nothing; without the test it would
  // index the array at -1.
  if (mark == 1 || mark == 2) DrawGraphAt(x, y, GameState.MarkImage[mark - 1], 1);
}

// The pulsing box behind the side whose turn it is (the computer's side
// also when it is nobody's turn).
void DrawTurnBox() {
  SetBlendMode(1, 80);
  // The grey runs from 105 to 254 and then drops back: with 7 added per frame, a pulse of 147
  // gives 252 and the next, 154, gives 4 + 105 = 109.
  const int v = static_cast<int>(GameState.Pulse % 150) + 105;
  const uint32_t colour = MakeScreenColor(v, v, v);
  if (GameState.Turn == TurnPlayer) {
    DrawRectangle(40, 190, 160, 280, colour, 1);
  } else {
    DrawRectangle(40, 290, 160, 380, colour, 1);
  }
  // The blend mode is library state too, so it is put back before the board and the marks are
  // drawn.
  SetBlendMode(0, 50);
}

void DrawCellHighlight() {
  BoardCell cell;
  // The cell is filled in only when BoardCellAt succeeds, so the empty test must come second.
  if (!BoardCellAt(GameState.PointerX, GameState.PointerY, &cell) || !IsEmptyCell(cell)) return;
  const bool hinted = GameState.HintDisplay != 0 && GameState.HintMap[cell.Column][cell.Row] != 0;
  DrawGraphAt(CellPictureX(cell.Column), CellPictureY(cell.Row),
              hinted ? GameState.HintHighlight : GameState.CellHighlight, 1);
}

void DrawMarks() {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      DrawMarkImage(CellPictureX(column), CellPictureY(row), GameState.Board[column][row]);
    }
  }
}

void DrawRecord() {
  DrawText(30, 50, "クラス");
  const float rate = WinRate(GameState.Wins, GameState.Losses);
  const int star = ClassStarFor(rate);
  if (star != 0) {
    DrawGraphAt(85, 35, GameState.ClassStar[star - 1], 1);
  } else {
    DrawText(90, 50, "---");
  }
  // Without losses the division comes out exact, as in 70 / 7 = 10, so the equality holds; 7 wins
  // and 1 loss give 8.75 and take the number format.
  if (rate == UnbeatenRate) {
    DrawStringAt(35, 80, UnbeatenText, MakeScreenColor(255, 0, 0), 0);
  } else {
    DrawStringPrintf(35, 80, White(), WinRateFormat, rate);
  }
  DrawStringPrintf(35, 100, White(), "勝利数：%d", static_cast<int>(GameState.Wins));
  DrawStringPrintf(35, 120, White(), "敗北数：%d", static_cast<int>(GameState.Losses));
}

}  // namespace

void DrawTitleScreen() { DrawTitleScreenInFont(CreateFontToHandle("タイトルフォント", 89, 9, 3, -1, -1, -1, -1)); }

void DrawTitleScreenInFont(int font) {
  DrawGraphStretched(0, 0, 640, 480, GameState.TitleImage, 0);
  DrawStringWithFont(60, 40, "ピルカゲーム", MakeScreenColor(255, 245, 195), font, 0, 0);
  for (int strength = 0; strength < 3; ++strength) {
    DrawGraphAt(TitleLabelX[strength], TitleLabelY, GameState.Item[strength], 1);
  }
}

void DrawGameFrame() {
  GameStateRecord& g = GameState;
  ClearDrawTarget();
  // Messages are handled in every frame, which keeps the window answering during loops that do
  // nothing but draw, such as the computer's thinking time.
  if (ProcessMessage() != 0) return;
  if (g.StrengthChanged) {
    PresentScreen();
    return;
  }
  DrawRectangle(0, 0, 640, 480, MakeScreenColor(20, 120, 20), 1);
  DrawTurnText();
  DrawText(420, 35, "コンピュータの強さ");
  DrawGraphAt(420, 50, g.Item[g.Strength], 0);
  DrawGraphAt(450, 150, g.Item[3], 1);
  DrawText(55, 200, "プレイヤー");
  DrawMarkImage(60, 210, g.PlayerMark);
  DrawText(50, 300, "コンピュータ");
  DrawMarkImage(60, 310, g.ComputerMark);
  DrawTurnBox();
  DrawGraphAt(g.BoardLeft, g.BoardTop, g.BoardImage, 1);
  DrawGraphAt(450, 250, g.Item[4], 1);
  DrawText(450, 290, g.HintDisplay ? "現在ＯＮ" : "現在ＯＦＦ");
  DrawCellHighlight();
  DrawMarks();
  DrawRecord();
  g.Pulse += 7;
  PresentScreen();
}
