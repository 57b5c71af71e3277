/*
 * Clips a rectangle in place, edge by edge, after collapsing inverted sides.
 */
#include "display/ClipRect.h"

namespace {

int ClampInto(int value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

int ClipRectUnlocked(RECT* rect, const RECT* clip) {
  // Left 10, right 4 becomes 10..10; with an ordered clip the clamps then cannot produce a
  // negative width.
  if (rect->left > rect->right) rect->right = rect->left;
  if (rect->top > rect->bottom) rect->bottom = rect->top;
  rect->bottom = ClampInto(rect->bottom, clip->top, clip->bottom);
  rect->top = ClampInto(rect->top, clip->top, clip->bottom);
  rect->right = ClampInto(rect->right, clip->left, clip->right);
  rect->left = ClampInto(rect->left, clip->left, clip->right);
  return 0;
}
