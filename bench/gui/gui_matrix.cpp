// The GUI benchmark's matrix: each case measured on the built program and on previous ones, taken
// in turns (built, previous, previous2, built, ...) so that all see the same load, and each figure
// printed as one sample line for bench/gui/table.awk:
//   sample row=<row> program=built|previous|previous2|... rep=<k> value=<v> [bound=1]
// with a line of details before it. The rows (lower is better in every one):
// - quiet-100k, quiet-1m: one run of 100,000 or 1,000,000 lines of digits, click to last line,
//   against the floor: one replacement of the same output into an equal box;
// - first-100k, first-1m: from the click until the output box's picture on the screen first
//   changes, in the same runs (milliseconds);
// - picture-100k, picture-1m: from the moment the box's text is whole until its picture last
//   changes, watched for 10 s, in the same runs (milliseconds);
// - four-100k: four overlapping runs against the floor of their whole output;
// - chinese-100k: one run of 100,000 lines of 8 ideographs against its floor;
// - typing-100k, typing-1m, typing-chinese: the same run typed into throughout (a Tab every
//   50 ms), against the same program's run untouched just before it; bound=1 marks a run given up
//   after ten times its quiet time and a minute, whose figure is a lower bound;
// - keys-max, keys-median: how long those Tabs waited for the focus to move during the typed run
//   of 100,000 lines of digits (milliseconds);
// - menu: a system menu held open for 5 s during a run of 1,000,000 lines, then WM_NULL sent back
//   to back for 8 s: the longest answer (milliseconds).
// With --nosimsun the typing rows alone are measured, named typing-...-nosimsun: the session's
// prefix is then one without a stand-in for SimSun (bench/gui/without_simsun.sh).
//
// Usage: varnel_gui_matrix [--previous PATH]... [--repetitions N] [--rows ROW,...] [--nosimsun]
// The built program is the varnel.exe beside the driver; the first --previous is named "previous"
// in the samples, the second "previous2", and so on. ROW is a row above or a group of them:
// all (the default), quiet, first, picture, four, chinese, typing, keys, menu, nosimsun.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/gui/lists.h"
#include "bench/gui/measure.h"
#include "tests/support/remote_program.h"
#include "tests/support/text.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace remote = varnel::test;
using namespace varnel::bench;

constexpr std::size_t kSmall = 100000;
constexpr std::size_t kLarge = 1000000;
// How long the box's picture is watched once its text is whole.
constexpr seconds kPictureWatch(10);
// The program keeps its steps short for half a second after the user's last key: a quiet run
// starts well after that.
constexpr milliseconds kAfterKeys(1500);
constexpr seconds kMenuHeld(5);
constexpr seconds kProbesFor(8);

// The rows of each group.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGroups = {
    {"quiet", {"quiet-100k", "quiet-1m"}},
    {"first", {"first-100k", "first-1m"}},
    {"picture", {"picture-100k", "picture-1m"}},
    {"four", {"four-100k"}},
    {"chinese", {"chinese-100k"}},
    {"typing", {"typing-100k", "typing-1m", "typing-chinese"}},
    {"keys", {"keys-max", "keys-median"}},
    {"menu", {"menu"}},
    {"nosimsun", {"typing-100k-nosimsun", "typing-1m-nosimsun", "typing-chinese-nosimsun"}},
};

// The rows named by a comma-separated list of rows and groups; nullopt when a name is unknown.
std::optional<std::set<std::string>> RowsNamed(const std::string& list) {
  std::set<std::string> rows;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [group, members] : kGroups) {
      for (const std::string& row : members) {
        if (name == "all" || name == group || name == row) {
          rows.insert(row);
          known = true;
        }
      }
    }
    if (!known) {
      std::fprintf(stderr, "unknown row or group: %s\n", name.c_str());
      return std::nullopt;
    }
  }
  return rows;
}

// A program measured, and its name in the samples.
struct Contender {
  std::string name;
  std::wstring path;
  std::optional<remote::Program> program;
};

struct Matrix {
  std::set<std::string> rows;
  std::string tag;  // appended to the typing rows' names: "-nosimsun" or nothing
  int repetitions = 3;
  std::vector<Contender> contenders;
  int status = 0;

  bool Wants(const std::string& row) const { return rows.count(row) > 0; }

  void Sample(const std::string& row, const Contender& who, int rep, double value,
              bool bound = false) {
    std::printf("sample row=%s program=%s rep=%d value=%.4f%s\n", row.c_str(), who.name.c_str(),
                rep, value, bound ? " bound=1" : "");
    std::fflush(stdout);
  }

