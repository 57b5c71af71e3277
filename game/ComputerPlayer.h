// The computer's move at strengths 0, 1 and 2.
#pragma once

// Places the computer's mark by the rules of its strength, then adds 1 to the
// move count and clears the block cell and the re-draw counter. Returns 1
// when a mark was placed; 0 when the judge found a draw first, in which case
// nothing moves. Turn handover, the frame and the hint map are the caller's.
int PlayComputerMove();

// How often the last-resort random choice may draw again before it takes
// the first empty cell instead.
constexpr int ComputerRedrawLimit = 100;
