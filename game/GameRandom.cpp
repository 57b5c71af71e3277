/*
 * Makes the library's generator the default behind the replaceable random source.
 */
#include "GameRandom.h"

#include "ZkLib.h"

GameRandomFunction GameRandomSource = GetRandomValue;