  void Fail(const char* what, const Contender& who, int rep) {
    std::printf("failed %s program=%s rep=%d\n", what, who.name.c_str(), rep);
    std::fflush(stdout);
    status = 1;
  }
};

// Moves the focus to the start button with typed Tabs, as the click would, so that no caret
// blinks in the output box while its picture is watched.
bool FocusStartButton(remote::Program& varnel) {
  HWND button = varnel.Control(remote::kStartButton);
  for (int key = 0; key < 4 && remote::FocusOf(varnel.window) != button; ++key) {
    if (!remote::TypeTabAndTimeFocusMove(varnel.window, kKeyPatience)) {
      std::fprintf(stderr, "focus on child %d, class %s\n",
                   GetDlgCtrlID(remote::FocusNow(varnel.window)),
                   remote::Narrow(remote::ClassOf(remote::FocusNow(varnel.window))).c_str());
      return false;
    }
  }
  return remote::FocusOf(varnel.window) == button;
}

// True when the middle of the output box shows the box itself, not a window over it.
bool OutputBoxInView(HWND output) {
  RECT rect;
  if (!GetWindowRect(output, &rect)) return false;
  return WindowFromPoint({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}) == output;
}

struct QuietFigures {
  double seconds = -1;
  double firstOutputMs = -1;
  double pictureSettlesMs = -1;
};

// One run into an emptied output box, nobody typing: from the click until the box's picture first
// changes, until its text is whole, and from then until its picture last changes.
QuietFigures QuietRun(remote::Program& varnel, const Lists& lists) {
  QuietFigures figures;
  HWND output = varnel.Control(remote::kOutputBox);
  if (!remote::Activate(varnel.window)) {
    std::fprintf(stderr, "the window could not be activated\n");
    return figures;
  }
  if (!FocusStartButton(varnel)) {
    std::fprintf(stderr, "typed Tabs did not bring the focus to the start button\n");
    return figures;
  }
  if (!remote::SetText(output, L"")) {
    std::fprintf(stderr, "the output box could not be emptied\n");
    return figures;
  }
  Sleep(static_cast<DWORD>(kAfterKeys.count()));
  if (!OutputBoxInView(output)) {
    std::fprintf(stderr, "another window covers the output box\n");
    return figures;
  }
  const std::vector<std::uint32_t> empty = PictureOf(output);
  const auto expected = static_cast<long long>(lists.output.size());

  const Clock::time_point click = Clock::now();
  remote::Click(varnel.Control(remote::kStartButton));
  // The screen is read without a message to the program; a few milliseconds between looks leave
  // the cores to it.
  while (PictureOf(output) == empty) {
    if (Clock::now() - click > std::chrono::minutes(5)) {
      std::fprintf(stderr, "the output box's picture did not change\n");
      return figures;
    }
    Sleep(2);
  }
  figures.firstOutputMs = Milliseconds(Clock::now() - click);
  if (!remote::PollUntil([&] { return remote::TextLength(output) == expected; },
                         std::chrono::minutes(30), [] { Sleep(10); })) {
    return figures;
  }
  const Clock::time_point whole = Clock::now();
  const double seconds = Seconds(whole - click);

  std::vector<std::uint32_t> last = PictureOf(output);
  Clock::time_point lastChange = whole;
  while (Clock::now() - whole < kPictureWatch) {
    Sleep(40);
    std::vector<std::uint32_t> now = PictureOf(output);
    if (now != last) {
      lastChange = Clock::now();
      last = std::move(now);
    }
  }
  if (!HoldsOutput(varnel, lists, 1)) {
    std::fprintf(stderr, "the output box does not hold the expected output\n");
    return figures;
  }
  figures.pictureSettlesMs = Milliseconds(lastChange - whole);
  figures.seconds = seconds;
  return figures;
}

// A run of the program typed into throughout, after a quiet one: how long it took, and the keys'
// waits. A run that makes no headway while keys come is given up after ten times its quiet time
// and a minute.
RunFigures TypedRun(remote::Program& varnel, const Lists& lists, double quietSeconds) {
  const auto patience = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(10 * quietSeconds + 60));
  const Clock::time_point start = Clock::now();
  RunFigures figures = TimeRuns(varnel, lists, 1, Typing::kThroughout, patience);
  if (figures.gaveUp) figures.seconds = Seconds(std::min(Clock::now() - start, patience));
  return figures;
}

