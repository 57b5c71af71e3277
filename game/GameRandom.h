// Where the game draws its random numbers: the library's generator, unless a
// test puts a scripted source in its place.
#pragma once

#include <cstdint>

// Returns a uniform integer from 0 to maximum inclusive.
using GameRandomFunction = int32_t (*)(int32_t maximum);

extern GameRandomFunction GameRandomSource;
