#include "app/startup.h"

#include <windows.h>

#include <chrono>
#include <string>

#include "app/accessible_names.h"
#include "app/editbox/output.h"
#include "app/fault.h"
#include "app/focus.h"
#include "app/program_state.h"
#include "app/resize.h"
#include "app/taskbar.h"
#include "app/turn_trace.h"
#include "app/ui_turns.h"
#include "app/window.h"

namespace varnel {
namespace {

// The part of the path before its last backslash; empty when it holds none. UTF-16 has no
// double-byte characters, so a trail byte can never pass for a backslash.
std::wstring DirectoryOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

std::wstring ExecutablePath(std::size_t firstSize) {
  constexpr std::size_t kLongestPath = 32768;  // the most any Windows path can hold, NUL included
  std::wstring path;
  for (std::size_t size = firstSize < 1 ? 1 : firstSize; size <= 2 * kLongestPath; size *= 2) {
    ResizeOrReport(path, size);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(size));
    if (length == 0) return {};
    if (length < size) {  // it fitted, with its NUL; a full buffer means the path was cut
      path.resize(length);
      return path;
    }
  }
  return {};
}

int StartUp() {
  ProgramState& program = Program();
  program.programDirectory = DirectoryOf(ExecutablePath());
  SetCurrentDirectoryW(program.programDirectory.c_str());  // a failure changes nothing: ignored
  program.uiThread = GetCurrentThreadId();
  const ComApartment com;  // for the controls' names for screen readers, while the window lives
  const ShellTaskbarScope taskbar;  // let go of before COM ends, however the loop ends
  if (!LoadWindow(kMainWindow)) ReportRuntimeError(0, "载入启动窗口失败");
  RunMessageLoop();
  return 0;
}

namespace {

// The program's side of the loop's world (app/ui_turns.h): the real clock, the real message queue
// and the output box's steps.
struct WindowWorld {
  HWND mainWindow;
  MSG message{};

  TurnClock::time_point Now() const { return TurnClock::now(); }
  bool OutputWaits() const { return varnel::OutputWaits(); }
  TurnClock::duration StepTime(StepPlan plan) const { return PlannedStepTime(plan); }
  TurnClock::duration Served() const { return OutputServed(); }

  StepReport Step(StepPlan plan) {
    const TurnClock::time_point start =
        trace::kRecording ? TurnClock::now() : TurnClock::time_point{};
    const OutputStep step = RunOutputStep(plan);
    trace::Step(start, step.took, step.progressed, step.plannedUnits, step.units);
    return {step.took, step.progressed};
  }

  // Takes the next message, if one waits, and handles it.
  Handled HandleNextMessage() {
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return Handled::kNothing;
    if (message.message == WM_QUIT) return Handled::kQuit;
    if constexpr (trace::kRecording) {
      const TurnClock::time_point start = TurnClock::now();
      const TurnClock::duration servedBefore = OutputServed();
      const Handled handled = Handle();
      trace::Message(message, start, TurnClock::now(), OutputServed() - servedBefore);
      return handled;
    } else {
      return Handle();
    }
  }

  // Handles the message: through the key filter, then (the output box painted first when the
  // message is input for it and its picture is stale) translated and dispatched. The output
  // timer's ticks are for other loops: this loop serves output itself.
  Handled Handle() {
    if (message.message == WM_TIMER && message.hwnd == mainWindow &&
        message.wParam == kOutputTimer) {
      OnOutputTickInOwnLoop();
      return Handled::kMessage;
    }
    // A repaint is one that has something to paint: WM_PAINT posted by another program to a
    // window with nothing invalid is only a message.
    const bool repaint = message.message == WM_PAINT && message.hwnd != nullptr &&
                         GetUpdateRect(message.hwnd, nullptr, FALSE);
    if (!FilterKey(message)) {
      PaintOutputBoxForInput(message);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (repaint) return Handled::kPaint;
    return IsUserAtWork(message) ? Handled::kUserInput : Handled::kMessage;
  }

  void WaitForMessage(bool limited) const {
    const DWORD timeout =
        limited ? static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(kRetry).count())
                : INFINITE;
    const TurnClock::time_point start =
        trace::kRecording ? TurnClock::now() : TurnClock::time_point{};
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if constexpr (trace::kRecording) trace::Wait(start, TurnClock::now(), limited);
  }

  // Whether the message is the user at work: a key, a mouse button or the wheel. A mouse that only
  // passes over the window is not (the system also makes up such moves, after a click for one).
  static bool IsUserAtWork(const MSG& message) {
    const UINT m = message.message;
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m > WM_MOUSEMOVE && m <= WM_MOUSELAST) ||
           (m > WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
  }
};

}  // namespace

void RunMessageLoop() {
  const ProgramState& program = Program();
  HWND window = program.mainWindow.load();
  if (program.mainWindowEntry.load() != EntryState::kLoaded || !IsWindow(window)) return;
  WindowWorld world{window};
  RunTurns(world);
  trace::Flush();
}

void EndProgram() {
  ProgramState& program = Program();
  ++eventHold;  // for good
  program.ending.store(true);
  program.mainWindowEntry.store(EntryState::kDiscarded);
  program.largeIcon.reset();
  program.smallIcon.reset();
  AwaitFaultReports();  // a worker's fault box outlives the window: its -1 is the process's end
}

}  // namespace varnel
