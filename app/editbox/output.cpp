#include "app/editbox/output.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "app/fault.h"
#include "app/handles.h"
#include "app/program_state.h"
#include "app/resize.h"
#include "app/taskbar.h"
#include "app/utf.h"
#include "app/window.h"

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
constexpr double kMostUnits = 1 << 30;  // in one step, whatever the measured cost says
constexpr double kCostSmoothing = 0.3;  // the weight of the newest step in the cost per unit
// A repaint is a step of its own. While pieces wait, it comes at most every kPaintGapPerCost times
// its last cost (and never closer than kLeastPaintGap), so that painting takes a small share of
// the time however large the box has grown; the appends run with the box's redrawing off. Once no
// piece waits it comes at once: the last lines are seen as soon as they are in.
constexpr Clock::duration kLeastPaintGap = milliseconds(50);
constexpr int kPaintGapPerCost = 25;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double StepMilliseconds(double boxLines, bool windowInUse) {
  const StepTimes& times = windowInUse ? kStepsWhileUsed : kSteps;
  return std::clamp(times.perBoxLine * boxLines, times.shortest, times.longest);
}

// The units that the next append inserts, at least one piece's worth.
std::size_t Budget(const OutputQueue::Steps& steps, bool windowInUse) {
  if (steps.msPerUnit <= 0) return kFirstUnits;
  const double units = StepMilliseconds(steps.boxLines, windowInUse) / steps.msPerUnit;
  // Clamped while it is a double: a size_t of x86 holds far less than a double can.
  return static_cast<std::size_t>(std::clamp(units, 1.0, kMostUnits));
}

// What the next append takes: the first `count` pieces of the run whose turn it is, `units` of
// UTF-16 in all. The runs take turns step by step, so overlapping runs all make progress, and mix
// in the box only in whole pieces.
struct Take {
  std::uint64_t run = 0;
  std::size_t count = 0;
  std::size_t units = 0;
  bool full = false;  // more waited than the budget let in
};

// Chooses the next take, under the lock. A take of no piece: nothing waits.
Take ChooseTake(OutputQueue& queue, std::size_t budget) {
  if (queue.runs.empty()) return {};
  queue.nextRun %= queue.runs.size();
  const OutputQueue::RunOutput& run = queue.runs[queue.nextRun];
  Take take{run.run};
  for (const OutputQueue::Piece& piece : run.pieces) {
    if (take.count > 0 && take.units + piece.units > budget) {
      take.full = true;
      break;
    }
    take.units += piece.units;
    ++take.count;
  }
  return take;
}

OutputQueue::WorkingRun* FindWorking(OutputQueue& queue, std::uint64_t run) {
  const auto found =
      std::find_if(queue.working.begin(), queue.working.end(),
                   [run](const OutputQueue::WorkingRun& working) { return working.run == run; });
  return found == queue.working.end() ? nullptr : &*found;
}

// Converts the chosen pieces into `units` and takes them out of the queue, under the lock. Nothing
// here allocates: `units` has room for take.units units and their NUL. Returns the units written.
std::size_t MoveTake(OutputQueue& queue, const Take& take, std::span<wchar_t> units) {
  const auto run = std::find_if(queue.runs.begin(), queue.runs.end(),
                                [&](const OutputQueue::RunOutput& r) { return r.run == take.run; });
  std::size_t written = 0;
  for (std::size_t i = 0; i < take.count; ++i) {
    const OutputQueue::Piece& piece = run->pieces.front();
    written += Utf8ToWide(piece.bytes, units.subspan(written));
    run->bytes -= piece.bytes.size();
    run->pieces.pop_front();
  }
  units[written] = L'\0';
  if (OutputQueue::WorkingRun* working = FindWorking(queue, take.run))
    working->shownUnits += written;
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

// The height of one of the box's lines, in pixels: its font's, as the box lays out its lines.
int LineHeight(HWND box) {
  HDC dc = GetDC(box);
  if (dc == nullptr) return 0;
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(dc, &metrics) != 0;
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(box, dc);
  return measured ? metrics.tmHeight : 0;
}

// Whether the box shows its last line (of `lines`, each `height` pixels high): the lines of its
// formatting rectangle, from the first visible one, reach it.
bool ShowsLastLine(HWND box, LRESULT lines, int height) {
  RECT format{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const LRESULT shown = height > 0 ? std::max(1L, (format.bottom - format.top) / height) : 1;
  return lines - 1 < SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0) + shown;
}

// The user's selection in the box, with its direction: EM_GETSEL gives its ends in order, and a
// selection made upwards (Shift+Up, a drag towards the top) has its caret at the lower end. The
// caret is seen only while the box has the focus; without it the selection counts as made
// downwards.
struct Selection {
  DWORD start = 0;
  DWORD end = 0;
  bool caretAtStart = false;

  static Selection Of(HWND box) {
    Selection selection;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.start),
                 reinterpret_cast<LPARAM>(&selection.end));
    POINT caret{};
    if (selection.start != selection.end && GetFocus() == box && GetCaretPos(&caret)) {
      const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, selection.start, 0);
      selection.caretAtStart = at != -1 && static_cast<short>(LOWORD(at)) == caret.x &&
                               static_cast<short>(HIWORD(at)) == caret.y;
    }
    return selection;
  }

  void PutBack(HWND box) const {
    if (caretAtStart) {
      SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(start));
    } else {
      SendMessageW(box, EM_SETSEL, start, static_cast<LPARAM>(end));
    }
  }
};

