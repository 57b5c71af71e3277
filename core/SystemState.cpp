/*
 * Defines the record the other files share, value-initialised at load.
 */
#include "core/SystemState.h"

SystemStateRecord SystemState{};
