#include "app/editbox/editbox.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

#include "app/editbox/output.h"
#include "app/fault.h"
#include "app/resize.h"
#include "app/ui_call.h"
#include "app/utf.h"

namespace varnel {

// A read takes two calls to the UI thread: the box's length, and then its text, copied into a
// buffer that the calling thread has made in between. The copy call asks the length again: a box
// that has grown meanwhile sends the read back for a larger buffer, so that a read gives the box's
// whole text at one moment. Inside each call the control is looked up and used at once, so the
// window cannot be destroyed inside a call, only between two. Fresh memory is slow to
// touch (on some machines a quarter of a second for a box of a million lines), so the buffer is
// made and touched off the UI thread, whose share of a read is the copy alone; the conversion from
// UTF-16 happens on the calling thread too. An append goes through the output queue of the program
// state, whose UI side (app/editbox/output.cpp) does the window steps. The faults of a read and of
// handing output over are reported on the calling thread, so that a worker's fault box never stops
// the UI thread; only a fault that an output step meets on the UI thread itself (the box gone, the
// box refusing the text, no memory for a step) is reported from there.

namespace {

// The fault of an operation that found the window or the box gone. Once the normal end has begun
// (ProgramState::ending), that is no fault: the user closed the window, and the process is ending.
// The calling worker then waits for the end, which takes it, and reports nothing, so that a close
// shows no error box and keeps its exit code whatever number of runs it meets.
[[noreturn]] void ReportWindowGone(std::string_view message) {
  if (Program().ending.load()) {
    if (auto waiting = Program().waitingForTheEnd) waiting();
    for (;;) Sleep(INFINITE);
  }
  ReportRuntimeError(0, message);
}

// Runs `work` on the UI thread with the live control, and reports the read's faults when the
// window or the control is not there.
template <typename Work>
void WithLiveControl(WindowId window, ControlId control, Work work) {
  Lookup lookup = Lookup::kNotLoaded;
  const UiCallResult call = CallOnUiThread([&] {
    const FoundControl found = FindControl(window, control);
    lookup = found.lookup;
    if (found.lookup == Lookup::kFound) work(found.window);
  });
  if (call == UiCallResult::kEntriesDiscarded || lookup == Lookup::kEntriesDiscarded) {
    ReportWindowGone("未载入欲访问窗口组件所在的窗口");
  }
  if (call != UiCallResult::kDone || lookup != Lookup::kFound) {
    ReportWindowGone("指定窗口尚未载入");
  }
}

}  // namespace

std::wstring ReadContentUnits(WindowId window, ControlId control) {
  int length = 0;
  WithLiveControl(window, control, [&length](HWND box) { length = GetWindowTextLengthW(box); });
  std::wstring text;  // zero-filled as it grows: every page is touched here
  for (;;) {
    if (length == 0) return text;
    if (!TryResize(text, static_cast<std::uint64_t>(length)))
      ReportAllocationFailure(BytesOf<wchar_t>(static_cast<std::uint64_t>(length) + 1));
    if (auto pause = Program().betweenReadCalls) pause(control);
    // The user may have edited the box since its length was asked. The copy takes the text as it
    // stands inside this call, whole, when it fits the buffer; when it has grown beyond, nothing
    // is copied and the buffer grows to the new length for another try. The string keeps room
    // for a terminating NUL after its last unit, which is all that GetWindowTextW writes beyond
    // the `now` units it copies.
    int copied = -1;
    WithLiveControl(window, control, [&](HWND box) {
      const int now = GetWindowTextLengthW(box);
      if (now > length) {
        length = now;
        return;
      }
      copied = GetWindowTextW(box, text.data(), now + 1);
    });
    if (copied >= 0) {
      text.resize(static_cast<std::size_t>(copied));
      return text;
    }
  }
}

std::optional<std::string> ReadContent(WindowId window, ControlId control) {
  const std::wstring text = ReadContentUnits(window, control);
  if (text.empty()) return std::nullopt;
  return WideToUtf8(text);
}

void AppendText(WindowId window, ControlId control, std::string_view utf8) {
  ProgramState& program = Program();
  if (window != kMainWindow || control != 编辑框3)
    ReportWindowGone("指定窗口或窗口组件不存在或尚未载入");
  const RunId run = ThreadRun() != 0 ? ThreadRun() : JoinOwnRun();
  // The batch is made before the queue's lock is taken, in one allocation: under the lock, it is
  // only moved in.
  std::wstring batch;
  const std::uint64_t units = Utf16Size(utf8);
  if (!TryResize(batch, units)) ReportAllocationFailure(BytesOf<wchar_t>(units));
  batch.resize(Utf8ToWide(utf8, batch));
  OutputQueue::Handed handed = OutputQueue::Handed::kClosed;
  try {
    handed = program.output.HandOver(run, std::move(batch));
  } catch (const std::bad_alloc&) {
    ReportAllocationFailure(utf8.size());
  }
  if (handed == OutputQueue::Handed::kClosed)
    ReportWindowGone("指定窗口或窗口组件不存在或尚未载入");
  // Posted, never sent: the UI thread takes it up after the input that waits. A window that is gone
  // is the fault; a post that fails while it lives (its queue full of another program's messages)
  // leaves the UI thread untold, and the next hand-over tries again, while the program's own loop
  // finds the output through OutputQueue::Waiting meanwhile.
  if (handed == OutputQueue::Handed::kTellUi) {
    HWND target = program.mainWindow.load();
    if (target == nullptr) ReportWindowGone("指定窗口或窗口组件不存在或尚未载入");
    if (!PostMessageW(target, kOutputWakeMessage, 0, 0)) program.output.UiUntold();
  }
  if (auto handedOver = program.afterHandOver) handedOver();
}

}  // namespace varnel
