// One step of the capacity drill (bench/capacity/run.sh): the shipped program, started fresh, given
// two lists of n lines each as a user gives them (select all, paste), one click on 开始, and then
// what the user gets:
//   complete  the whole output in the right box, byte for byte as expected, and a normal close;
//   fault     the program's error box with the allocation fault, then the end with exit code -1;
//   refused   the box did not take a paste (the edit control's own refusal): it holds what it held;
//   cut       a box holds part of a list or part of the output, with no error box: a silent cut;
//   wrong     the output is whole in length but not in content;
//   crash     the process ended without the error box, or with another exit code;
//   hang      nothing of the above within the step's time.
// It reads the program's peak working set from outside, as the system keeps it (under Wine, the
// process's peak resident memory; Wine reports no private bytes for another process), and prints
// one line:
//   capacity kind=<digits|names> lines=<n> outcome=<...> peak_working_set_mib=<m>
//     bytes_per_line=<b> paste_seconds=<s> run_seconds=<s> [detail="..."]
// bytes_per_line is the peak working set over n, the lines of each list. Exit status 0 for
// complete, fault and refused (what the program promises at its limit), 1 otherwise.
//
// The lists: n distinct 11-digit numbers (kind digits) or n distinct names of two or three
// ideographs (kind names) on the left; in the middle n lines, half of them the left list's lines
// at odd places, half new ones. The expected output is the left list's lines at even places, each
// followed by CR LF except the left list's last line. Nothing is held twice: the lists are written
// straight into the clipboard's memory, and the output is compared with the expected lines as they
// are made.
//
// Usage: varnel_capacity_drill PATH\varnel.exe digits|names LINES SECONDS
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/remote_program.h"

namespace {

namespace remote = varnel::test;
using Clock = std::chrono::steady_clock;

enum class Kind { kDigits, kNames };

// Line `index` of the lists' common sequence: distinct for distinct indexes. Digits: 1 and ten
// digits, index times an odd multiplier that is no multiple of 5 (so a bijection modulo 10^10).
// Names: two ideographs, or three for every third index, from U+4E00 on, index times a multiplier
// prime to 20902 modulo 20902^2 or 20902^3, each length its own bijection.
struct Line {
  std::array<wchar_t, 11> units{};
  std::size_t size = 0;

  std::wstring_view View() const { return {units.data(), size}; }
};

Line LineAt(Kind kind, std::uint64_t index) {
  Line line;
  if (kind == Kind::kDigits) {
    std::uint64_t value = (index * 3816547291ULL) % 10000000000ULL;
    line.size = 11;
    line.units[0] = L'1';
    for (std::size_t at = 10; at >= 1; --at, value /= 10)
      line.units[at] = static_cast<wchar_t>(L'0' + value % 10);
    return line;
  }
  constexpr std::uint64_t kIdeographs = 20902;
  line.size = index % 3 == 0 ? 3 : 2;
  const std::uint64_t space =
      line.size == 3 ? kIdeographs * kIdeographs * kIdeographs : kIdeographs * kIdeographs;
  std::uint64_t value = (index % space) * 1000003ULL % space;
  for (std::size_t at = 0; at < line.size; ++at, value /= kIdeographs)
    line.units[at] = static_cast<wchar_t>(0x4E00 + value % kIdeographs);
  return line;
}

// The three texts, line by line: each is given to `put` as pieces.
template <typename Put>
void WriteSource(Kind kind, std::uint64_t n, Put&& put) {
  for (std::uint64_t i = 0; i < n; ++i) {
    put(LineAt(kind, i).View());
    if (i + 1 < n) put(L"\r\n");
  }
}

template <typename Put>
void WriteRemoval(Kind kind, std::uint64_t n, Put&& put) {
  for (std::uint64_t k = 0; k < n; ++k) {
    const bool taken = k % 2 == 0 && k + 1 < n;
    put(LineAt(kind, taken ? k + 1 : n + k).View());
    if (k + 1 < n) put(L"\r\n");
  }
}

template <typename Put>
void WriteOutput(Kind kind, std::uint64_t n, Put&& put) {
  for (std::uint64_t i = 0; i < n; i += 2) {
    put(LineAt(kind, i).View());
    if (i + 1 < n) put(L"\r\n");
  }
}

template <typename Write>
std::uint64_t UnitsOf(Write&& write) {
  std::uint64_t units = 0;
  write([&](std::wstring_view piece) { units += piece.size(); });
  return units;
}

// Messages to the program wait at most `patience`: a program that does not answer is a finding,
// never a hang of the drill.
std::optional<LRESULT> Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            std::chrono::milliseconds patience) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                           static_cast<UINT>(patience.count()), &answer)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(answer);
}

long long LengthOf(HWND box, std::chrono::milliseconds patience) {
  const auto length = Send(box, WM_GETTEXTLENGTH, 0, 0, patience);
  return length ? static_cast<long long>(*length) : -1;
}

