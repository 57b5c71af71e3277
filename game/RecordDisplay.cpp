/*
 * Turns the win and loss counts into a rate and a star: 3 wins and 1 loss give 30 / 4 = 7.5, hence
 * star 2.
 */
#include "RecordDisplay.h"

#include "GameState.h"

float WinRate(uint32_t wins, uint32_t losses) {
  if (wins == 0) return 0.0f;
  const uint64_t games = static_cast<uint64_t>(wins) + losses;
  return 10.0f * static_cast<float>(wins) / static_cast<float>(games);
}

int ClassStarFor(float rate) {
  if (rate >= 8.0f) return 1;
  if (rate >= 5.0f) return 2;
  if (rate >= 3.0f) return 3;
  return 0;
}

void CountGameResult() {
  // A draw matches neither branch and leaves both counts alone.
  if (GameState.Result == ResultComputerWon) {
    ++GameState.Losses;
  } else if (GameState.Result == ResultPlayerWon && GameState.Wins < WinCountLimit) {
    ++GameState.Wins;
  }
}
