// The library's random numbers: MT19937 with the 69069 seeding, a block of
// 624 tempered outputs made at a time.
#pragma once

#include <cstdint>

constexpr int RandomStateSize = 624;

struct RandomStateRecord {
  int NextIndex;  // 0-624; 624 = block used up
  uint32_t StateWords[RandomStateSize + 1];  // the last word: copy of word 0 during a block step
  uint32_t Outputs[RandomStateSize];
  int Seeded;
  int UseMmx;  // the packed block step, chosen at seeding
};

// Its own storage, outside the core's record, so the start-up clear keeps it.
extern RandomStateRecord RandomState;

void SeedRandom(uint32_t seed);
uint32_t NextRandom();
// 0..maximum, from the upper half of r x (maximum + 1); 0 for a negative maximum.
int GetRandomValueUnlocked(int maximum);
int DetectMmxSupport();
void GenerateRandomBlock();
// Two words per step; the same state and outputs as the plain step.
void GenerateRandomBlockMmx();
