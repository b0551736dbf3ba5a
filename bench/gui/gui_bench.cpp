// The whole program under its window system. For n lines in each list, and for one run and for
// four overlapping runs (four clicks), it measures:
// - the time from the first click on 开始 to the last line in the output box;
// - the floor: the time that an equal edit box takes to receive the same whole output (one run's,
//   or all four runs') in one replacement;
// - how long real keystrokes wait while the runs work: a Tab typed every 50 ms during the first
//   20 seconds, timed until the focus moves (in a second pass of the same runs, since typing
//   slows the runs down);
// - for one run, a third pass with a Tab every 50 ms for the whole run: how much longer the run
//   takes, and how long the keys wait;
// - how long the same keys wait with no run going on (the idle key wait): on large boxes every
//   focus change repaints a large box, which takes its time whatever else the program does.
// Then, during four runs, it closes the window and times the end of the process. It also reports
// the program's peak working set after one run, against the UTF-16 text its boxes then hold.
//
// For n lines it also samples the output box's picture on the screen after one run's output is
// whole, to see how long after that the picture last changed, and the pointer resting on the
// label during a run and after it: the app-starting pointer while the run works, the arrow soon
// after its output is whole. Then, for 100,000 lines of 8 ideographs each with nothing removed,
// one run against its floor and the same run typed into throughout.
//
// Usage: varnel_gui_bench [path-to-varnel.exe] [repetitions] [n...] [chinese|nochinese]
// An empty path stands for the varnel.exe beside the driver. Run and floor figures are medians of
// the repetitions (1 unless given), key waits are pooled over them; n is 100,000 and 1,000,000
// unless given; "chinese" runs the Chinese figures alone, "nochinese" leaves them out.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/gui/lists.h"
#include "bench/gui/measure.h"
#include "tests/support/remote_program.h"

namespace {

using std::chrono::milliseconds;
namespace remote = varnel::test;
using namespace varnel::bench;

// The keys whose wait with no run going on is timed.
constexpr int kIdleKeys = 20;
// The Chinese figures' list: lines of 8 ideographs, nothing removed.
constexpr std::size_t kChineseLines = 100000;

// With no run going on: how long each of kIdleKeys Tabs, one every 50 ms at most, waits until the
// focus moves (milliseconds).
std::vector<double> IdleKeyWaits(remote::Program& varnel) {
  std::vector<double> waits;
  for (int key = 0; key < kIdleKeys; ++key) {
    const Clock::time_point next = Clock::now() + kKeyEvery;
    const auto wait = remote::TypeTabAndTimeFocusMove(varnel.window, kKeyPatience);
    if (!wait) return {};
    waits.push_back(Milliseconds(*wait));
    std::this_thread::sleep_until(next);
  }
  return waits;
}

// During four runs, closes the window once output has begun to arrive: the seconds until the
// process has ended, and its exit code.
std::pair<double, long long> TimeClose(remote::Program& varnel) {
  HWND output = varnel.Control(remote::kOutputBox);
  if (!remote::SetText(output, L"")) return {-1, -1};
  for (int run = 0; run < 4; ++run) remote::Click(varnel.Control(remote::kStartButton));
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(5);
  while (remote::TextLength(output) == 0 && Clock::now() < deadline) Sleep(1);
  const Clock::time_point close = Clock::now();
  PostMessageW(varnel.window, WM_CLOSE, 0, 0);
  const std::optional<DWORD> exitCode = remote::WaitForExit(varnel, milliseconds(120000));
  if (!exitCode) return {-1, -1};
  return {Seconds(Clock::now() - close), static_cast<long long>(static_cast<int>(*exitCode))};
}

// The most memory the process has held in its working set so far, in MiB; negative when unknown.
double PeakWorkingSetMiB(const remote::Program& varnel) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(varnel.process.get(), &counters, sizeof counters)) return -1;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// One quiet run into an emptied output box; from the moment the box holds the whole output, its
// picture on the screen is sampled every 40 ms for `watch`: how long after that moment it changed
// for the last time (milliseconds; 0 when it never changed again, negative on failure).
double PictureSettles(remote::Program& varnel, const Lists& lists,
                      Clock::duration watch = std::chrono::seconds(10)) {
  HWND output = varnel.Control(remote::kOutputBox);
  if (!remote::SetText(output, L"")) return -1;
  const auto expected = static_cast<long long>(lists.output.size());
  remote::Click(varnel.Control(remote::kStartButton));
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(30);
  while (remote::TextLength(output) != expected) {
    if (Clock::now() > deadline) return -1;
    Sleep(5);
  }
  const Clock::time_point whole = Clock::now();
  std::vector<std::uint32_t> last = PictureOf(output);
  Clock::time_point lastChange = whole;
  bool changed = false;
  while (Clock::now() - whole < watch) {
    Sleep(40);
    std::vector<std::uint32_t> now = PictureOf(output);
    if (now != last) {
      lastChange = Clock::now();
      changed = true;
      last = std::move(now);
    }
  }
  return changed ? Milliseconds(lastChange - whole) : 0;
}

