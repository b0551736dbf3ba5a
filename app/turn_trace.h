// A record of what the UI thread's loop did, for the benchmark's traces: every message handled,
// every output step and every wait, with their times. Built in only with the CMake option
// VARNEL_TURN_TRACE (a program of its own, never the shipped one): there the record is appended at
// the end to the file that the environment variable VARNEL_TRACE_FILE names, one event a line
// (bench/run trace sums it up: bench/gui/trace.sh). Elsewhere every call is empty.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>

namespace varnel::trace {

using Clock = std::chrono::steady_clock;

#ifdef VARNEL_TURN_TRACE
inline constexpr bool kRecording = true;
// A message taken from the queue: when its handling began and ended, and how much of that its own
// nested loops spent on output steps.
void Message(const MSG& message, Clock::time_point start, Clock::time_point end,
             Clock::duration servedInside);
// An output step of the program's own loop: what it was planned for and what it carried.
void Step(Clock::time_point start, Clock::duration took, bool progressed, std::size_t plannedUnits,
          std::size_t units);
// An output step at the output timer's tick, in a loop that is not the program's own (a menu's, a
// drag's): the same fields.
void TimerStep(Clock::time_point start, Clock::duration took, bool progressed,
               std::size_t plannedUnits, std::size_t units);
// A wait for the next message.
void Wait(Clock::time_point start, Clock::time_point end, bool limited);
// The scale on the step times while the window is in use (VARNEL_STEP_SCALE, default 1), so that
// one program draws the trade-off between step length and the keys' wait.
double StepScale();
// Writes the record out.
void Flush();
#else
inline constexpr bool kRecording = false;
inline void Message(const MSG&, Clock::time_point, Clock::time_point, Clock::duration) {}
inline void Step(Clock::time_point, Clock::duration, bool, std::size_t, std::size_t) {}
inline void TimerStep(Clock::time_point, Clock::duration, bool, std::size_t, std::size_t) {}
inline void Wait(Clock::time_point, Clock::time_point, bool) {}
inline double StepScale() {
  return 1;
}
inline void Flush() {}
#endif

}  // namespace varnel::trace