bool OpenClipboardSoon() {
  return remote::PollUntil([] { return OpenClipboard(nullptr) != FALSE; }, remote::kPatience,
                           [] { Sleep(10); });
}

void EmptyTheClipboard() {
  if (!OpenClipboardSoon()) return;
  EmptyClipboard();
  CloseClipboard();
}

// The program's peak working set as the system keeps it, read while the process lives.
struct Memory {
  std::uint64_t peakWorkingSet = 0;

  void Sample(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return;
    peakWorkingSet = std::max<std::uint64_t>(peakWorkingSet, counters.PeakWorkingSetSize);
  }
};

double MiB(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

struct Step {
  remote::Program& program;
  Memory memory;
  Clock::time_point deadline;
  std::string outcome;
  std::string detail;

  std::chrono::milliseconds Left() const {
    return std::max(std::chrono::milliseconds(1000),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }

  bool Ended() const { return WaitForSingleObject(program.process.get(), 0) == WAIT_OBJECT_0; }

  // What the program's end or its error box says, once one of them is there: fault (the error
  // box with the allocation message, then exit code -1) or crash. False while neither is.
  bool Ending() {
    if (remote::ErrorBoxCount(program) > 0) {
      const HWND box = remote::FindErrorBox(program, std::chrono::milliseconds(2000));
      const std::optional<std::wstring> text =
          box ? remote::ReadAndPressOk(box) : std::optional<std::wstring>();
      const std::optional<DWORD> code = remote::WaitForExit(program, std::chrono::seconds(60));
      const bool allocation = text && text->find(L"分配 ") != std::wstring::npos &&
                              text->find(L" 字节内存失败!") != std::wstring::npos;
      outcome = allocation && code == static_cast<DWORD>(-1) ? "fault" : "crash";
      detail = "error box: " + remote::Narrow(text.value_or(L"<unread>")) +
               (code ? " exit code " + std::to_string(static_cast<int>(*code))
                     : " and the process did not end");
      return true;
    }
    if (Ended()) {
      DWORD code = 0;
      GetExitCodeProcess(program.process.get(), &code);
      outcome = "crash";
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
      detail = std::string("ended without an error box, exit code ") + hex;
      return true;
    }
    return false;
  }

  // Pastes the text that `write` makes into the box as the user does: select all, then paste
  // from the clipboard. True when the box then holds it whole; otherwise the outcome is set.
  template <typename Write>
  bool Paste(HWND box, const char* name, Write&& write) {
    const std::uint64_t units = UnitsOf(write);
    {
      if (!OpenClipboardSoon()) return Driver("the clipboard could not be opened");
      EmptyClipboard();
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(wchar_t));
      auto* text = memory ? static_cast<wchar_t*>(GlobalLock(memory)) : nullptr;
      if (text == nullptr) {
        if (memory) GlobalFree(memory);
        CloseClipboard();
        return Driver("no memory for the clipboard");
      }
      std::uint64_t at = 0;
      write([&](std::wstring_view piece) {
        std::copy(piece.begin(), piece.end(), text + at);
        at += piece.size();
      });
      text[at] = L'\0';
      GlobalUnlock(memory);
      const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      if (!set) GlobalFree(memory);
      CloseClipboard();
      if (!set) return Driver("the clipboard did not take the list");
    }
    const long long before = LengthOf(box, Left());
    const bool answered = Send(box, EM_SETSEL, 0, -1, Left()) && Send(box, WM_PASTE, 0, 0, Left());
    EmptyTheClipboard();
    memory.Sample(program.process.get());
    if (Ending()) return false;
    const long long after = answered ? LengthOf(box, Left()) : -1;
    if (after < 0) {
      outcome = "hang";
      detail = std::string("the paste into the ") + name + " box got no answer";
      return false;
    }
    if (static_cast<std::uint64_t>(after) == units) return true;
    outcome = after == before ? "refused" : "cut";
    detail = std::string("the ") + name + " box holds " + std::to_string(after) + " of " +
             std::to_string(units) + " units";
    return false;
  }

  bool Driver(const char* what) {
    outcome = "drill-failed";
    detail = what;
    return false;
  }
};

// Compares the box's whole text, copied as the user copies it, with the expected output.
std::string CompareOutput(HWND box, Kind kind, std::uint64_t n,
                          std::chrono::milliseconds patience) {
  EmptyTheClipboard();
  if (!Send(box, EM_SETSEL, 0, -1, patience) || !Send(box, WM_COPY, 0, 0, patience))
    return "the copy got no answer";
  if (!OpenClipboardSoon()) return "the clipboard could not be opened";
  std::string verdict;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(memory))) {
      const std::wstring_view copied(text);
      std::uint64_t at = 0;
      bool same = true;
      WriteOutput(kind, n, [&](std::wstring_view piece) {
        if (same && copied.substr(at, piece.size()) != piece) same = false;
        at += piece.size();
      });
      if (!same || at != copied.size())
        verdict = "the output differs from the expected one (" + std::to_string(copied.size()) +
                  " units copied, " + std::to_string(at) + " expected)";
      GlobalUnlock(memory);
    } else {
      verdict = "the copied output could not be read";
    }
  } else {
    verdict = "the copy left nothing on the clipboard (the program could not copy the output)";
  }
  EmptyClipboard();
  CloseClipboard();
  return verdict;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 ||
      (std::wstring_view(argv[2]) != L"digits" && std::wstring_view(argv[2]) != L"names")) {
    std::fprintf(stderr,
                 "usage: varnel_capacity_drill PATH\\varnel.exe digits|names LINES SECONDS\n");
    return 2;
  }
  const Kind kind = std::wstring_view(argv[2]) == L"digits" ? Kind::kDigits : Kind::kNames;
  const std::uint64_t n = std::wcstoull(argv[3], nullptr, 10);
  const auto patience = std::chrono::seconds(std::wcstoul(argv[4], nullptr, 10));
  if (n < 2) return 2;

  std::optional<remote::Program> program = remote::Start(argv[1]);
  if (!program) {
    std::fprintf(stderr, "capacity: the program did not start\n");
    return 1;
  }
  const Clock::time_point start = Clock::now();
  Step step{*program, {}, start + patience, "", ""};
  const HWND source = program->Control(remote::kSourceBox);
  const HWND removal = program->Control(remote::kRemovalBox);
  const HWND output = program->Control(remote::kOutputBox);
  const std::uint64_t expected = UnitsOf([&](auto put) { WriteOutput(kind, n, put); });

  double pasteSeconds = -1;
  double runSeconds = -1;
  if (step.Paste(source, "left", [&](auto put) { WriteSource(kind, n, put); }) &&
      step.Paste(removal, "middle", [&](auto put) { WriteRemoval(kind, n, put); })) {
    const Clock::time_point click = Clock::now();
    pasteSeconds = Seconds(click - start);
    if (!Send(program->Control(remote::kStartButton), BM_CLICK, 0, 0, step.Left())) {
      if (!step.Ending()) step.outcome = "hang", step.detail = "the click got no answer";
    }
    long long length = 0;
    while (step.outcome.empty()) {
      step.memory.Sample(program->process.get());
      if (step.Ending()) break;
      // A long append keeps the UI thread from answering for a while: that alone is no hang.
      length = LengthOf(output, std::chrono::milliseconds(5000));
      if (length == static_cast<long long>(expected)) {
        runSeconds = Seconds(Clock::now() - click);
        // The run lets go of its memory once its output is whole: a last look at the peak.
        Sleep(2000);
        step.memory.Sample(program->process.get());
        if (step.Ending()) break;
        // The check is the drill's, not the run's: it gets its own time, whatever the run took.
        const std::string verdict = CompareOutput(
            output, kind, n, std::max(step.Left(), std::chrono::milliseconds(600000)));
        if (step.Ending()) break;
        step.outcome = verdict.empty() ? "complete" : "wrong";
        step.detail = verdict;
        break;
      }
      if (length > static_cast<long long>(expected)) {
        step.outcome = "wrong";
        step.detail = "the output box holds " + std::to_string(length) + " units, more than the " +
                      std::to_string(expected) + " expected";
        break;
      }
      if (Clock::now() > step.deadline) {
        step.outcome = "hang";
        step.detail = "after " + std::to_string(patience.count()) + " s the output box holds " +
                      std::to_string(length) + " of " + std::to_string(expected) + " units";
        break;
      }
      Sleep(500);
    }
  }
  if (step.outcome == "complete") {
    const std::optional<DWORD> code = remote::CloseAndWait(*program, std::chrono::seconds(120));
    if (code != 0u) {
      step.outcome = "crash";
      step.detail = code ? "the close ended with exit code " + std::to_string(*code)
                         : "the program did not end after its close";
    }
  }
  const std::uint64_t peak = step.memory.peakWorkingSet;
  // One line: the error box's line ends become spaces.
  std::replace_if(
      step.detail.begin(), step.detail.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  std::printf(
      "capacity kind=%s lines=%llu outcome=%s peak_working_set_mib=%.0f "
      "bytes_per_line=%.0f paste_seconds=%.1f run_seconds=%.1f%s%s%s\n",
      kind == Kind::kDigits ? "digits" : "names", static_cast<unsigned long long>(n),
      step.outcome.c_str(), MiB(peak), static_cast<double>(peak) / static_cast<double>(n),
      pasteSeconds, runSeconds, step.detail.empty() ? "" : " detail=\"", step.detail.c_str(),
      step.detail.empty() ? "" : "\"");
  std::fflush(stdout);
  const bool promised =
      step.outcome == "complete" || step.outcome == "fault" || step.outcome == "refused";
  return promised ? 0 : 1;
}