// One quiet run into an emptied output box with the mouse resting on the label, as a user's
// would while waiting: the pointer there is sampled every 40 ms from the click until 3 s after the
// box holds the whole output. Another process's pointer handles are not this process's, so the
// samples are compared with the pointer seen there before the click, the arrow: prints how many
// samples during the run were another pointer, and when, after the output was whole, the pointer
// was the one from before the click again.
bool PointerDuringRun(remote::Program& varnel, std::size_t n, const Lists& lists) {
  HWND output = varnel.Control(remote::kOutputBox);
  HWND label = varnel.Control(remote::kLabel);
  RECT rect;
  if (!remote::SetText(output, L"") || !GetWindowRect(label, &rect)) return false;
  SetForegroundWindow(varnel.window);
  SetCursorPos(rect.left + 2, rect.top + 2);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  Sleep(300);
  auto pointer = [] {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
  };
  const HCURSOR before = pointer();
  const auto expected = static_cast<long long>(lists.output.size());
  remote::Click(varnel.Control(remote::kStartButton));
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(30);
  int samples = 0;
  int otherSamples = 0;
  while (remote::TextLength(output) != expected) {
    if (Clock::now() > deadline) return false;
    ++samples;
    otherSamples += pointer() != before;
    Sleep(40);
  }
  const Clock::time_point whole = Clock::now();
  double backAfter = -1;
  int otherAfterWhole = 0;
  while (Clock::now() - whole < std::chrono::seconds(3)) {
    const bool back = pointer() == before;
    if (back && backAfter < 0) backAfter = Milliseconds(Clock::now() - whole);
    if (!back) {
      backAfter = -1;
      ++otherAfterWhole;
    }
    Sleep(40);
  }
  std::printf(
      "gui n=%zu pointer_over_label pointer_before_click=%p other_pointer_samples_during_run=%d/%d "
      "other_pointer_samples_after_output_whole=%d pointer_back_after_output_whole_ms=%.0f\n",
      n, static_cast<void*>(before), otherSamples, samples, otherAfterWhole, backAfter);
  std::fflush(stdout);
  return before != nullptr;
}