// During a run: the system menu opened once output has begun, held for 5 s and closed; then
// WM_NULL sent back to back for 8 s. The longest answer in milliseconds; negative on failure.
double MenuProbe(remote::Program& varnel, const Lists& lists, std::size_t n, const char* name,
                 int rep) {
  HWND output = varnel.Control(remote::kOutputBox);
  if (!remote::Activate(varnel.window) || !remote::SetText(output, L"")) return -1;
  const auto expected = static_cast<long long>(lists.output.size());
  const Clock::time_point click = Clock::now();
  remote::Click(varnel.Control(remote::kStartButton));
  if (!remote::PollUntil([&] { return remote::TextLength(output) > 0; }, std::chrono::minutes(5),
                         [] { Sleep(10); })) {
    return -1;
  }
  const double begun = Seconds(Clock::now() - click);
  PostMessageW(varnel.window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND menu = remote::FindWindowOf(varnel, L"#32768", milliseconds(10000));
  if (menu == nullptr) {
    std::fprintf(stderr, "the system menu did not open\n");
    return -1;
  }
  const long long atOpen = remote::TextLength(output);
  Sleep(static_cast<DWORD>(std::chrono::milliseconds(kMenuHeld).count()));
  const bool heldOpen = IsWindowVisible(menu);
  const long long atClose = remote::TextLength(output);
  PostMessageW(varnel.window, WM_CANCELMODE, 0, 0);
  if (!remote::PollUntil([&] { return !IsWindowVisible(menu); }, seconds(10))) return -1;

  const Clock::time_point closed = Clock::now();
  double longest = 0;
  int probes = 0;
  while (Clock::now() - closed < kProbesFor) {
    const Clock::time_point sent = Clock::now();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(varnel.window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result)) return -1;
    longest = std::max(longest, Milliseconds(Clock::now() - sent));
    ++probes;
    Sleep(5);
  }
  const long long afterProbes = remote::TextLength(output);
  const bool whole = remote::PollUntil([&] { return remote::TextLength(output) == expected; },
                                       std::chrono::minutes(30), [] { Sleep(50); });
  std::printf(
      "menu n=%zu program=%s rep=%d output_begun_s=%.2f units_at_open=%lld units_at_close=%lld "
      "units_after_probes=%lld units_expected=%lld held_open=%d probes=%d longest_probe_ms=%.0f "
      "run_seconds=%.2f\n",
      n, name, rep, begun, atOpen, atClose, afterProbes, expected, heldOpen, probes, longest,
      Seconds(Clock::now() - click));
  std::fflush(stdout);
  if (!whole || !heldOpen || !HoldsOutput(varnel, lists, 1)) return -1;
  return longest;
}

const char* SizeName(std::size_t n) {
  return n == kSmall ? "100k" : "1m";
}

