// What the core uses of the input layer: its start and end, the operations
// behind the public input entry points, and the hooks of the window
// procedure and the message pump.
#pragma once

#include "input/CharInput.h"
#include "input/InputDevices.h"