// Appends `units` (NUL-terminated, `count` of them) at the end of the box, which holds `lines`
// lines of `lineHeight` pixels, with nothing left to undo. While nothing is selected, the caret
// stands at the end and the last line is in view, the box follows the end: the replacement puts the
// caret after the new text and scrolls it into view itself. Otherwise (a selection, the caret put
// elsewhere, or the user scrolled up to read) the user's selection, with its direction, and the
// first line in view are put back afterwards, so that a copy takes what the user selected, typed
// keys land where the user put them, and the text the user reads stays still. Redrawing is off
// meanwhile: what the append changes waits for the paced repaint, while what the user's own typing
// or scrolling left to paint is painted as ever. A box that did not take the whole text (its
// memory, or a limit that something set on it) is the allocation fault: output is never cut in
// silence.
void Append(HWND box, const wchar_t* units, std::size_t count, LRESULT lines, int lineHeight) {
  const UniqueRegion pending(CreateRectRgn(0, 0, 0, 0));
  const int pendingKind = pending ? GetUpdateRgn(box, pending.get(), FALSE) : ERROR;
  SendMessageW(box, WM_SETREDRAW, FALSE, 0);
  const int end = GetWindowTextLengthW(box);
  const Selection selection = Selection::Of(box);
  const bool followsEnd = selection.start == static_cast<DWORD>(end) &&
                          selection.end == selection.start && ShowsLastLine(box, lines, lineHeight);
  LRESULT firstVisible = 0;
  if (!followsEnd) {
    firstVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  }
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(units));
  const bool whole = static_cast<std::uint64_t>(GetWindowTextLengthW(box)) ==
                     static_cast<std::uint64_t>(end) + count;
  if (!followsEnd) {
    selection.PutBack(box);
    const LRESULT nowVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    if (nowVisible != firstVisible)
      SendMessageW(box, EM_LINESCROLL, 0, static_cast<LPARAM>(firstVisible - nowVisible));
  }
  SendMessageW(box, WM_SETREDRAW, TRUE, 0);
  ValidateRect(box, nullptr);  // what the append changed waits for the paced repaint
  if (pendingKind != NULLREGION && pendingKind != ERROR) InvalidateRgn(box, pending.get(), TRUE);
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

// Under the lock: whether pieces of `run` wait.
bool PiecesWait(const OutputQueue& queue, std::uint64_t run) {
  return std::any_of(queue.runs.begin(), queue.runs.end(),
                     [run](const OutputQueue::RunOutput& r) { return r.run == run; });
}

// Under the lock: lets go of the runs whose work is seen whole: they have ended, nothing of theirs
// waits, and what they appended is painted. Returns how many it let go of.
std::size_t RetireEndedRuns(OutputQueue& queue) {
  const std::size_t retired =
      std::erase_if(queue.working, [&queue](const OutputQueue::WorkingRun& run) {
        const bool done = run.ended && !PiecesWait(queue, run.run) &&
                          (run.shownUnits == 0 || !queue.steps.boxStale);
        if (done) queue.retiredUnits += run.shownUnits;
        return done;
      });
  if (queue.working.empty()) queue.retiredUnits = 0;
  return retired;
}

bool AnyRunEnded(const OutputQueue& queue) {
  return std::any_of(queue.working.begin(), queue.working.end(),
                     [](const OutputQueue::WorkingRun& run) { return run.ended; });
}

// Under the lock: the signals that the working runs call for now.
OutputQueue::Signals SignalsDue(const OutputQueue& queue) {
  OutputQueue::Signals due;
  due.busy = !queue.working.empty();
  if (!due.busy) return due;
  RunProgress progress{ProgressState::kNormal, queue.retiredUnits, queue.retiredUnits};
  for (const OutputQueue::WorkingRun& run : queue.working) {
    if (!run.planned) return {true, {ProgressState::kIndeterminate}};
    progress.done += run.shownUnits;
    progress.total += run.plannedUnits;
  }
  // Runs that append nothing show no fill: they end at once.
  if (progress.total == 0) return {true, {ProgressState::kIndeterminate}};
  due.progress = progress;
  return due;
}

