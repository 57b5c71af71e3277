/*
 * Measures the time-out on the steady clock, so changes of the system time neither shorten nor
 * stretch it.
 */
#include "support/WaitFor.h"

#include <chrono>
#include <thread>

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
