#include "app/ui_call.h"

#include <mutex>

#include "app/program_state.h"

namespace varnel {
namespace {

// Takes `call` off the list of calls in flight when it is there, comparing addresses only.
// True when it was there. The caller holds the list's lock.
bool Unlist(CallsInFlight& calls, const UiCall* call) {
  for (UiCall** link = &calls.first; *link != nullptr; link = &(*link)->next) {
    if (*link == call) {
      *link = call->next;
      return true;
    }
  }
  return false;
}

}  // namespace

UiCallResult SendUiCall(UiCall& call) {
  ProgramState& program = Program();
  CallsInFlight& calls = program.calls;
  // The handle may go stale between this read and the send: SendMessage then fails on the invalid
  // window and the work does not run. A handle is a checked name, never a pointer into freed
  // memory.
  if (HWND target = program.mainWindow.load()) {
    {
      const std::lock_guard lock(calls.mutex);
      call.next = calls.first;
      calls.first = &call;
    }
    SendMessageW(target, kUiCallMessage, 0, reinterpret_cast<LPARAM>(&call));
    {
      // Still listed when the message never reached the window: nothing can run it any more.
      const std::lock_guard lock(calls.mutex);
      Unlist(calls, &call);
    }
    if (call.done) return UiCallResult::kDone;
  }
  return program.mainWindowEntry.load() == EntryState::kDiscarded ? UiCallResult::kEntriesDiscarded
                                                                  : UiCallResult::kWindowNotLoaded;
}

LRESULT HandleUiCall(WPARAM /*wParam*/, LPARAM lParam) {
  auto* const call = reinterpret_cast<UiCall*>(lParam);
  CallsInFlight& calls = Program().calls;
  {
    const std::lock_guard lock(calls.mutex);
    if (!Unlist(calls, call)) return 0;  // not a call of this process, or one that ran already
  }
  call->run(call->context);
  call->done = true;
  return 1;
}

}  // namespace varnel
