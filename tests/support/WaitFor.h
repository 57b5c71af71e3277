// A wait for another thread's progress, with a time-out generous enough for
// a loaded machine.
#pragma once

#include <functional>

// Polls `condition` every millisecond; false when it is still false after
// 20 seconds.
bool WaitFor(const std::function<bool()>& condition);
