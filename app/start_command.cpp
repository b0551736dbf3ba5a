#include "app/start_command.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/editbox/editbox.h"
#include "app/editbox/output.h"
#include "app/handles.h"
#include "app/program_state.h"
#include "app/utf.h"
#include "removal/line_list.h"
#include "removal/removal_run.h"

namespace varnel {
namespace {

// Starts `procedure` on a new thread with default security and stack, running at once, with
// `argument` as its parameter. The handle is null when the thread could not be made.
UniqueHandle StartThread(LPTHREAD_START_ROUTINE procedure, std::uintptr_t argument) {
  DWORD id = 0;
  void* const parameter = reinterpret_cast<void*>(argument);
  return UniqueHandle(CreateThread(nullptr, 0, procedure, parameter, 0, &id));
}

// The lines of one box. Its units are converted straight into the block that the list then takes
// over as its own bytes, and are released before the cut: besides the box, the run holds one copy
// of the text.
LineList ReadLines(ControlId box) {
  TextBytes bytes;
  {
    const std::wstring units = ReadContentUnits(kMainWindow, box);
    bytes = AllocateText(Utf8Size(units));
    WideToUtf8(units, {bytes.data.get(), bytes.size});
  }
  return SplitLines(std::move(bytes));
}

// The run's kept lines, gathered into batches of whole lines for the output queue: one allocation
// and one take of the queue's lock for each batch (AppendText), not for each line. The gathering
// buffer keeps its room from batch to batch.
class OutputBatches {
 public:
  // A batch goes once it holds this many bytes: 3,000 to 8,000 UTF-16 units, a step's time or
  // less on the slowest box the UI thread plans for. A step takes the whole batches that fit its
  // plan, and one more when those would carry less than two thirds of it
  // (app/editbox/output_queue.h).
  static constexpr std::size_t kBatchBytes = 8 * 1024;

  void Add(std::string_view piece) {
    gathered_.append(piece);
    if (gathered_.size() >= kBatchBytes) HandOver();
  }
  // The last batch, however small.
  void Finish() {
    if (!gathered_.empty()) HandOver();
  }

 private:
  void HandOver() {
    AppendText(kMainWindow, 编辑框3, gathered_);
    gathered_.clear();
  }
  std::string gathered_;
};

// One removal run: 编辑框1 less the lines of 编辑框2, appended to 编辑框3. The argument is the
// run's identity, which its click made.
DWORD WINAPI RemovalWorker(void* argument) {
  const RunScope run(reinterpret_cast<std::uintptr_t>(argument));
  // The UI thread wins the processor over runs, so that the window answers while they work.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  const LineList source = ReadLines(编辑框1);
  const LineList removal = ReadLines(编辑框2);
  // Every line is decided and the output's units counted before the first piece, so that the
  // taskbar can show how far the output is; then the pieces go to the output queue in batches,
  // and the UI thread appends them.
  OutputBatches batches;
  RunRemoval(source, removal,
             TextSink{[&batches](std::string_view piece) { batches.Add(piece); },
                      [](std::string_view piece) { return Utf16Size(piece); }, &PlanRun});
  batches.Finish();
  return 0;
}

}  // namespace

void OnStartClicked() {
  // The run works from now on: the pointer and the taskbar say so at once. The thread's handle is
  // closed at once: nothing waits for the run, and the run ends by itself. A thread that cannot be
  // made makes no run. Identities fit a pointer on x86 too, for four billion clicks.
  const std::uint64_t run = BeginRun();
  if (!StartThread(&RemovalWorker, static_cast<std::uintptr_t>(run))) AbandonRun(run);
}

}  // namespace varnel
