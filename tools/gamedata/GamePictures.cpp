/*
 * Draws the game's pictures pixel by pixel, from flat rectangles, discs, stars and strokes,
 * without smoothing in the shape helpers here. Keyed pictures start filled with their transparent
 * colour, and artwork is painted over it, later shapes covering earlier ones. Sizes and the
 * colours tests read back come from the shared header, so a change there reaches both sides.
 */
#include "GamePictures.h"

#include <cmath>

namespace gamedata {

namespace {

// On keyed pictures these colours too have to stay distinct from the key after a 5:6:5 conversion.
constexpr Rgb MarkOneRing{248, 136, 112};
constexpr Rgb MarkTwoStroke{152, 192, 248};
constexpr Rgb StarColours[3] = {{248, 208, 48}, {200, 208, 224}, {208, 128, 72}};
constexpr Rgb ItemBorder{224, 184, 104};
constexpr Rgb ItemText{255, 250, 232};

// Counts the edges crossed by a ray from the point to the right; an odd number means inside. The
// first test skips horizontal edges, so the division is never by zero, and counts a vertex shared
// by two edges consistently.
bool InsidePolygon(const double* xs, const double* ys, int count, double x, double y) {
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    if ((ys[i] > y) != (ys[j] > y) && x < (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]) + xs[i]) {
      inside = !inside;
    }
  }
  return inside;
}

void FillStar(Picture* p, double cx, double cy, double outer, double inner, Rgb colour) {
  double xs[10], ys[10];
  for (int k = 0; k < 10; ++k) {
    // y grows downwards, so -90 degrees puts the first tip at the top. Ten steps of 36 degrees
    // alternate between tips and notches.
    const double angle = -M_PI / 2 + k * M_PI / 5;
    const double r = k % 2 == 0 ? outer : inner;
    xs[k] = cx + r * std::cos(angle);
    ys[k] = cy + r * std::sin(angle);
  }
  for (int y = 0; y < p->Height(); ++y) {
    for (int x = 0; x < p->Width(); ++x) {
      // Pixels are tested at their centres, hence the 0.5.
      if (InsidePolygon(xs, ys, 10, x + 0.5, y + 0.5)) p->Set(x, y, colour);
    }
  }
}

// A thick stroke from (x1, y1) to (x2, y2), hard-edged.
void FillStroke(Picture* p, double x1, double y1, double x2, double y2, double halfWidth, Rgb colour,
                int clipX1, int clipX2) {
  // For each pixel, t is the nearest point along the segment, 0 at the start and 1 at the end.
  // Clamping it rounds the ends, which therefore reach halfWidth past the end points.
  const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
  for (int y = 0; y < p->Height(); ++y) {
    for (int x = clipX1; x < clipX2; ++x) {
      const double px = x + 0.5 - x1, py = y + 0.5 - y1;
      const double t = std::fmax(0.0, std::fmin(1.0, (px * dx + py * dy) / length2));
      const double ex = px - t * dx, ey = py - t * dy;
      if (ex * ex + ey * ey <= halfWidth * halfWidth) p->Set(x, y, colour);
    }
  }
}

Rgb Mix(Rgb a, Rgb b, double t) {
  // The bytes are promoted to int, so the difference may be negative: from 200 to 100 at 0.25
  // gives 175.
  auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
  return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B)};
}

}  // namespace

Picture MakeCurtainTile() {
  Picture p(40, 8, KeyWhite);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 40; ++x) {
      // A checkerboard: 160 of the 320 pixels keep the transparent white. Both sides are even, so
      // the pattern continues when tiles are repeated.
      if ((x + y) % 2 == 0) p.Set(x, y, KeyBlack);
    }
  }
  return p;
}

Picture MakeBoard() {
  Picture p(198, 198, KeyBlack);
  for (int line : {65, 130}) {
    // Each line is two pixels wide: 65 and 66, then 130 and 131.
    p.FillRect(line, 0, line + 2, 198, GridLine);
    p.FillRect(0, line, 198, line + 2, GridLine);
  }
  return p;
}

Picture MakeMarks() {
  Picture p(2 * MarkPiece, MarkPiece, KeyBlack);
  const double mid = MarkPiece / 2.0;
  // Mark 1: a ring round a solid disc.
  for (int y = 0; y < MarkPiece; ++y) {
    for (int x = 0; x < MarkPiece; ++x) {
      const double dx = x + 0.5 - mid, dy = y + 0.5 - mid, d = std::sqrt(dx * dx + dy * dy);
      // The ring's outer radius of 28 around 33 keeps it between 5 and 61, inside the 3-pixel
      // margin. The disc of radius 16 covers the corners of the solid centre, about 13.4 away.
      if (d <= 28 && d >= 21) p.Set(x, y, MarkOneRing);
      if (d <= 16) p.Set(x, y, MarkOneCentre);
    }
  }
  // Mark 2: a cross with a solid square at its middle.
  const int left = MarkPiece;
  // The rounded ends reach 10 - 6 = 4 pixels from the edge, still outside the margin of 3. The
  // clip keeps the strokes in the right-hand piece.
  FillStroke(&p, left + 10, 10, left + 56, 56, 6, MarkTwoStroke, left, left + MarkPiece);
  FillStroke(&p, left + 56, 10, left + 10, 56, 6, MarkTwoStroke, left, left + MarkPiece);
  p.FillRect(left + 33 - 12, 33 - 12, left + 33 + 12, 33 + 12, MarkTwoCentre);
  return p;
}

