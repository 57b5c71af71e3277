// Colours of the game's generated pictures that its end-to-end test reads
// back from the screen. Artwork keeps clear of each picture's transparent
// colour even after a 5:6:5 conversion: near (40, 100, 40) means R and B in
// 40-47 and G in 100-103, near black R, B < 8 and G < 4, near white R, B >= 248
// and G >= 252.
#pragma once

#include <cstdint>

namespace gamedata {

struct Rgb {
  uint8_t R, G, B;
};

constexpr Rgb KeyBlack{0, 0, 0};
constexpr Rgb KeyWhite{255, 255, 255};
constexpr Rgb KeyGreen{40, 100, 40};

// The solid centres (about 20x20) of the two marks.
constexpr Rgb MarkOneCentre{232, 72, 56};
constexpr Rgb MarkTwoCentre{64, 136, 240};
// The frames of the cell highlight and the hint highlight.
constexpr Rgb CellHighlightFrame{248, 216, 64};
constexpr Rgb HintHighlightFrame{96, 232, 248};
// The board's grid lines.
constexpr Rgb GridLine{224, 224, 208};
// The title picture's sky at its top left and its ground at its bottom.
constexpr Rgb TitleSkyTop{24, 40, 112};
constexpr Rgb TitleGround{40, 72, 32};
// The face of every item label.
constexpr Rgb ItemFace{120, 72, 24};

// Picture geometry.
constexpr int MarkPiece = 66;      // two pieces side by side in piruka.bmp
constexpr int MarkMargin = 3;      // artwork stays this far inside each piece
constexpr int MarkCentreHalf = 10; // the solid centre spans +-10 around the middle
constexpr int HighlightSide = 63;
constexpr int HighlightFrameWidth = 4;
constexpr int ItemWidth = 137;
constexpr int ItemHeight = 37;
constexpr int StarSide = 32;

}  // namespace gamedata
