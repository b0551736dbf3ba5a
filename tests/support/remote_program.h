// Driving a built program from another process, as a user would: start it, find its windows and
// boxes, put text in, click, read text out, close it, read its exit code. Used by the window and
// end-to-end tests, by the README's sample run and by the GUI benchmark. Every wait has a timeout,
// kPatience (wait.h) unless the caller gives one.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/form.h"
#include "app/handles.h"
#include "tests/support/keys.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel::test {

using std::chrono::milliseconds;

// The class of the program's main window and the child IDs of its controls, as its form gives them.
using varnel::kMainWindowClass;
inline constexpr int kSourceBox = ChildIdOf(编辑框1);
inline constexpr int kRemovalBox = ChildIdOf(编辑框2);
inline constexpr int kOutputBox = ChildIdOf(编辑框3);
inline constexpr int kLabel = ChildIdOf(标签1);
inline constexpr int kStartButton = ChildIdOf(按钮1);

// The form's tab order, by child ID: Tab goes from each to the next, and from the last to the
// first.
inline constexpr int kTabOrder[] = {kSourceBox, kRemovalBox, kOutputBox, kStartButton};

// Where `control`, a control of the program's main window, stands in the tab order; -1 when it is
// none of its controls.
int TabPlaceOf(HWND control);

// A started process, and its main window once found. Ending the object ends a process still
// running.
struct Program {
  UniqueHandle process;
  DWORD id = 0;
  HWND window = nullptr;

  Program() = default;
  Program(Program&&) noexcept = default;
  Program& operator=(Program&&) = delete;
  ~Program();

  HWND Control(int childId) const;
};

// The folder of the running executable, without a closing backslash.
std::wstring FolderOfThisProgram();

// A program in the folder of the running executable (every program of the build lands there).
std::wstring ProgramBesideThis(std::wstring_view name = L"varnel.exe");

// Starts `path` with `arguments` after its quoted path on the command line and the given working
// directory (this process's own when empty), and waits for nothing. nullopt when the system
// refuses, with GetLastError() telling why.
std::optional<Program> StartProcess(std::wstring_view path, std::wstring_view workingDirectory = {},
                                    std::wstring_view arguments = {});

// Starts the program and waits for its visible main window. nullopt when either fails.
std::optional<Program> Start(std::wstring_view path, milliseconds timeout = kPatience);

// The varnel.exe beside this program, started, with `source` pasted into its left box and
// `removal`, unless empty, into its middle one. nullopt when any of it fails.
std::optional<Program> StartWithLists(std::wstring_view source, std::wstring_view removal = {});

// The process's exit code once it has ended, waiting at most `timeout`; nullopt while it runs.
std::optional<DWORD> WaitForExit(const Program& program, milliseconds timeout = kPatience);

// The visible top-level window of the program's process with the given class, waiting for it to
// appear (looking at least once); nullptr when none appeared in time or the process ended.
HWND FindWindowOf(const Program& program, std::wstring_view className,
                  milliseconds timeout = kPatience);

// The control that has the focus in the thread of `window` now, read without a message to that
// thread; null when none has it.
HWND FocusNow(HWND window);

// The control that has the focus in the thread of `window`, waiting until there is one.
HWND FocusOf(HWND window, milliseconds timeout = kPatience);

// Brings the program's main window to the foreground and waits until it is there and one of its
// controls has the focus. False when that did not happen within `timeout`.
bool Activate(HWND window, milliseconds timeout = kPatience);

// Replaces the box's text by one cross-process WM_SETTEXT (small texts only: the system drops the
// message above about a million UTF-16 units).
bool SetText(HWND box, std::wstring_view text);

// Replaces the box's text as a user's paste does: select all, clipboard, WM_PASTE. Any size.
bool PasteText(HWND box, std::wstring_view text);

// The window's text by one cross-process WM_GETTEXT (small texts only); nullopt when the message
// fails.
std::optional<std::wstring> GetText(HWND window);

// The box's text through the clipboard (select all, WM_COPY), as a user's copy does. Any size.
std::optional<std::wstring> CopyText(HWND box);

// The box's length in UTF-16 units, or -1 when the message fails.
long long TextLength(HWND box);

// Clicks the button (BM_CLICK), as the mouse would.
bool Click(HWND button);

// Tells the window of a click on 开始 as the button does (WM_COMMAND, BN_CLICKED): without the
// mouse, so that it works inside a menu's loop too, and without moving the focus to the button as
// BM_CLICK does, so that keys on their way alone move it. False when the window did not take it.
bool TellClick(const Program& program);

// Keeps input waiting in the window: kOnTheirWay Tab presses are posted at first (Start), and each
// time the focus has moved n places in the tab order (Keep, called as often as the caller polls),
// n more, so that some are always on their way. kOnTheirWay is fewer than the tab order's places,
// so no move goes unseen however many keys the window takes between two looks. The keys move the
// focus only while the window is active: the caller activates it first and checks it after.
struct TabsOnTheirWay {
  static constexpr int kOnTheirWay = 3;
  HWND window;
  int place = -1;
  int keys = 0;

  // False when the focus is on none of the tab order's controls.
  bool Start();
  void Keep();
};

// Polls the box until its text equals `expected` (small texts); the last text seen otherwise.
bool WaitForText(HWND box, std::wstring_view expected, milliseconds timeout = kPatience,
                 std::wstring* last = nullptr);

// The number of threads the program runs: the UI thread, the system's own, and one per run going
// on. A run leaves no other trace of its end.
int ThreadCount(const Program& program);

// Waits until the program runs at most `count` threads.
bool WaitForThreadCount(const Program& program, int count, milliseconds timeout);

// Activates the window (Activate), then types Tab through the system's input queue as the keyboard
// does and waits until the focus moves to the next control of the tab order: how long that took
// from the key, or nullopt when the window could not be activated or the focus did not get there
// within `timeout`.
std::optional<std::chrono::steady_clock::duration> TypeTabAndTimeFocusMove(HWND window,
                                                                           milliseconds timeout);

// The program's error box once it is up, waiting for it; nullptr when none appeared in time or the
// process ended.
HWND FindErrorBox(const Program& program, milliseconds timeout = kPatience);

// The text of the error box, and then OK pressed on it: nullopt when the text could not be read.
std::optional<std::wstring> ReadAndPressOk(HWND box);

// The error boxes of the program: its top-level windows of the message box's class and title,
// shown yet or not, so that a box on its way up counts too.
int ErrorBoxCount(const Program& program);

// Closes the window (WM_CLOSE) and waits for the process to end: its exit code, or nullopt when
// it did not end in time.
std::optional<DWORD> CloseAndWait(Program& program, milliseconds timeout = kPatience);

}  // namespace varnel::test
