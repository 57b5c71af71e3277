// The record as the game screen shows it: the class star and the win rate,
// and the counting of a finished game.
#pragma once

#include <cstdint>

// The rate on a scale of 0 to 10: 10 x wins / (wins + losses), 0 without
// wins. The sum is taken in 64 bits, so no record makes it 0.
float WinRate(uint32_t wins, uint32_t losses);

// The class star for a rate: 1 from 8, 2 from 5, 3 from 3; 0 below (shown as
// "---").
int ClassStarFor(float rate);

// A rate of 10 is shown as the unbeaten text, any other through this format.
constexpr float UnbeatenRate = 10.0f;
constexpr const char* WinRateFormat = "勝率：%1.2f";
constexpr const char* UnbeatenText = "全勝中！！";

// Adds the finished game in GameState.Result to the counts: a player win as
// long as the wins are below their limit, a computer win always.
void CountGameResult();