// For Chinese output: one run against its floor, and the same run typed into throughout.
int ChineseFigures(const std::wstring& program, std::size_t n, int repetitions) {
  const Lists lists = MakeChineseLists(n, 20261213 + n);
  std::vector<double> floors, quiet, typed;
  for (int repetition = 0; repetition < repetitions; ++repetition)
    floors.push_back(TimeFloor(lists.output));
  std::optional<remote::Program> varnel = StartWithLists(program, lists);
  if (!varnel) return 1;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    const RunFigures q = TimeRuns(*varnel, lists, 1, Typing::kNone);
    if (q.seconds < 0) return 1;
    quiet.push_back(q.seconds);
    const auto patience = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(10 * q.seconds + 60));
    const RunFigures t = TimeRuns(*varnel, lists, 1, Typing::kThroughout, patience);
    std::printf(
        "chinese n=%zu repetition=%d run_seconds=%.3f typed_throughout_seconds=%.3f keys=%zu\n", n,
        repetition + 1, q.seconds, t.seconds, t.keyWaits.size());
    std::fflush(stdout);
    typed.push_back(t.seconds);
  }
  const double run = Median(quiet);
  const double floor = Median(floors);
  const double throughout = Median(typed);
  std::printf("gui chinese n=%zu runs=1 run_seconds=%.3f floor_seconds=%.3f ratio=%.2f\n", n, run,
              floor, run / floor);
  std::printf(
      "gui chinese n=%zu runs=1 typing=throughout run_seconds=%.3f quiet_seconds=%.3f "
      "slowdown=%.2f\n",
      n, throughout, run, throughout > 0 ? throughout / run : -1.0);
  std::fflush(stdout);
  remote::CloseAndWait(*varnel, milliseconds(60000));
  return throughout > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring program =
      argc > 1 && argv[1][0] != L'\0' ? std::wstring(argv[1]) : remote::ProgramBesideThis();
  const int repetitions = argc > 2 ? std::max(1, _wtoi(argv[2])) : 1;
  // Sizes of the digits' lists, then "chinese" for the Chinese figures alone or "nochinese" for
  // none of them; with no size given, 100,000 and 1,000,000 unless "chinese" is.
  std::vector<std::size_t> sizes;
  bool chinese = true;
  bool chineseOnly = false;
  for (int i = 3; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"nochinese") {
      chinese = false;
    } else if (argument == L"chinese") {
      chineseOnly = true;
    } else {
      sizes.push_back(static_cast<std::size_t>(_wtoi(argv[i])));
    }
  }
  if (sizes.empty() && !chineseOnly) sizes = {100000, 1000000};
  int status = 0;
  for (const std::size_t n : sizes) {
    const Lists lists = MakeDigitLists(n, 20240611 + n);
    // The floors: one run's output, and four runs' output, each in one replacement.
    std::wstring fourOutputs;
    for (int run = 0; run < 4; ++run) fourOutputs += lists.output;
    std::vector<double> floors[2];
    for (int repetition = 0; repetition < repetitions; ++repetition) {
      for (const int k : {1, 4}) {
        floors[k == 4].push_back(TimeFloor(k == 1 ? lists.output : fourOutputs));
        std::printf("n=%zu runs=%d floor_seconds=%.3f\n", n, k, floors[k == 4].back());
        std::fflush(stdout);
      }
    }
    fourOutputs = {};

    // Each repetition pastes the lists into a fresh copy once and runs every case there; the box
    // of the output is emptied before each.
    std::vector<double> runs[2];
    std::vector<double> keyWaits[2];
    std::vector<double> idleWaits;
    std::vector<double> typedThroughout;
    std::vector<double> throughoutWaits;
    std::pair<double, long long> close{-1, -1};
    double pictureSettles = -1;
    std::string peakLine;
    for (int repetition = 0; repetition < repetitions && status == 0; ++repetition) {
      std::optional<remote::Program> varnel = StartWithLists(program, lists);
      if (!varnel) {
        status = 1;
        break;
      }
      const std::vector<double> idle = IdleKeyWaits(*varnel);
      if (idle.empty()) status = 1;
      idleWaits.insert(idleWaits.end(), idle.begin(), idle.end());
      // The program keeps its steps short for half a second after the user's last key: the quiet
      // pass below starts after that.
      Sleep(1500);
      // The time to the last line is taken while nobody types: each focus change repaints the box
      // it enters and leaves, which takes the UI thread's time as the box grows. The keys' waits
      // are taken in a second pass of the same runs.
      for (const int k : {1, 4}) {
        const RunFigures quiet = TimeRuns(*varnel, lists, k, Typing::kNone);
        if (k == 1) {
          // After one run the boxes hold both lists and one run's output: the program's peak so far
          // against their UTF-16 text.
          const double text = 2.0 *
                              static_cast<double>(lists.source.size() + lists.removal.size() +
                                                  lists.output.size()) /
                              (1024.0 * 1024.0);
          const double peak = PeakWorkingSetMiB(*varnel);
          peakLine = "gui n=" + std::to_string(n) +
                     " peak_working_set_mib=" + std::to_string(static_cast<long long>(peak + 0.5)) +
                     " box_text_mib=" + std::to_string(static_cast<long long>(text + 0.5)) +
                     " peak_ratio=" + std::to_string(peak / text).substr(0, 4);
        }
        const RunFigures typed = TimeRuns(*varnel, lists, k, Typing::kFirstSeconds);
        std::printf(
            "n=%zu runs=%d repetition=%d run_seconds=%.3f typed_run_seconds=%.3f keys=%zu\n", n, k,
            repetition + 1, quiet.seconds, typed.seconds, typed.keyWaits.size());
        std::fflush(stdout);
        if (quiet.seconds < 0 || typed.seconds < 0) status = 1;
        runs[k == 4].push_back(quiet.seconds);
        keyWaits[k == 4].insert(keyWaits[k == 4].end(), typed.keyWaits.begin(),
                                typed.keyWaits.end());
        if (k == 1 && quiet.seconds > 0) {
          // Typing for the whole run; a run that makes no headway while keys come is given up
          // after ten times its quiet time and a minute, and shows as -1.
          const auto patience = std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(10 * quiet.seconds + 60));
          const RunFigures throughout = TimeRuns(*varnel, lists, 1, Typing::kThroughout, patience);
          std::printf("n=%zu runs=1 repetition=%d typed_throughout_seconds=%.3f keys=%zu\n", n,
                      repetition + 1, throughout.seconds, throughout.keyWaits.size());
          std::fflush(stdout);
          typedThroughout.push_back(throughout.seconds);
          throughoutWaits.insert(throughoutWaits.end(), throughout.keyWaits.begin(),
                                 throughout.keyWaits.end());
        }
      }
      if (repetition == 0) {
        pictureSettles = PictureSettles(*varnel, lists);
        if (!PointerDuringRun(*varnel, n, lists)) status = 1;
      }
      close = TimeClose(*varnel);
      if (close.first < 0 || close.second != 0) status = 1;
    }
    if (status != 0 && runs[0].empty()) break;
    for (const int k : {1, 4}) {
      const std::vector<double>& waits = keyWaits[k == 4];
      const double run = Median(runs[k == 4]);
      const double floor = Median(floors[k == 4]);
      std::printf(
          "gui n=%zu runs=%d run_seconds=%.3f floor_seconds=%.3f ratio=%.2f key_wait_max_ms=%.0f "
          "key_wait_median_ms=%.0f\n",
          n, k, run, floor, run / floor, Max(waits), Median(waits));
    }
    const double quiet = Median(runs[0]);
    const double throughout = Median(typedThroughout);
    std::printf(
        "gui n=%zu runs=1 typing=throughout run_seconds=%.3f quiet_seconds=%.3f slowdown=%.2f "
        "key_wait_max_ms=%.0f key_wait_median_ms=%.0f\n",
        n, throughout, quiet, throughout > 0 ? throughout / quiet : -1.0, Max(throughoutWaits),
        Median(throughoutWaits));
    std::printf("gui n=%zu idle_key_wait_ms=%.0f idle_key_wait_max_ms=%.0f\n", n, Median(idleWaits),
                Max(idleWaits));
    std::printf("gui n=%zu close_seconds=%.3f exit_code=%lld\n", n, close.first, close.second);
    std::printf("gui n=%zu picture_last_change_after_output_ms=%.0f\n", n, pictureSettles);
    if (!peakLine.empty()) std::printf("%s\n", peakLine.c_str());
    std::fflush(stdout);
  }
  if (status == 0 && chinese) status = ChineseFigures(program, kChineseLines, repetitions);
  return status;
}
