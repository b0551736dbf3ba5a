#include "app/editbox/output.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "app/fault.h"
#include "app/program_state.h"
#include "app/resize.h"
#include "app/utf.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How the steps are sized. Measured under Wine with the box's own styles and size:
// - An append costs about 1 to 2 microseconds per UTF-16 unit inserted (each new line is broken
//   and its glyphs analysed), plus a part that grows with the lines the box already holds: the
//   messages of an append walk the control's list of lines from the first some 15 times, 0.06 to
//   0.1 microseconds per line in all (at 100,000 and at 600,000 lines).
// - A repaint walks that list again for every visible line: 2 ms with an empty box, 20 ms at
//   100,000 lines, 100 ms at 300,000 and 300 ms at 1,000,000.
// A key that comes during a step waits for its end, so steps are short while the user works in
// the window (kStepsWhileUsed): 30 ms on a small box, and on a large one no longer than the
// repaint that a key moving the focus into the box costs anyway (about 0.3 microseconds a line),
// up to a quarter of a second. With nobody at the window they are longer (kSteps), for the share
// of the part that every step pays: they grow with the box so that the walks take about a tenth
// of each, up to a second on boxes of a million lines and more, where a repaint alone takes as
// long. The units of a step come from its time and the measured cost of a unit, walks included.
struct StepTimes {
  double shortest;    // milliseconds, on a small box
  double perBoxLine;  // milliseconds for each line that the box holds
  double longest;     // milliseconds
};
constexpr StepTimes kStepsWhileUsed{30, 2.5e-4, 250};
constexpr StepTimes kSteps{80, 1e-3, 1000};
constexpr std::size_t kFirstUnits = 16 * 1024;
constexpr double kCostSmoothing = 0.3;  // the weight of the newest step in the cost per unit
// A repaint is a step of its own, at most every kPaintGapPerCost times its last cost (and never
// closer than kLeastPaintGap), so that painting takes a small share of the time however large the
// box has grown; the appends run with the box's redrawing off.
constexpr Clock::duration kLeastPaintGap = milliseconds(50);
constexpr int kPaintGapPerCost = 25;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The units that the next append inserts, at least one piece's worth.
std::size_t Budget(HWND box, const OutputQueue::Steps& steps, bool windowInUse) {
  if (steps.msPerUnit <= 0) return kFirstUnits;
  const auto lines = static_cast<double>(SendMessageW(box, EM_GETLINECOUNT, 0, 0));
  const StepTimes& times = windowInUse ? kStepsWhileUsed : kSteps;
  const double step = std::clamp(times.perBoxLine * lines, times.shortest, times.longest);
  return static_cast<std::size_t>(std::max(step / steps.msPerUnit, 1.0));
}

// What the next append takes: the first `count` pieces of the run whose turn it is, `bytes` of
// UTF-8 in all. The runs take turns step by step, so overlapping runs all make progress, and mix
// in the box only in whole pieces.
struct Take {
  std::uint64_t run = 0;
  std::size_t count = 0;
  std::size_t bytes = 0;
  bool full = false;  // more waited than the budget let in
};

// Chooses the next take, under the lock. No piece gives more units than it has bytes, so a take of
// at most `budget` bytes inserts at most `budget` units. A take of no piece: nothing waits, and the
// next piece wakes the UI thread again.
Take ChooseTake(OutputQueue& queue, std::size_t budget) {
  if (queue.runs.empty()) {
    queue.wakePosted = false;
    return {};
  }
  queue.nextRun %= queue.runs.size();
  const OutputQueue::RunOutput& run = queue.runs[queue.nextRun];
  Take take{run.run, 0, 0};
  for (const std::string& piece : run.pieces) {
    if (take.count > 0 && take.bytes + piece.size() > budget) {
      take.full = true;
      break;
    }
    take.bytes += piece.size();
    ++take.count;
  }
  return take;
}

// Converts the chosen pieces into `units` and takes them out of the queue, under the lock. Nothing
// here allocates: `units` has room for take.bytes units and its NUL. Returns the units written.
std::size_t MoveTake(OutputQueue& queue, const Take& take, std::span<wchar_t> units) {
  const auto run = std::find_if(queue.runs.begin(), queue.runs.end(),
                                [&](const OutputQueue::RunOutput& r) { return r.run == take.run; });
  std::size_t written = 0;
  for (std::size_t i = 0; i < take.count; ++i) {
    const std::string& piece = run->pieces.front();
    written += Utf8ToWide(piece, units.subspan(written));
    run->bytes -= piece.size();
    run->pieces.pop_front();
  }
  units[written] = L'\0';
  if (run->pieces.empty()) {
    queue.nextRun = static_cast<std::size_t>(run - queue.runs.begin());
    queue.runs.erase(run);  // the run after it takes the turn
  } else {
    queue.nextRun = static_cast<std::size_t>(run - queue.runs.begin()) + 1;
  }
  return written;
}

void Repaint(HWND box, OutputQueue::Steps& steps) {
  const Clock::time_point start = Clock::now();
  InvalidateRect(box, nullptr, TRUE);
  UpdateWindow(box);
  steps.lastPaint = Clock::now();
  steps.paintCost = steps.lastPaint - start;
  steps.boxStale = false;
}

Clock::time_point PaintDue(const OutputQueue::Steps& steps) {
  return steps.lastPaint + std::max(kLeastPaintGap, kPaintGapPerCost * steps.paintCost);
}

