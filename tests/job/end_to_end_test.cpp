// varnel.exe as a user drives it: texts into the left and middle boxes, a click on 开始, and the
// remaining lines read from the right box; then the window closed while runs are still working.
#include <windows.h>

#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/lines.h"
#include "tests/support/remote_program.h"

namespace varnel::test {
namespace {

std::optional<Program> StartVarnel() {
  return Start(ProgramBesideThis());
}

// `count` distinct 11-digit numbers.
std::vector<std::wstring> Numbers(int count, int first) {
  std::vector<std::wstring> lines;
  for (int i = 0; i < count; ++i) lines.push_back(std::to_wstring(13000000000LL + first + i * 7LL));
  return lines;
}

// The button and the label as the form builds them: nothing in the window marks a run.
void ExpectButtonAndLabelAsBuilt(const Program& varnel) {
  HWND button = varnel.Control(kStartButton);
  EXPECT_TRUE(IsWindowEnabled(button));
  EXPECT_EQ(GetText(button), L"开始");
  EXPECT_EQ(GetText(varnel.Control(kLabel)),
            L"原始文本             需剔除文本            余下文本");
}

struct RemovalCase {
  const wchar_t* source;
  const wchar_t* removal;
  const wchar_t* output;
};

// Runs one after another in one window, each started once the one before has ended (its thread
// is gone). The right box is never cleared, so each run's output must follow the last one's
// exactly; a run that appends nothing is checked too, by the next comparison.
TEST(EndToEnd, OutputOfEachRunFollowsTheLast) {
  const RemovalCase cases[] = {
      {L"a\r\nb\r\nc", L"c", L"a\r\nb\r\n"},
      {L"a\r\nb\r\nc", L"a", L"b\r\nc"},
      {L"a\r\nb\r\nc", L"", L"a\r\nb\r\nc"},
      {L"a\r\nb\r\n", L"", L"a\r\nb"},
      {L"", L"a", L""},
      {L"a\r\nb", L"a\r\nb", L""},
      {L"a\r\n\r\nb", L"", L"a\r\n\r\nb"},
      {L"a\r\n\r\nb", L"x\r\n\r\ny", L"a\r\nb"},
      {L"a\r\n\r\n", L"", L"a\r\n"},
      {L"a\r\na\r\nb", L"a", L"b"},
      {L"a\r\nb", L"a\r\na\r\na", L"b"},
      {L"a", L"a ", L"a"},
      {L"", L"", L""},
      // Case, spaces and full-width forms count; a lone CR or LF belongs to its line.
      {L"Ab\r\n\xFF41\r\n a\r\nq", L"ab\r\na\r\na\r\nq", L"Ab\r\n\xFF41\r\n a\r\n"},
      {L"a\rb\r\na\nb\r\nab", L"a\rb\r\nab", L"a\nb\r\n"},
      // Characters outside code page 936 neither remove nor are removed by a different such line.
      {L"用户😀\r\n用户🎉\r\n用户", L"用户🎉", L"用户😀\r\n用户"},
      {L"用户🎉\r\n用户😀", L"用户😀\r\n用户", L"用户🎉\r\n"},
      {L"😀\r\n🎉", L"🎊", L"😀\r\n🎉"},
      // A surrogate without its partner, as a paste can bring in, is a unit like any other: only
      // an equal line removes it, and it comes back unit for unit.
      {L"\xD800x\r\n\xDBFFy", L"\xDC00x", L"\xD800x\r\n\xDBFFy"},
      {L"\xD800x\r\nk\r\n\xDC00\xD800", L"\xD800x", L"k\r\n\xDC00\xD800"},
      {L"a\xDC00\r\n\xD83D\xDE00\r\n\xD83D", L"\xD83D", L"a\xDC00\r\n\xD83D\xDE00\r\n"},
  };
  std::optional<Program> varnel = StartVarnel();
  ASSERT_TRUE(varnel) << "varnel.exe did not start";
  HWND output = varnel->Control(kOutputBox);
  std::wstring expected;
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(Escaped(c.source) + " less " + Escaped(c.removal));
    const int threads = ThreadCount(*varnel);
    ASSERT_TRUE(SetText(varnel->Control(kSourceBox), c.source));
    ASSERT_TRUE(SetText(varnel->Control(kRemovalBox), c.removal));
    ASSERT_TRUE(Click(varnel->Control(kStartButton)));
    ASSERT_TRUE(WaitForThreadCount(*varnel, threads, kRunPatience))
        << "the run did not end: " << ThreadCount(*varnel) << " threads, " << threads << " before";
    // The run's thread has handed everything over; the box shows it a step later.
    expected += c.output;
    std::wstring last;
    if (!WaitForText(output, expected, kPatience, &last)) {
      ADD_FAILURE() << "expected " << Escaped(expected) << "\n     got " << Escaped(last);
      expected = last;  // the next cases are judged on their own output
    }
  }
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// Two runs in a row append after what the user typed, wherever the user left the caret; the last
// line of the first run and the first of the second stand on one line.
TEST(EndToEnd, RunsAppendAfterTypedText) {
  std::optional<Program> varnel = StartVarnel();
  ASSERT_TRUE(varnel);
  HWND output = varnel->Control(kOutputBox);
  for (wchar_t key : std::wstring(L"typed")) PostMessageW(output, WM_CHAR, key, 1);
  ASSERT_TRUE(WaitForText(output, L"typed"));
  SendMessageW(output, EM_SETSEL, 0, 2);  // "ty" selected, as with the mouse

  ASSERT_TRUE(SetText(varnel->Control(kSourceBox), L"a\r\nb\r\n"));
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  ASSERT_TRUE(WaitForText(output, L"typeda\r\nb"));
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  std::wstring last;
  EXPECT_TRUE(WaitForText(output, L"typeda\r\nba\r\nb", kPatience, &last)) << Escaped(last);
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// Two clicks in a row on a longer list: both runs complete, each of their pieces lands whole, and
// each run's lines stay in their order; the button and the label are as the form built them. The
// list's last line is removed, so every output line ends with CR LF and the two outputs can only
// mix at line boundaries. (That the runs take turns, and that the button and the label stay as
// built while runs work, is shown inside the program, where runs can be held: job.output.)
TEST(EndToEnd, OverlappingRunsBothComplete) {
  const std::vector<std::wstring> source = Numbers(40000, 0);
  std::vector<std::wstring> removal;
  std::vector<std::wstring> kept;
  for (std::size_t i = 0; i < source.size(); ++i) {
    (i % 3 == 0 || i + 1 == source.size() ? removal : kept).push_back(source[i]);
  }
  std::optional<Program> varnel = StartWithLists(Join(source), Join(removal));
  ASSERT_TRUE(varnel);
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));