// Shows what changed: the pointer when runs start or stop working, the taskbar's progress, and a
// flash of the taskbar button when the last working run ends while the user is elsewhere.
void ShowSignals(OutputQueue& queue) {
  OutputQueue::Signals due;
  {
    const std::lock_guard lock(queue.mutex);
    due = SignalsDue(queue);
  }
  OutputQueue::Signals& shown = queue.signals;
  const bool busyChanged = due.busy != shown.busy;
  const bool progressChanged = due.progress != shown.progress;
  shown = due;
  HWND window = Program().mainWindow.load();
  if (window == nullptr) return;
  const Taskbar& taskbar = ProgramTaskbar();
  if (progressChanged) taskbar.showProgress(window, due.progress);
  if (busyChanged) RefreshPointer(window);
  if (busyChanged && !due.busy && GetForegroundWindow() != window) taskbar.flash(window);
}

// Appends the next take of the run whose turn it is, and tells `step` its units. False when
// nothing waited.
bool AppendTake(HWND box, OutputQueue& queue, bool windowInUse, OutputStep& step) {
  OutputQueue::Steps& steps = queue.steps;
  // Asked before the lock is taken: no worker waits for the box.
  const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  steps.boxLines = static_cast<double>(lines);
  if (steps.lineHeight == 0) steps.lineHeight = LineHeight(box);
  const std::size_t budget = Budget(steps, windowInUse);
  Take take;
  {
    const std::lock_guard lock(queue.mutex);
    take = ChooseTake(queue, budget);
  }
  if (take.count == 0) return false;
  // Room for the units and their NUL, made outside the lock: the workers never wait for the heap.
  if (steps.text.size() < take.units + 1 && !TryResize(steps.text, take.units + 1))
    ReportAllocationFailure(BytesOf<wchar_t>(take.units + 1));
  std::size_t units = 0;
  {
    const std::lock_guard lock(queue.mutex);
    units = MoveTake(queue, take, steps.text);
  }
  queue.roomMade.notify_all();

  step.plannedUnits = budget;
  step.units = units;
  const Clock::time_point start = Clock::now();
  Append(box, steps.text.data(), units, lines, steps.lineHeight);
  const Clock::time_point end = Clock::now();
  steps.boxStale = true;
  // Only a step that took all its budget tells the cost of a unit: a smaller one is mostly the
  // part that every step pays.
  if (take.full && units > 0) {
    const double msPerUnit = Milliseconds(end - start) / static_cast<double>(units);
    steps.msPerUnit = steps.msPerUnit > 0
                          ? kCostSmoothing * msPerUnit + (1 - kCostSmoothing) * steps.msPerUnit
                          : msPerUnit;
  }
  return true;
}

// One step's work on the live box. Pieces go in while they wait, with a repaint now and then;
// once none waits and no run that a click started still hands pieces over, the box is repainted
// at once, so that the last lines are seen as soon as they are in; then the runs that have ended
// are let go of. While a run's worker is only slower than the box for a moment, the repaint stays
// paced: a box of 300,000 lines takes 100 ms to repaint. False when nothing was due.
bool StepOn(HWND box, OutputQueue& queue, bool windowInUse, OutputStep& step) {
  OutputQueue::Steps& steps = queue.steps;
  bool piecesWait = false;
  bool moreToCome = false;
  {
    const std::lock_guard lock(queue.mutex);
    piecesWait = !queue.runs.empty();
    moreToCome = std::any_of(queue.working.begin(), queue.working.end(),
                             [](const OutputQueue::WorkingRun& run) { return !run.ended; });
  }
  const bool lastLinesIn = !piecesWait && !moreToCome;
  if (steps.boxStale && (lastLinesIn || PaintDue(steps) <= Clock::now())) {
    Repaint(box, steps);
    const std::lock_guard lock(queue.mutex);
    RetireEndedRuns(queue);
    return true;
  }
  if (piecesWait) return AppendTake(box, queue, windowInUse, step);
  const std::lock_guard lock(queue.mutex);
  const std::size_t retired = RetireEndedRuns(queue);
  // Nothing to append yet while the repaint waits for its time: the next piece tells the UI thread
  // at once, so that the loop does not sleep through it.
  if (queue.runs.empty()) queue.wakePosted = false;
  return retired > 0;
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
    queue.working.clear();
    queue.retiredUnits = 0;
    queue.wakePosted = false;
  }
  queue.roomMade.notify_all();
  StopTimer(queue.steps);
  queue.steps = {};
  queue.signals = {};
  ReleaseShellTaskbar();
}