Picture MakeTitle(const LabelFont& font) {
  Picture p(640, 480, TitleSkyTop);
  const Rgb skyLow{96, 152, 208};
  // Dividing by 379 makes row 0 exactly TitleSkyTop and row 379 exactly skyLow.
  for (int y = 0; y < 380; ++y) p.FillRect(0, y, 640, y + 1, Mix(TitleSkyTop, skyLow, y / 379.0));
  p.FillRect(0, 380, 640, 480, TitleGround);
  p.FillDisc(560, 210, 40, {248, 224, 120});
  // A small board with a game in progress between the title and the labels.
  const int boardX = 250, boardY = 160, cell = 46;
  p.FillRect(boardX - 6, boardY - 6, boardX + 3 * cell + 6, boardY + 3 * cell + 6, {32, 56, 88});
  for (int k = 1; k < 3; ++k) {
    p.FillRect(boardX + k * cell - 1, boardY, boardX + k * cell + 1, boardY + 3 * cell, GridLine);
    p.FillRect(boardX, boardY + k * cell - 1, boardX + 3 * cell, boardY + k * cell + 1, GridLine);
  }
  const int rings[][2] = {{0, 0}, {2, 1}}, crosses[][2] = {{1, 1}, {2, 2}};
  for (const auto& c : rings) {
    const double cx = boardX + c[0] * cell + cell / 2.0, cy = boardY + c[1] * cell + cell / 2.0;
    p.FillDisc(cx, cy, 16, MarkOneCentre);
    // The hole is painted in the panel's own colour, so the two values have to change together; a
    // ring 7 pixels thick remains.
    p.FillDisc(cx, cy, 9, {32, 56, 88});
  }
  for (const auto& c : crosses) {
    const double x = boardX + c[0] * cell, y = boardY + c[1] * cell;
    FillStroke(&p, x + 10, y + 10, x + cell - 10, y + cell - 10, 4, MarkTwoStroke, 0, 640);
    FillStroke(&p, x + cell - 10, y + 10, x + 10, y + cell - 10, 4, MarkTwoStroke, 0, 640);
  }
  font.DrawCentred(&p, "強さを選んでください", 20, 320, 390, ItemText);
  return p;
}

Picture MakeHighlight(bool hint) {
  Picture p(HighlightSide, HighlightSide, KeyGreen);
  const Rgb frame = hint ? HintHighlightFrame : CellHighlightFrame;
  const int w = HighlightFrameWidth, s = HighlightSide;
  p.FillRect(0, 0, s, w, frame);
  p.FillRect(0, s - w, s, s, frame);
  p.FillRect(0, 0, w, s, frame);
  p.FillRect(s - w, 0, s, s, frame);
  if (hint) {
    // The hint also carries a star in the middle of the cell.
    FillStar(&p, s / 2.0, s / 2.0, 14, 6, frame);
  }
  return p;
}

Picture MakeStars() {
  Picture p(3 * StarSide, StarSide, KeyGreen);
  // The tips reach from y 2 to about 29 and about 14.3 to each side of the middle, so a star stays
  // within its 32-pixel cell.
  for (int k = 0; k < 3; ++k) FillStar(&p, k * StarSide + 16, 17, 15, 6.5, StarColours[k]);
  return p;
}

Picture MakeItems(const LabelFont& font) {
  static const char* const labels[5] = {"よわい", "ふつう", "つよい", "やめる", "ヒント"};
  Picture p(ItemWidth, 5 * ItemHeight, KeyGreen);
  for (int k = 0; k < 5; ++k) {
    const int top = k * ItemHeight;
    // Two pixels of transparent green stay around each label, then a border two pixels wide around
    // the face.
    p.FillRect(2, top + 2, ItemWidth - 2, top + ItemHeight - 2, ItemBorder);
    p.FillRect(4, top + 4, ItemWidth - 4, top + ItemHeight - 4, ItemFace);
    font.DrawCentred(&p, labels[k], 22, ItemWidth / 2, top + ItemHeight / 2, ItemText);
  }
  return p;
}

}  // namespace gamedata
