/*
 * Defines the shared record; the empty braces zero the fields without an initialiser.
 */
#include "GameState.h"

GameStateRecord GameState{};