  const auto both = static_cast<long long>(2 * (Join(kept) + L"\r\n").size());
  HWND output = varnel->Control(kOutputBox);
  ASSERT_TRUE(PollUntil([&] { return TextLength(output) >= both; }, kRunPatience))
      << "the box holds " << TextLength(output) << " of " << both << " units";
  const std::optional<std::wstring> text = CopyText(output);
  ASSERT_TRUE(text);
  EXPECT_EQ(static_cast<long long>(text->size()), both);

  // An interleaving of two copies of a list of distinct lines: the first copies of each line
  // stand in the list's order, and so do the second copies.
  std::map<std::wstring, int> seen;
  std::vector<std::wstring> firsts;
  std::vector<std::wstring> seconds;
  for (std::wstring& line : SplitAtCrLf(*text)) {
    const int occurrence = ++seen[line];
    ASSERT_LE(occurrence, 2) << Escaped(line);
    (occurrence == 1 ? firsts : seconds).push_back(std::move(line));
  }
  EXPECT_EQ(firsts, kept);
  EXPECT_EQ(seconds, kept);
  ExpectButtonAndLabelAsBuilt(*varnel);
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// Input that keeps the UI thread busy the whole time does not stop a run's output: Tabs, each of
// which moves the focus and makes a box of 200,000 or 150,000 lines repaint, so that input or a
// paint always waits. Output that waited for a moment when nothing else waits would get nothing
// while the keys go on; here the run's last line arrives while they do. Keys are on their way from
// before the click to the end (TabsOnTheirWay), and the click comes as the button tells the window
// of it (TellClick), which moves no focus, so that only the keys do. So input waits from the run's
// first moment to its last on any machine, as long as the window stays active (only then do the
// keys move the focus), which is checked at the end.
TEST(EndToEnd, OutputKeepsComingWhileInputKeepsTheWindowBusy) {
  const std::vector<std::wstring> source = Numbers(200000, 11);
  const std::wstring expected = Join({source.begin() + 150000, source.end()});
  std::optional<Program> varnel =
      StartWithLists(Join(source) + L"\r\n", Join({source.begin(), source.begin() + 150000}));
  ASSERT_TRUE(varnel);
  ASSERT_TRUE(Activate(varnel->window)) << "the window did not become active";
  HWND output = varnel->Control(kOutputBox);
  TabsOnTheirWay tabs{varnel->window};
  ASSERT_TRUE(tabs.Start()) << "the focus is on none of the tab order's controls";
  ASSERT_TRUE(TellClick(*varnel));  // a click that moves no focus: the keys alone move it
  const bool whole = PollUntil(
      [&] { return TextLength(output) == static_cast<long long>(expected.size()); }, kRunPatience,
      [&] {
        tabs.Keep();
        Sleep(1);
      });
  EXPECT_TRUE(whole) << "the box holds " << TextLength(output) << " of " << expected.size()
                     << " units after " << tabs.keys << " keys";
  EXPECT_EQ(GetForegroundWindow(), varnel->window)
      << "the window lost the activation: the keys stopped moving the focus";
  EXPECT_GT(tabs.keys, TabsOnTheirWay::kOnTheirWay) << "the window took none of the keys";
  const std::optional<std::wstring> text = CopyText(output);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == expected);
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// The system's own message loops run none of the program's code between messages: a run that works
// wholly while the window's system menu is open still gets its output into the box, to its last
// line, with the menu open throughout. The run starts inside the menu's loop: the window is told of
// a click on 开始 (WM_COMMAND, as the button tells it), which a click through the mouse could not
// do while the menu holds the mouse.
TEST(EndToEnd, OutputKeepsComingWhileTheSystemMenuIsOpen) {
  const std::wstring source = Join(Numbers(100000, 13));
  std::optional<Program> varnel = StartWithLists(source);
  ASSERT_TRUE(varnel);
  HWND output = varnel->Control(kOutputBox);
  PostMessageW(varnel->window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  HWND menu = FindWindowOf(*varnel, L"#32768");
  ASSERT_NE(menu, nullptr) << "the system menu did not open";
  ASSERT_TRUE(TellClick(*varnel)) << "the window did not take the click";
  EXPECT_TRUE(PollUntil([&] { return TextLength(output) == static_cast<long long>(source.size()); },
                        kRunPatience))
      << "the box holds " << TextLength(output) << " of " << source.size() << " units";
  EXPECT_TRUE(IsWindowVisible(menu)) << "the menu closed before the run's output was in";
  PostMessageW(varnel->window, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(CloseAndWait(*varnel), 0u);
}

// A box that takes less than it is given (here a length limit that another program set on it) is
// a fault, never a cut output passed off as complete: the error box with the allocation fault,
// and the exit code -1 once it is closed.
TEST(EndToEnd, OutputTheBoxRefusesIsTheAllocationFault) {
  std::optional<Program> varnel = StartVarnel();
  ASSERT_TRUE(varnel);
  ASSERT_TRUE(SetText(varnel->Control(kSourceBox), Join(Numbers(100, 17))));
  SendMessageW(varnel->Control(kOutputBox), EM_LIMITTEXT, 50, 0);
  ASSERT_TRUE(Click(varnel->Control(kStartButton)));
  HWND box = FindErrorBox(*varnel);
  ASSERT_NE(box, nullptr) << "no error box appeared; the output box holds "
                          << TextLength(varnel->Control(kOutputBox)) << " units";
  EXPECT_EQ(GetText(box), L"错误");
  const std::optional<std::wstring> text = ReadAndPressOk(box);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind(L"运行时出错!\r\n\r\n错误信息：分配 ", 0), 0u) << Escaped(*text);
  EXPECT_TRUE(text->ends_with(L" 字节内存失败!\r\n")) << Escaped(*text);
  EXPECT_EQ(WaitForExit(*varnel), static_cast<DWORD>(-1));
}

struct CloseCase {
  const char* what;
  int runs;
  bool onceOutputBegins;  // closed once output has begun to arrive, or right after the clicks
};

// Closing the window while runs work ends the process with exit code 0 and shows no error box:
// right after four clicks, while the runs read and cut their lists, and once the output of four,
// or of twelve, has begun to arrive. Each run has more output (1.98 million UTF-16 units) than may
// wait for the box (OutputQueue::kMostWaitingUnits, about a million), so no worker can have ended
// when the window is closed, however fast the machine: it waits for room until the box holds all
// but a million units of its output, far more than the first steps bring. How long the end takes is
// the benchmark's (close_seconds); that the close meets runs held inside their reads or waiting for
// room, and that each of them then ends quietly, is shown inside the program (job.editbox).
TEST(EndToEnd, ClosingWhileRunsWorkEndsWithZeroAndNoErrorBox) {
  // Lines of Chinese characters: three bytes of output for each unit the box holds, so that the
  // paste, whose cost grows with the units, stays short.
  const std::wstring line(20, L'用');
  std::wstring source;
  for (int i = 0; i < 90000; ++i) source.append(line).append(L"\r\n");
  const CloseCase cases[] = {
      {"four runs, right after the clicks", 4, false},
      {"four runs, once their output has begun", 4, true},
      {"twelve runs, once their output has begun", 12, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Program> varnel = StartWithLists(source);
    ASSERT_TRUE(varnel);
    const int threads = ThreadCount(*varnel);
    for (int run = 0; run < c.runs; ++run) ASSERT_TRUE(Click(varnel->Control(kStartButton)));
    if (c.onceOutputBegins) {
      HWND output = varnel->Control(kOutputBox);
      ASSERT_TRUE(PollUntil([&] { return TextLength(output) > 0; }, kRunPatience));
    }
    ASSERT_GE(ThreadCount(*varnel), threads + c.runs) << "a run's worker had ended";

    PostMessageW(varnel->window, WM_CLOSE, 0, 0);
    int boxes = 0;
    ASSERT_TRUE(PollUntil([&] {
      boxes = ErrorBoxCount(*varnel);
      return boxes > 0 || WaitForExit(*varnel, milliseconds(0)).has_value();
    })) << "the process neither ended nor showed an error box";
    EXPECT_EQ(boxes, 0) << "an error box appeared";
    EXPECT_EQ(WaitForExit(*varnel, milliseconds(0)), 0u);
  }
}

}  // namespace
}  // namespace varnel::test