// Starts every contender with the lists pasted, and puts their windows side by side, in rows
// when the screen is narrow for them all, with gaps of up to 80 pixels: each opens in the middle
// of the screen, and a window activated is not always raised above the others, whose picture
// would then stand in for its own. False when one does not start or the screen cannot show them
// all.
bool StartAll(Matrix& matrix, const Lists& lists) {
  for (Contender& who : matrix.contenders) {
    std::optional<remote::Program> started = StartWithLists(who.path, lists);
    if (!started) return false;
    who.program.emplace(std::move(*started));
  }
  RECT first;
  GetWindowRect(matrix.contenders.front().program->window, &first);
  const int width = first.right - first.left;
  const int height = first.bottom - first.top;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int count = static_cast<int>(matrix.contenders.size());
  const int across = std::clamp(screenWidth / std::max(1, width), 1, count);
  const int down = (count + across - 1) / across;
  const int gapX = std::clamp((screenWidth - across * width) / (across + 1), 0, 80);
  const int gapY = std::clamp((screenHeight - down * height) / (down + 1), 0, 80);
  if (down * height > screenHeight) {
    std::fprintf(stderr, "the screen (%dx%d) cannot show %d windows of %dx%d side by side\n",
                 screenWidth, screenHeight, count, width, height);
    return false;
  }
  for (int k = 0; k < count; ++k) {
    const int left = gapX + (k % across) * (width + gapX);
    const int top = gapY + (k / across) * (height + gapY);
    SetWindowPos(matrix.contenders[static_cast<std::size_t>(k)].program->window, nullptr, left, top,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return true;
}

void CloseAll(Matrix& matrix) {
  for (Contender& who : matrix.contenders) {
    if (who.program) remote::CloseAndWait(*who.program, milliseconds(60000));
    who.program.reset();
  }
}

// A quiet run and then the same run typed into, for each contender in turn, each repetition;
// `quietRow` names the quiet run's row against the floor, `typingRow` the slowdown's, and for the
// digits' lists the first output's and the picture's rows.
void QuietAndTyped(Matrix& matrix, const Lists& lists, const std::string& sizeName,
                   const std::string& quietRow, const std::string& typingRow, bool digits) {
  const bool keys = digits && sizeName == "100k" && matrix.tag.empty() &&
                    (matrix.Wants("keys-max") || matrix.Wants("keys-median"));
  const bool typed = matrix.Wants(typingRow) || keys;
  const bool floor = matrix.Wants(quietRow);
  for (int rep = 1; rep <= matrix.repetitions; ++rep) {
    const double floorSeconds = floor ? TimeFloor(lists.output) : -1;
    for (Contender& who : matrix.contenders) {
      QuietFigures quiet = QuietRun(*who.program, lists);
      if (quiet.seconds < 0) {
        // The cause is printed above; the run is taken once more.
        std::printf("retry quiet run lists=%s program=%s rep=%d\n", sizeName.c_str(),
                    who.name.c_str(), rep);
        quiet = QuietRun(*who.program, lists);
      }
      std::printf(
          "quiet lists=%s program=%s rep=%d run_seconds=%.3f floor_seconds=%.3f "
          "first_output_ms=%.0f picture_last_change_ms=%.0f\n",
          sizeName.c_str(), who.name.c_str(), rep, quiet.seconds, floorSeconds, quiet.firstOutputMs,
          quiet.pictureSettlesMs);
      std::fflush(stdout);
      if (quiet.seconds < 0) {
        matrix.Fail("quiet run", who, rep);
        continue;
      }
      if (floor && floorSeconds > 0)
        matrix.Sample(quietRow, who, rep, quiet.seconds / floorSeconds);
      if (digits && matrix.tag.empty()) {
        matrix.Sample("first-" + sizeName, who, rep, quiet.firstOutputMs);
        matrix.Sample("picture-" + sizeName, who, rep, quiet.pictureSettlesMs);
      }
      if (!typed) continue;
      const RunFigures run = TypedRun(*who.program, lists, quiet.seconds);
      std::printf(
          "typed lists=%s%s program=%s rep=%d typed_seconds=%.3f quiet_seconds=%.3f "
          "slowdown=%.2f gave_up=%d keys=%zu key_wait_max_ms=%.0f key_wait_median_ms=%.0f\n",
          sizeName.c_str(), matrix.tag.c_str(), who.name.c_str(), rep, run.seconds, quiet.seconds,
          run.seconds / quiet.seconds, run.gaveUp, run.keyWaits.size(), Max(run.keyWaits),
          Median(run.keyWaits));
      std::fflush(stdout);
      if (run.seconds < 0) {
        matrix.Fail("typed run", who, rep);
        continue;
      }
      if (matrix.Wants(typingRow))
        matrix.Sample(typingRow, who, rep, run.seconds / quiet.seconds, run.gaveUp);
      if (keys) {
        matrix.Sample("keys-max", who, rep, Max(run.keyWaits));
        matrix.Sample("keys-median", who, rep, Median(run.keyWaits));
      }
    }
  }
}

void FourRuns(Matrix& matrix, const Lists& lists) {
  std::wstring fourOutputs;
  for (int run = 0; run < 4; ++run) fourOutputs += lists.output;
  for (int rep = 1; rep <= matrix.repetitions; ++rep) {
    const double floorSeconds = TimeFloor(fourOutputs);
    for (Contender& who : matrix.contenders) {
      Sleep(static_cast<DWORD>(kAfterKeys.count()));
      const RunFigures run = TimeRuns(*who.program, lists, 4, Typing::kNone);
      std::printf("four lists=100k program=%s rep=%d run_seconds=%.3f floor_seconds=%.3f\n",
                  who.name.c_str(), rep, run.seconds, floorSeconds);
      std::fflush(stdout);
      if (run.seconds < 0 || floorSeconds < 0) {
        matrix.Fail("four runs", who, rep);
        continue;
      }
      matrix.Sample("four-100k", who, rep, run.seconds / floorSeconds);
    }
  }
}

void Menus(Matrix& matrix, const Lists& lists) {
  for (int rep = 1; rep <= matrix.repetitions; ++rep) {
    for (Contender& who : matrix.contenders) {
      Sleep(static_cast<DWORD>(kAfterKeys.count()));
      const double longest = MenuProbe(*who.program, lists, kLarge, who.name.c_str(), rep);
      if (longest < 0) {
        matrix.Fail("menu", who, rep);
        continue;
      }
      matrix.Sample("menu", who, rep, longest);
    }
  }
}

void DigitRows(Matrix& matrix, std::size_t n) {
  const std::string size = SizeName(n);
  const std::string quietRow = "quiet-" + size;
  const std::string typingRow = "typing-" + size + matrix.tag;
  const bool quietAndTyped =
      matrix.Wants(quietRow) || matrix.Wants("first-" + size) || matrix.Wants("picture-" + size) ||
      matrix.Wants(typingRow) ||
      (n == kSmall && (matrix.Wants("keys-max") || matrix.Wants("keys-median")));
  const bool four = n == kSmall && matrix.Wants("four-100k");
  const bool menu = n == kLarge && matrix.Wants("menu");
  if (!quietAndTyped && !four && !menu) return;

  const Lists lists = MakeDigitLists(n, 20240611 + n);
  if (!StartAll(matrix, lists)) {
    std::printf("failed start lists=%s\n", size.c_str());
    matrix.status = 1;
    CloseAll(matrix);
    return;
  }
  if (quietAndTyped) QuietAndTyped(matrix, lists, size, quietRow, typingRow, true);
  if (four) FourRuns(matrix, lists);
  if (menu) Menus(matrix, lists);
  CloseAll(matrix);
}

void ChineseRows(Matrix& matrix) {
  const std::string typingRow = "typing-chinese" + matrix.tag;
  if (!matrix.Wants("chinese-100k") && !matrix.Wants(typingRow)) return;
  const Lists lists = MakeChineseLists(kSmall, 20261213 + kSmall);
  if (!StartAll(matrix, lists)) {
    std::printf("failed start lists=chinese\n");
    matrix.status = 1;
    CloseAll(matrix);
    return;
  }
  QuietAndTyped(matrix, lists, "chinese", "chinese-100k", typingRow, false);
  CloseAll(matrix);
}

// The width of a space in the default GUI font, in pixels: about 6 with a stand-in for SimSun
// that has Chinese Windows' metrics, about 3 without one.
int SpaceWidthOfDefaultFont() {
  HDC screen = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(screen, L" ", 1, &size);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size.cx;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Matrix matrix;
  std::string rowList = "all";
  std::vector<std::wstring> previous;
  bool noSimSun = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == L"--previous" && hasValue) {
      previous.emplace_back(argv[++i]);
    } else if (argument == L"--repetitions" && hasValue) {
      matrix.repetitions = std::max(1, _wtoi(argv[++i]));
    } else if (argument == L"--rows" && hasValue) {
      rowList = remote::Narrow(argv[++i]);
    } else if (argument == L"--nosimsun") {
      noSimSun = true;
    } else {
      std::fprintf(
          stderr,
          "usage: varnel_gui_matrix [--previous PATH]... [--repetitions N] [--rows ROW,...] "
          "[--nosimsun]\n");
      return 2;
    }
  }
  const std::optional<std::set<std::string>> rows = RowsNamed(rowList);
  if (!rows) return 2;
  // Each prefix measures its own rows: the typing rows named ...-nosimsun in a prefix without the
  // stand-in, under the plain typing rows' names, and every other row in the project's prefix.
  for (const std::string& row : *rows) {
    const std::string suffix = "-nosimsun";
    const bool ofNoSimSun = row.size() > suffix.size() &&
                            row.compare(row.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (ofNoSimSun == noSimSun) matrix.rows.insert(row);
  }
  if (noSimSun) matrix.tag = "-nosimsun";
  matrix.contenders.push_back({"built", remote::ProgramBesideThis(), std::nullopt});
  for (std::size_t k = 0; k < previous.size(); ++k) {
    const std::string name = k == 0 ? "previous" : "previous" + std::to_string(k + 1);
    matrix.contenders.push_back({name, previous[k], std::nullopt});
  }

  std::printf("prefix %s default_gui_font_space_px=%d\n", noSimSun ? "nosimsun" : "project",
              SpaceWidthOfDefaultFont());
  for (const Contender& who : matrix.contenders)
    std::printf("program %s %s\n", who.name.c_str(), remote::Narrow(who.path).c_str());
  std::fflush(stdout);

  DigitRows(matrix, kSmall);
  DigitRows(matrix, kLarge);
  ChineseRows(matrix);
  return matrix.status;
}
