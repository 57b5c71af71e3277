#include "core/MessagePump.h"

#include "core/SystemState.h"

// Placeholder pump until the window layer exists.
int ProcessMessageUnlocked() { return SystemState.WindowDestroyed ? -1 : 0; }