// Appends `units` (NUL-terminated, `count` of them) at the end of the box, whatever the user's
// selection, with the end in view and nothing left to undo. Redrawing is off meanwhile: the box is
// repainted by a step of its own. A box that did not take the whole text (its memory, or a limit
// that something set on it) is the allocation fault: output is never cut in silence.
void Append(HWND box, const wchar_t* units, std::size_t count) {
  SendMessageW(box, WM_SETREDRAW, FALSE, 0);
  const int end = GetWindowTextLengthW(box);
  DWORD selectionStart = 0;
  DWORD selectionEnd = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart),
               reinterpret_cast<LPARAM>(&selectionEnd));
  // When the caret already stands at the end, selecting it again and scrolling to it change
  // nothing that can be seen (redrawing is off), and each costs walks of the box's lines: the
  // replacement scrolls its caret into view itself.
  if (selectionStart != static_cast<DWORD>(end) || selectionEnd != static_cast<DWORD>(end)) {
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
  }
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(units));
  const bool whole = static_cast<std::uint64_t>(GetWindowTextLengthW(box)) ==
                     static_cast<std::uint64_t>(end) + count;
  SendMessageW(box, WM_SETREDRAW, TRUE, 0);
  ValidateRect(box, nullptr);  // whatever the append invalidated waits for the paced repaint
  if (!whole) ReportAllocationFailure(BytesOf<wchar_t>(count));
}

// Keeps kOutputTimer running while output waits, for the loops that are not the program's. A
// timer that cannot be set is asked for again at the next step: the program's own loop serves
// output without it.
void EnsureTimer(OutputQueue::Steps& steps) {
  if (steps.timerRunning) return;
  if (HWND window = Program().mainWindow.load())
    steps.timerRunning = SetTimer(window, kOutputTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

void StopTimer(OutputQueue::Steps& steps) {
  if (!steps.timerRunning) return;
  if (HWND window = Program().mainWindow.load()) KillTimer(window, kOutputTimer);
  steps.timerRunning = false;
}

}  // namespace

void OpenOutput() {
  OutputQueue& queue = Program().output;
  const std::lock_guard lock(queue.mutex);
  queue.open = true;
}

void CloseOutput() {
  OutputQueue& queue = Program().output;
  {
    const std::lock_guard lock(queue.mutex);
    queue.open = false;
    queue.runs.clear();
    queue.wakePosted = false;
  }
  queue.roomMade.notify_all();
  StopTimer(queue.steps);
  queue.steps = {};
}

std::optional<Clock::time_point> OutputDue() {
  OutputQueue& queue = Program().output;
  // Once a fault is being reported, or the program ends, nothing more is appended.
  if (eventHold.load() != 0) {
    StopTimer(queue.steps);
    return std::nullopt;
  }
  {
    const std::lock_guard lock(queue.mutex);
    if (!queue.runs.empty()) return Clock::now();
    queue.wakePosted = false;  // the next piece tells the UI thread again
  }
  if (queue.steps.boxStale) return PaintDue(queue.steps);
  StopTimer(queue.steps);  // nothing waits: no loop needs it until the next piece
  return std::nullopt;
}

Clock::duration RunOutputStep(bool windowInUse) {
  OutputQueue& queue = Program().output;
  OutputQueue::Steps& steps = queue.steps;
  const Clock::time_point start = Clock::now();
  const FoundControl box = FindControl(kMainWindow, 编辑框3);
  if (box.lookup != Lookup::kFound) return {};
  EnsureTimer(steps);

  if (steps.boxStale && PaintDue(steps) <= start) {
    Repaint(box.window, steps);
    return Clock::now() - start;
  }
  Take take;
  {
    const std::lock_guard lock(queue.mutex);
    take = ChooseTake(queue, Budget(box.window, steps, windowInUse));
  }
  if (take.count == 0) return {};  // nothing but a repaint to come, which OutputDue tells
  // Room for the units and their NUL, made outside the lock: the workers never wait for the heap.
  if (steps.text.size() < take.bytes + 1 && !TryResize(steps.text, take.bytes + 1))
    ReportAllocationFailure(BytesOf<wchar_t>(take.bytes + 1));
  std::size_t units = 0;
  {
    const std::lock_guard lock(queue.mutex);
    units = MoveTake(queue, take, steps.text);
  }
  queue.roomMade.notify_all();

  const Clock::time_point appendStart = Clock::now();
  Append(box.window, steps.text.data(), units);
  const Clock::time_point end = Clock::now();
  steps.boxStale = true;
  // Only a step that took all its budget tells the cost of a unit: a smaller one is mostly the
  // part that every step pays.
  if (take.full && units > 0) {
    const double msPerUnit = Milliseconds(end - appendStart) / static_cast<double>(units);
    steps.msPerUnit = steps.msPerUnit > 0
                          ? kCostSmoothing * msPerUnit + (1 - kCostSmoothing) * steps.msPerUnit
                          : msPerUnit;
  }
  return end - start;
}

void OnOutputWake(HWND /*window*/) {
  EnsureTimer(Program().output.steps);
}

void OnOutputTimer(HWND /*window*/) {
  if (const std::optional<Clock::time_point> due = OutputDue(); due && *due <= Clock::now())
    RunOutputStep(true);  // a loop of the system's runs while the user drags or chooses
}

bool OutputIdle() {
  OutputQueue& queue = Program().output;
  const std::lock_guard lock(queue.mutex);
  return queue.runs.empty() && !queue.wakePosted && !queue.steps.boxStale;
}

}  // namespace varnel
