// Checks on the order in which the call recorder saw the layers called.
#pragma once

#include <vector>

// The other layers' ends, in the order the library ends them.
extern const std::vector<const char*> LayerEndOrder;

// Each name is recorded after the one before it, the first at or after
// `from`.
void ExpectCallsInOrder(const std::vector<const char*>& names, int from = 0);
