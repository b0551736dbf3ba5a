#include "app/startup.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/accessible_names.h"
#include "app/editbox/output.h"
#include "app/fault.h"
#include "app/focus.h"
#include "app/output_share.h"
#include "app/program_state.h"
#include "app/resize.h"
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
  if (!LoadWindow(kMainWindow)) ReportRuntimeError(0, "载入启动窗口失败");
  RunMessageLoop();
  return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long after the user's last key or click the window counts as in use: keys typed by hand come
// closer together than this.
constexpr Clock::duration kInUseFor = std::chrono::milliseconds(500);

// Takes the next message, if one waits, and handles it: through the key filter, then translated
// and dispatched. False when none waited. The output timer's ticks are for other loops: this loop
// serves output itself.
bool HandleNextMessage(HWND mainWindow, MSG& message) {
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) return true;
  if (message.message == WM_TIMER && message.hwnd == mainWindow && message.wParam == kOutputTimer)
    return true;
  if (!FilterKey(message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// Whether the message is the user at work: a key, a mouse button or the wheel. A mouse that only
// passes over the window is not (the system also makes up such moves, after a click for one).
bool IsUserAtWork(const MSG& message) {
  const UINT m = message.message;
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m > WM_MOUSEMOVE && m <= WM_MOUSELAST) ||
         (m > WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

void RunMessageLoop() {
  const ProgramState& program = Program();
  HWND window = program.mainWindow.load();
  if (program.mainWindowEntry.load() != EntryState::kLoaded || !IsWindow(window)) return;
  // What output is owed while it waits (app/output_share.h): owed output runs before the next
  // message, and messages go first while output has run ahead.
  OutputShare share;
  // The user's last key or click: for a while after it, steps are short.
  Clock::time_point lastInput{};
  MSG message{};
  for (;;) {
    const bool outputWaits = OutputWaits();
    const Clock::time_point now = Clock::now();
    const bool windowInUse = now - lastInput < kInUseFor;
    if (!outputWaits) share = {};
    if (outputWaits && share.OutputOwed()) {
      share.StepRan(RunOutputStep(windowInUse).took, PlannedStepTime(windowInUse));
      continue;
    }
    const Clock::duration servedBefore = OutputServed();
    if (HandleNextMessage(window, message)) {
      if (message.message == WM_QUIT) return;
      if (IsUserAtWork(message)) lastInput = Clock::now();
      if (outputWaits) {
        share.MessageHandled(Clock::now() - now, OutputServed() - servedBefore,
                             PlannedStepTime(windowInUse));
      }
      continue;
    }
    // Nothing else waits: a step costs no message anything. A step that found nothing to do (the
    // repaint waits for its time while a run's next piece is still to come) must not make the loop
    // spin: it waits for a message (the next piece posts one), at most a timer's tick.
    DWORD timeout = INFINITE;
    if (outputWaits) {
      if (RunOutputStep(windowInUse).progressed) continue;
      timeout = USER_TIMER_MINIMUM;
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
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
