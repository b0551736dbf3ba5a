// What the GUI benchmarks measure on the program from outside, as a user would see it: runs timed
// from the click to the last line, with or without keys typed meanwhile; the floor, one whole
// replacement of the same output into an equal box in the benchmark's own window; the output
// box's picture on the screen.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/gui/lists.h"
#include "tests/support/remote_program.h"

namespace varnel::bench {

using Clock = std::chrono::steady_clock;

// A Tab is typed at most this often while a run is typed into.
inline constexpr std::chrono::milliseconds kKeyEvery(50);
// How long a typed Tab may take to move the focus before the benchmark gives up.
inline constexpr std::chrono::milliseconds kKeyPatience(30000);
// Typing stops after this long in a run typed into for its first seconds.
inline constexpr std::chrono::seconds kTypingFor(20);

double Seconds(Clock::duration duration);
double Milliseconds(Clock::duration duration);

// The median of the values (the upper one of an even count); -1 when there are none.
double Median(std::vector<double> values);
// The largest of the values; -1 when there are none.
double Max(const std::vector<double>& values);

enum class Typing { kNone, kFirstSeconds, kThroughout };

struct RunFigures {
  double seconds = -1;           // negative when the runs failed or ran out of patience
  bool gaveUp = false;           // the patience ran out while the runs still worked
  std::vector<double> keyWaits;  // milliseconds
};

// Clicks `runs` times into an emptied output box and types Tab every 50 ms as `typing` says until
// the box holds every run's output, at most `patience`; then checks the box's text. Runs given up
// are let finish, untouched, before it returns.
RunFigures TimeRuns(test::Program& varnel, const Lists& lists, int runs, Typing typing,
                    Clock::duration patience = std::chrono::minutes(30));

// Checks the output box against `runs` runs' output: one run's exactly, several runs' mixed line
// by line.
bool HoldsOutput(test::Program& varnel, const Lists& lists, int runs);

// One EM_REPLACESEL of `output` into an edit box like 编辑框3, in a window like the program's: the
// same class, styles, size, font and length limit. Seconds; negative when the box did not take it.
double TimeFloor(const std::wstring& output);

// The pixels of the window's rectangle on the screen, as the user sees them.
std::vector<std::uint32_t> PictureOf(HWND window);

// A fresh copy of the program with both lists pasted in, as a user pastes them.
std::optional<test::Program> StartWithLists(const std::wstring& program, const Lists& lists);

}  // namespace varnel::bench
