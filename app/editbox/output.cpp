#include "app/editbox/output.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "app/editbox/box_append.h"
#include "app/editbox/output_pacing.h"
#include "app/editbox/run_signals.h"
#include "app/fault.h"
#include "app/program_state.h"
#include "app/resize.h"
#include "app/turn_trace.h"

namespace varnel {
namespace {

using Clock = std::chrono::steady_clock;

// The UI thread's side of output, owned here and touched by nothing else.
struct OutputSteps {
  OutputPacing pacing;
  RunSignals signals;
  Take take;                  // the batches of the current step; kept for its room
  std::wstring text;          // the current step's text with its NUL; kept for its room
  int lineHeight = 0;         // the output box's, measured at its first append
  bool shownStale = false;    // appends changed what the box shows since it was last painted
  bool timerRunning = false;  // the timer that serves output inside other message loops
  Clock::duration served{};   // all steps' time together
};

OutputSteps& Steps() {
  static OutputSteps steps;  // UI thread only
  return steps;
}

OutputQueue& Queue() {
  return Program().output;
}

// Keeps kOutputTimer running while output waits, for the loops that are not the program's. A
// timer that cannot be set is asked for again at the next step: the program's own loop serves
// output without it.
void EnsureTimer(OutputSteps& steps) {
  if (steps.timerRunning) return;
  if (HWND window = Program().mainWindow.load())
    steps.timerRunning = SetTimer(window, kOutputTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

void StopTimer(OutputSteps& steps) {
  if (!steps.timerRunning) return;
  if (HWND window = Program().mainWindow.load()) KillTimer(window, kOutputTimer);
  steps.timerRunning = false;
}

void Repaint(HWND box, OutputSteps& steps) {
  const Clock::time_point start = Clock::now();
  InvalidateRect(box, nullptr, TRUE);
  UpdateWindow(box);
  steps.pacing.Repainted(start, Clock::now());
  steps.shownStale = false;
}

// Joins the take's batches into the step's text, NUL-terminated.
void JoinTake(OutputSteps& steps) {
  const Take& take = steps.take;
  if (steps.text.size() < take.units + 1 && !TryResize(steps.text, take.units + 1))
    ReportAllocationFailure(BytesOf<wchar_t>(take.units + 1));
  std::size_t at = 0;
  for (const std::wstring& batch : take.batches) {
    batch.copy(steps.text.data() + at, batch.size());
    at += batch.size();
  }
  steps.text[at] = L'\0';
}

// The output box, live, or null when it is gone: another process can destroy it.
HWND LiveBox() {
  const FoundControl box = FindControl(kMainWindow, 编辑框3);
  return box.lookup == Lookup::kFound ? box.window : nullptr;
}

// A step that has lines to append or a box to repaint found the box gone. That is the fault of a
// missing control; after the user's close, the output just ends.
void BoxGone() {
  if (!Program().ending.load()) ReportRuntimeError(0, "指定窗口或窗口组件不存在或尚未载入");
  CloseOutput();
}

// Takes the whole batches that fit the step's budget (app/editbox/output_queue.h) and appends them,
// and hears the queue's news. Only the batches need the box: a take of news alone, such as the end
// of a run that kept no line, is heard without it. False when the queue's lock was held or nothing
// waited.
bool AppendNextTake(OutputSteps& steps, StepPlan plan, OutputStep& step) {
  OutputPacing& pacing = steps.pacing;
  HWND box = LiveBox();
  if (box != nullptr)
    pacing.boxLines = static_cast<double>(SendMessageW(box, EM_GETLINECOUNT, 0, 0));
  const std::size_t budget = pacing.Budget(plan);
  const OutputQueue::Took took = Queue().TryTake(budget, steps.take);
  if (took == OutputQueue::Took::kBusy) return false;
  steps.signals.Hear(steps.take.news);
  if (steps.take.batches.empty()) return took == OutputQueue::Took::kSome;
  if (box == nullptr) {
    BoxGone();
    return true;  // nothing waits any more
  }

  JoinTake(steps);
  if (steps.lineHeight == 0) steps.lineHeight = LineHeight(box);
  const std::size_t units = steps.take.units;
  const Clock::time_point start = Clock::now();
  if (AppendToBox(box, {steps.text.data(), units}, steps.lineHeight)) steps.shownStale = true;
  pacing.Appended(units, Clock::now() - start, steps.take.full);
  steps.signals.Appended(steps.take.run, units);
  step.plannedUnits = budget;
  step.units = units;
  return true;
}

// One step's work: the repaint of the box when it is due, else the next take.
bool StepOnBox(OutputSteps& steps, StepPlan plan, OutputStep& step) {
  const bool lastLinesIn = !Queue().Waiting() && steps.signals.AllEnded();
  if (steps.pacing.RepaintDue(Clock::now(), lastLinesIn)) {
    if (HWND box = LiveBox()) {
      Repaint(box, steps);
    } else {
      BoxGone();
    }
    return true;
  }
  return AppendNextTake(steps, plan, step);
}

}  // namespace

void OpenOutput() {
  try {
    Steps().take.Reserve();
  } catch (const std::bad_alloc&) {
    ReportAllocationFailure(sizeof(Take));
  }
  Queue().Open();
}

void CloseOutput() {
  Queue().Close();
  OutputSteps& steps = Steps();
  StopTimer(steps);
  steps.pacing = {};
  steps.signals.Clear();
  steps.take = {};
  steps.text = {};
  steps.lineHeight = 0;
  steps.shownStale = false;
  ReleaseShellTaskbar();
}

// ---- Runs ---------------------------------------------------------------------------------------

namespace {

std::atomic<RunId> nextRun{1};
thread_local RunId joinedRun = 0;  // the run that the calling thread's pieces belong to

// A post that fails (the window is going, or its queue is full of another program's messages)
// leaves the UI thread untold: the next hand-over tries again, and the program's own loop finds
// the output meanwhile through OutputQueue::Waiting.
void TellUi(OutputQueue::Handed handed) {
  if (handed != OutputQueue::Handed::kTellUi) return;
  HWND window = Program().mainWindow.load();
  if (window == nullptr || !PostMessageW(window, kOutputWakeMessage, 0, 0)) Queue().UiUntold();
}

}  // namespace

RunId BeginRun() {
  const RunId run = nextRun.fetch_add(1);
  OutputSteps& steps = Steps();
  if (Program().mainWindow.load() != nullptr) {
    try {
      steps.signals.Begin(run);
    } catch (const std::bad_alloc&) {
      ReportAllocationFailure(sizeof(RunId) * 8);
    }
  }
  steps.signals.Show(Program().mainWindow.load());
  return run;
}

void AbandonRun(RunId run) {
  OutputSteps& steps = Steps();
  steps.signals.Abandon(run);
  steps.signals.Show(Program().mainWindow.load());
}

RunScope::RunScope(RunId run) {
  joinedRun = run;
}

// The run has handed over its last piece. The UI thread is told, so that a run that kept no line
// stops working too.
RunScope::~RunScope() {
  const RunId run = std::exchange(joinedRun, 0);
  OutputQueue::Handed handed = OutputQueue::Handed::kClosed;
  try {
    handed = Queue().End(run);
  } catch (const std::bad_alloc&) {
    ReportAllocationFailure(sizeof(RunNews));  // the queue's record of the run
  }
  TellUi(handed);
}

void PlanRun(std::uint64_t units) {
  try {
    Queue().Plan(joinedRun, units);
  } catch (const std::bad_alloc&) {
    ReportAllocationFailure(sizeof(RunNews));
  }
}

RunId ThreadRun() {
  return joinedRun;
}

RunId JoinOwnRun() {
  joinedRun = nextRun.fetch_add(1);
  return joinedRun;
}

bool RunsWorking() {
  return Steps().signals.Busy();
}

std::size_t WorkingRunCount() {
  return Steps().signals.Count();
}

void OnTaskbarButtonCreated(HWND window) {
  Steps().signals.ShowAgain(window);
}

void OnFaultShown(HWND window) {
  // Only a fault that is really being reported holds the events: the same message from another
  // program changes nothing.
  if (eventHold.load() == 0) return;
  Steps().signals.ShowFault(window);
}

// ---- Steps --------------------------------------------------------------------------------------

bool OutputWaits() {
  // Once a fault is being reported, or the program ends, nothing more is appended.
  if (eventHold.load() != 0) return false;
  return Queue().Waiting() || Steps().pacing.boxStale;
}

OutputStep RunOutputStep(StepPlan plan) {
  ProgramState& program = Program();
  OutputSteps& steps = Steps();
  const Clock::time_point start = Clock::now();
  EnsureTimer(steps);
  steps.pacing.inUseScale = trace::StepScale();
  OutputStep step;
  step.progressed = StepOnBox(steps, plan, step);
  steps.signals.Retire(!steps.pacing.boxStale);
  steps.signals.Show(program.mainWindow.load());
  if (!OutputWaits()) StopTimer(steps);  // no loop needs it until the next hand-over
  step.took = Clock::now() - start;
  steps.served += step.took;
  return step;
}

namespace {

// Whether the message is input that acts on what its window shows: a key pressed, a button of the
// mouse, the wheel, or a move of the mouse with a button held (a drag). A mouse only passing over
// the window is not, nor is a key let go: it acts on nothing, and the key that the window's key
// filter took (a Tab moving the focus) sends only its release on to the box, which a repaint of a
// large box would cost a third of a second each time for nothing.
bool ActsOnWhatIsShown(const MSG& message) {
  const UINT m = message.message;
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) return true;
  if (m >= WM_KEYFIRST && m <= WM_KEYLAST) return false;
  constexpr WPARAM kButtons = MK_LBUTTON | MK_MBUTTON | MK_RBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
  if (m == WM_MOUSEMOVE) return (message.wParam & kButtons) != 0;
  return m > WM_MOUSEMOVE && m <= WM_MOUSELAST;
}

}  // namespace

void PaintOutputBoxForInput(const MSG& message) {
  OutputSteps& steps = Steps();
  // While a fault is being reported, output and its signals stay as they were.
  if (eventHold.load() != 0 || !steps.shownStale || !ActsOnWhatIsShown(message)) return;
  const FoundControl box = FindControl(kMainWindow, 编辑框3);
  if (box.lookup != Lookup::kFound || message.hwnd != box.window) return;
  const Clock::time_point start = Clock::now();
  Repaint(box.window, steps);
  steps.signals.Retire(true);  // the runs that ended may have waited for this paint
  steps.signals.Show(Program().mainWindow.load());
  steps.served += Clock::now() - start;
}

Clock::duration PlannedStepTime(StepPlan plan) {
  return Steps().pacing.StepTime(plan);
}

Clock::duration OutputServed() {
  return Steps().served;
}

void OnOutputWake(HWND /*window*/) {
  Queue().UiUntold();
  // A step may have taken the output before this message came: then nothing waits, and the timer
  // would only tick into an idle loop. Set anew otherwise, whatever the timer's record says: a
  // timer that went away unseen comes back with the next hand-over.
  OutputSteps& steps = Steps();
  if (!OutputWaits()) return;
  steps.timerRunning = false;
  EnsureTimer(steps);
}

void OnOutputTickInOwnLoop() {
  if (!OutputWaits()) StopTimer(Steps());
}

void OnOutputTimer(HWND /*window*/) {
  if (!OutputWaits()) {
    StopTimer(Steps());
    return;
  }
  // A loop of the system's runs while the user drags or chooses; traces record its steps apart.
  const Clock::time_point start = trace::kRecording ? Clock::now() : Clock::time_point{};
  const OutputStep step = RunOutputStep({.windowInUse = true});
  trace::TimerStep(start, step.took, step.progressed, step.plannedUnits, step.units);
}

bool OutputIdle() {
  const OutputSteps& steps = Steps();
  return !Queue().Waiting() && !steps.pacing.boxStale && !steps.signals.Busy();
}

}  // namespace varnel
