// The clock behind the kernel stand-in's time calls, with a virtual clock
// for tests.
//
// The real clock is the default. A test may switch the process to the
// virtual clock, once, before library start-up; the thread that switches it
// is the switching thread. From then on:
// - timeGetTime, QueryPerformanceCounter and HostReadTimeStampCounter read
//   the virtual clock on every thread (a virtual 3 GHz time-stamp counter);
// - on the switching thread each such read first moves the clock on by
//   HostClockReadStepNs, so loops that spin on a clock end, and Sleep moves
//   it on by the time asked (Sleep(0) by one read step) and returns at once;
// - other threads never move it: they read it, and Sleep for real;
// - anyone may move it on with HostAdvanceVirtualClock.
// The host's own models (the vertical blank, silent playback) run on
// HostClockNanoseconds and let time pass with HostLetTimePass.
#pragma once

#include <cstdint>

constexpr uint64_t HostClockReadStepNs = 5000;
constexpr uint64_t HostVirtualTscHz = 3000000000u;

// Switches to the virtual clock with the calling thread as the switching
// thread; it starts at the real clock's value and stays on for the process.
// A later call only makes the calling thread the switching thread.
void HostUseVirtualClock();
bool HostVirtualClockOn();
void HostAdvanceVirtualClock(uint64_t nanoseconds);

// Nanoseconds since the process started, on the clock in force; never
// moves the clock.
uint64_t HostClockNanoseconds();

// The read of a platform clock call: on the switching thread it first moves
// the virtual clock on by one read step.
uint64_t HostClockTick();

// Lets `nanoseconds` pass: moves the virtual clock on by that much (one read
// step for 0) when called on the switching thread, else sleeps for real (0:
// yields).
void HostLetTimePass(uint64_t nanoseconds);
