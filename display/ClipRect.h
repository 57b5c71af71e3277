// Clipping one rectangle against another; used by every drawing layer.
#pragma once

#include "ZkTypes.h"

// Makes an inverted `rect` empty, then clamps bottom, top, right and left (in
// that order) into the matching pair of `clip`. Right and bottom are
// exclusive. A rectangle wholly outside ends with zero width or height.
// Always 0. Touches only the records passed in, so it takes no lock.
int ClipRectUnlocked(RECT* rect, const RECT* clip);