// ---- Runs ---------------------------------------------------------------------------------------

namespace {

// The run that the calling thread's pieces belong to; 0 until it joins one or asks.
thread_local std::uint64_t joinedRun = 0;

}  // namespace

std::uint64_t BeginRun() {
  OutputQueue& queue = Program().output;
  const std::uint64_t run = queue.nextIdentity.fetch_add(1);
  bool failed = false;
  {
    const std::lock_guard lock(queue.mutex);
    try {
      if (queue.open) queue.working.push_back({run});
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  if (failed) ReportAllocationFailure(sizeof(OutputQueue::WorkingRun));
  ShowSignals(queue);
  return run;
}

void AbandonRun(std::uint64_t run) {
  OutputQueue& queue = Program().output;
  {
    const std::lock_guard lock(queue.mutex);
    std::erase_if(queue.working,
                  [run](const OutputQueue::WorkingRun& working) { return working.run == run; });
    if (queue.working.empty()) queue.retiredUnits = 0;
  }
  ShowSignals(queue);
}

RunScope::RunScope(std::uint64_t run) {
  joinedRun = run;
}

// The run has handed over its last piece. The UI thread is told, so that a run that kept no line
// stops working too.
RunScope::~RunScope() {
  ProgramState& program = Program();
  OutputQueue& queue = program.output;
  bool wake = false;
  {
    const std::lock_guard lock(queue.mutex);
    if (OutputQueue::WorkingRun* working = FindWorking(queue, joinedRun)) {
      working->ended = true;
      wake = !std::exchange(queue.wakePosted, true);
    }
  }
  joinedRun = 0;
  if (wake) {
    if (HWND window = program.mainWindow.load()) PostMessageW(window, kOutputWakeMessage, 0, 0);
  }
}

void PlanRun(std::uint64_t units) {
  OutputQueue& queue = Program().output;
  const std::lock_guard lock(queue.mutex);
  if (OutputQueue::WorkingRun* working = FindWorking(queue, joinedRun)) {
    working->planned = true;
    working->plannedUnits = units;
  }
}

std::uint64_t ThisRun() {
  if (joinedRun == 0) joinedRun = Program().output.nextIdentity.fetch_add(1);
  return joinedRun;
}

bool RunsWorking() {
  return Program().output.signals.busy;
}

void OnTaskbarButtonCreated(HWND window) {
  const RunProgress& progress = Program().output.signals.progress;
  if (progress.state != ProgressState::kNone) ProgramTaskbar().showProgress(window, progress);
}

// ---- Steps --------------------------------------------------------------------------------------

bool OutputWaits() {
  OutputQueue& queue = Program().output;
  // Once a fault is being reported, or the program ends, nothing more is appended.
  if (eventHold.load() != 0) {
    StopTimer(queue.steps);
    return false;
  }
  {
    const std::lock_guard lock(queue.mutex);
    if (!queue.runs.empty() || queue.steps.boxStale || AnyRunEnded(queue)) return true;
    queue.wakePosted = false;  // the next piece, or the next end of a run, tells the UI thread
  }
  StopTimer(queue.steps);  // nothing waits: no loop needs it until the next piece
  return false;
}

OutputStep RunOutputStep(bool windowInUse) {
  ProgramState& program = Program();
  OutputQueue& queue = program.output;
  const Clock::time_point start = Clock::now();
  const FoundControl box = FindControl(kMainWindow, 编辑框3);
  if (box.lookup != Lookup::kFound) {
    // Another process can destroy the box. After the user's close, output just ends.
    if (!program.ending.load()) ReportRuntimeError(0, "指定窗口或窗口组件不存在或尚未载入");
    CloseOutput();
    return {Clock::now() - start, true};  // nothing waits any more
  }
  EnsureTimer(queue.steps);
  OutputStep step;
  step.progressed = StepOn(box.window, queue, windowInUse, step);
  ShowSignals(queue);
  step.took = Clock::now() - start;
  queue.steps.served += step.took;
  return step;
}

Clock::duration PlannedStepTime(bool windowInUse) {
  const double ms = StepMilliseconds(Program().output.steps.boxLines, windowInUse);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

Clock::duration OutputServed() {
  return Program().output.steps.served;
}

void OnOutputWake(HWND /*window*/) {
  EnsureTimer(Program().output.steps);
}

void OnOutputTimer(HWND /*window*/) {
  if (OutputWaits())
    RunOutputStep(true);  // a loop of the system's runs while the user drags or chooses
}

bool OutputIdle() {
  OutputQueue& queue = Program().output;
  const std::lock_guard lock(queue.mutex);
  return queue.runs.empty() && !queue.wakePosted && !queue.steps.boxStale && queue.working.empty();
}

}  // namespace varnel
