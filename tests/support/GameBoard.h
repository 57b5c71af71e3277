// Helpers for the game's tests: boards written as text and a scripted
// random source in place of the library's generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GameRandom.h"
#include "GameState.h"

// One expected call of the random source: its maximum and the value to give.
struct ScriptedDraw {
  int32_t Maximum;
  int32_t Value;
};

struct ScriptedRandom {
  static inline std::vector<ScriptedDraw> Script;
  static inline size_t Next = 0;

  static int32_t Draw(int32_t maximum) {
    if (Next >= Script.size()) {
      ADD_FAILURE() << "unexpected random draw with maximum " << maximum;
      return 0;
    }
    ScriptedDraw draw = Script[Next++];
    EXPECT_EQ(draw.Maximum, maximum) << "random draw " << Next;
    return draw.Value;
  }

  static void Set(std::vector<ScriptedDraw> script) {
    Script = std::move(script);
    Next = 0;
  }
};

// Rows top to bottom, each left to right: 'X' the player, 'O' the computer,
// '.' empty; spaces are ignored ("XO. .X. ..O"). Whoever holds more marks, or
// the computer on equal counts, moved first and holds mark 1. The move count
// is the number of marks.
inline void SetBoard(const std::string& text) {
  std::string cells;
  for (char c : text) {
    if (c != ' ') cells += c;
  }
  ASSERT_EQ(cells.size(), 9u) << text;
  int players = 0, computers = 0;
  for (int i = 0; i < 9; ++i) {
    char c = cells[i];
    ASSERT_TRUE(c == 'X' || c == 'O' || c == '.') << text;
    if (c == 'X') ++players;
    if (c == 'O') ++computers;
  }
  bool playerFirst = players > computers;
  GameState.PlayerMark = playerFirst ? 1 : 2;
  GameState.ComputerMark = playerFirst ? 2 : 1;
  for (int i = 0; i < 9; ++i) {
    char c = cells[i];
    uint8_t& cell = GameState.Board[i % 3][i / 3];
    cell = c == 'X' ? GameState.PlayerMark : c == 'O' ? GameState.ComputerMark : CellEmpty;
  }
  GameState.MoveCount = static_cast<int8_t>(players + computers);
}

// The board back as text in the same form, for readable failures.
inline std::string BoardText() {
  std::string text;
  for (int row = 0; row < 3; ++row) {
    if (row > 0) text += ' ';
    for (int column = 0; column < 3; ++column) {
      uint8_t cell = GameState.Board[column][row];
      text += cell == CellEmpty ? '.' : cell == GameState.PlayerMark ? 'X' : 'O';
    }
  }
  return text;
}

// Fresh game state and the scripted random source for each test.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameState = GameStateRecord{};
    savedSource_ = GameRandomSource;
    GameRandomSource = ScriptedRandom::Draw;
    ScriptedRandom::Set({});
  }
  void TearDown() override { GameRandomSource = savedSource_; }

 private:
  GameRandomFunction savedSource_ = nullptr;
};
