/*
 * Drives another process's window from this one: starting and ending the process, finding its
 * windows by owner process and class, and reading or writing its boxes by cross-process messages
 * or through the clipboard. Every message to the other process goes through Send, whose timeout
 * turns a hung program into a false result, and every wait is a PollUntil bounded by a timeout.
 * The clipboard helpers open, fill or empty, and close the clipboard in a scope of their own
 * before they message the box, because the box must open the clipboard itself to paste or copy.
 */
#include "tests/support/remote_program.h"

#include <tlhelp32.h>

#include <array>
#include <cstring>
#include <iterator>

namespace varnel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Cross-process messages wait at most this long: a hung program fails the caller, never hangs it.
constexpr UINT kMessageTimeoutMs = 60000;

// SMTO_NORMAL with a timeout: false covers both a failed message and one not answered within a
// minute, and the answer reaches `result` only on success.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kMessageTimeoutMs,
                           &answer)) {
    return false;
  }
  if (result) *result = static_cast<LRESULT>(answer);
  return true;
}

// The clipboard may be held for a moment by another window of the desktop.
bool OpenClipboardSoon() {
  // Tries again every 10 ms for up to kPatience while another window holds the clipboard.
  return PollUntil([] { return OpenClipboard(nullptr) != FALSE; }, kPatience, [] { Sleep(10); });
}

// Closes the clipboard on every return path once OpenClipboardSoon has succeeded.
struct ClipboardCloser {
  ~ClipboardCloser() { CloseClipboard(); }
};

struct WindowSearch {
  DWORD processId;
  std::wstring_view className;
  HWND found;
};

// EnumWindows callback: TRUE goes on to the next top-level window, FALSE stops at the first
// visible one of the process with the class, which stays in `found`.
BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || !IsWindowVisible(window) || ClassOf(window) != search.className)
    return TRUE;
  search.found = window;
  return FALSE;
}

// The control that Tab moves the focus to from `focus`; null when `focus` is none of the tab
// order's controls.
HWND NextInTabOrder(HWND window, HWND focus) {
  // A focus that is not a direct child of `window` is none of the tab order's controls, even when
  // its child ID matches one.
  if (focus == nullptr || GetParent(focus) != window) return nullptr;
  const int at = TabPlaceOf(focus);
  if (at < 0) return nullptr;
  // Wraps from the last place to the first: with four places, place 3 (the start button) gives (3
  // + 1) % 4 = 0, the source box.
  return GetDlgItem(window, kTabOrder[(static_cast<std::size_t>(at) + 1) % std::size(kTabOrder)]);
}

// The message box's class, its title in the program's fault report, and its text's child ID.
constexpr wchar_t kErrorBoxClass[] = L"#32770";
constexpr std::wstring_view kErrorBoxTitle = L"错误";
constexpr int kErrorBoxTextId = 0xFFFF;

struct ErrorBoxSearch {
  DWORD processId;
  int count;
};

// Unlike MatchWindow, it never stops early and does not ask whether the window is visible, so a
// box not yet shown counts too.
BOOL CALLBACK CountErrorBox(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<ErrorBoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId || ClassOf(window) != kErrorBoxClass) return TRUE;
  // For a window of another process, GetWindowTextW reads the title without a message to it.
  std::array<wchar_t, 8> title{};
  // A title longer than seven units comes back cut to seven, which still cannot equal the two-unit
  // title sought.
  const int length = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  if (std::wstring_view(title.data(), static_cast<std::size_t>(length)) == kErrorBoxTitle)
    ++search.count;
  return TRUE;
}

}  // namespace

// A moved-from or never-started Program has no handle and is left alone; a process still running
// is ended with exit code 1 and waited for, so it is gone before the caller goes on.
Program::~Program() {
  if (!process) return;
  if (WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), static_cast<DWORD>(kPatience.count()));
  }
}

int TabPlaceOf(HWND control) {
  if (control == nullptr) return -1;
  // Matches by child ID alone; NextInTabOrder checks the parent before it calls this.
  const int childId = GetDlgCtrlID(control);
  for (std::size_t at = 0; at < std::size(kTabOrder); ++at)
    if (kTabOrder[at] == childId) return static_cast<int>(at);
  return -1;
}

HWND Program::Control(int childId) const {
  return GetDlgItem(window, childId);
}

std::wstring FolderOfThisProgram() {
  std::wstring path(32768, L'\0');
  // GetModuleFileNameW gives the units it wrote, so the resize trims the buffer; on failure that
  // is 0 and the result is empty. For C:\build\tests.exe the cut at the last slash leaves
  // C:\build.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const std::size_t slash = path.find_last_of(L"\\/");
  path.resize(slash == std::wstring::npos ? 0 : slash);
  return path;
}

std::wstring ProgramBesideThis(std::wstring_view name) {
  return FolderOfThisProgram() + L"\\" + std::wstring(name);
}

std::optional<Program> StartProcess(std::wstring_view path, std::wstring_view workingDirectory,
                                    std::wstring_view arguments) {
  const std::wstring program(path);
  const std::wstring directory(workingDirectory);
  // The quoted path keeps a folder with spaces one argument; the arguments follow after one space.
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine.append(L" ").append(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
    return std::nullopt;
  }
  // Only the process handle is kept; the thread handle is closed at once so that it does not leak.
  CloseHandle(info.hThread);
  Program started;
  started.process.reset(info.hProcess);
  started.id = info.dwProcessId;
  return started;
}

std::optional<Program> Start(std::wstring_view path, milliseconds timeout) {
  std::optional<Program> program = StartProcess(path);
  if (!program) return std::nullopt;
  program->window = FindWindowOf(*program, kMainWindowClass, timeout);
  // When no window appears, the Program goes out of scope here and its destructor ends the started
  // process.
  if (program->window == nullptr) return std::nullopt;
  return program;
}

std::optional<Program> StartWithLists(std::wstring_view source, std::wstring_view removal) {
  std::optional<Program> program = Start(ProgramBesideThis());
  if (!program || !PasteText(program->Control(kSourceBox), source)) return std::nullopt;
  // An empty removal list leaves the middle box as the program started it.
  if (!removal.empty() && !PasteText(program->Control(kRemovalBox), removal)) return std::nullopt;
  return program;
}

std::optional<DWORD> WaitForExit(const Program& program, milliseconds timeout) {
  // Both WAIT_TIMEOUT and WAIT_FAILED give nullopt.
  if (WaitForSingleObject(program.process.get(), static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(program.process.get(), &code)) return std::nullopt;
  return code;
}

HWND FindWindowOf(const Program& program, std::wstring_view className, milliseconds timeout) {
  WindowSearch search{program.id, className, nullptr};
  PollUntil(
      [&] {
        // Each poll enumerates from the start again, since the window may appear between polls; a
        // process that has ended stops the wait with `found` still null.
        EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr ||
               WaitForSingleObject(program.process.get(), 0) != WAIT_TIMEOUT;  // it ended
      },
      timeout, [] { Sleep(20); });
  return search.found;
}

HWND FocusNow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // Thread 0 means the window no longer exists; GetGUIThreadInfo needs cbSize set and sends no
  // message, so it answers while the other thread is busy.
  return thread != 0 && GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

HWND FocusOf(HWND window, milliseconds timeout) {
  HWND focus = nullptr;
  PollUntil([&] { return (focus = FocusNow(window)) != nullptr; }, timeout, [] { Sleep(20); });
  return focus;
}

bool Activate(HWND window, milliseconds timeout) {
  // SetForegroundWindow is asked only when needed; the poll then also waits for the focus to land
  // inside the window, since activation moves it.
  if (GetForegroundWindow() != window) SetForegroundWindow(window);
  return PollUntil(
      [window] {
        HWND focus = FocusNow(window);
        return GetForegroundWindow() == window && focus != nullptr && IsChild(window, focus);
      },
      timeout);
}

bool SetText(HWND box, std::wstring_view text) {
  // Copied into a string because WM_SETTEXT takes a null-terminated text, which a string_view need
  // not end with; `done` is the box's own TRUE or FALSE.
  const std::wstring terminated(text);
  LRESULT done = 0;
  return Send(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str()), &done) && done;
}

bool PasteText(HWND box, std::wstring_view text) {
  // Select all first, so that the paste replaces the whole text instead of inserting at the caret.
  if (!Send(box, EM_SETSEL, 0, -1)) return false;
  {
    if (!OpenClipboardSoon()) return false;
    ClipboardCloser closer;
    EmptyClipboard();
    // One unit more for the null that CF_UNICODETEXT needs; the clipboard takes only movable
    // memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (memory == nullptr) return false;
    auto* units = static_cast<wchar_t*>(GlobalLock(memory));
    std::memcpy(units, text.data(), text.size() * sizeof(wchar_t));
    units[text.size()] = L'\0';
    GlobalUnlock(memory);
    // Once SetClipboardData succeeds the clipboard owns the memory; only on failure is it freed
    // here.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      GlobalFree(memory);
      return false;
    }
  }
  // The paste counts only when the box's length then equals the text's: five units pasted must
  // leave a length of 5.
  return Send(box, WM_PASTE, 0, 0) && TextLength(box) == static_cast<long long>(text.size());
}

std::optional<std::wstring> GetText(HWND window) {
  const long long length = TextLength(window);
  if (length < 0) return std::nullopt;
  // One unit more for the null WM_GETTEXT writes; `copied` leaves it out, so the resize drops it,
  // and a text that grew between the two messages is cut to the buffer.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied)) {
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::optional<std::wstring> CopyText(HWND box) {
  {
    if (!OpenClipboardSoon()) return std::nullopt;
    ClipboardCloser closer;
    // Emptied first, so that a copy that puts nothing there cannot leave an older text to be read
    // as the box's.
    EmptyClipboard();
  }
  // An empty box is answered at once, without a copy.
  if (TextLength(box) == 0) return std::wstring();
  if (!Send(box, EM_SETSEL, 0, -1) || !Send(box, WM_COPY, 0, 0)) return std::nullopt;
  if (!OpenClipboardSoon()) return std::nullopt;
  ClipboardCloser closer;
  HANDLE memory = GetClipboardData(CF_UNICODETEXT);
  if (memory == nullptr) return std::nullopt;
  const auto* units = static_cast<const wchar_t*>(GlobalLock(memory));
  if (units == nullptr) return std::nullopt;
  // Reads up to the first null.
  std::wstring text(units);
  GlobalUnlock(memory);
  return text;
}

long long TextLength(HWND box) {
  LRESULT length = 0;
  // -1 keeps a failed message apart from an empty box.
  return Send(box, WM_GETTEXTLENGTH, 0, 0, &length) ? static_cast<long long>(length) : -1;
}

bool Click(HWND button) {
  return Send(button, BM_CLICK, 0, 0);
}

bool TellClick(const Program& program) {
  DWORD_PTR answer = 0;
  // The button's handle goes in lParam as the button sends it; the wait is kPatience, not the
  // minute that Send uses.
  return SendMessageTimeoutW(program.window, WM_COMMAND, MAKEWPARAM(kStartButton, BN_CLICKED),
                             reinterpret_cast<LPARAM>(program.Control(kStartButton)), SMTO_NORMAL,
                             static_cast<UINT>(kPatience.count()), &answer) != 0;
}

bool TabsOnTheirWay::Start() {
  place = TabPlaceOf(FocusNow(window));
  if (place < 0) return false;
  // `keys` counts every press posted, across Start and each Keep.
  for (; keys < kOnTheirWay; ++keys) PostKeyPress(window, VK_TAB);
  return true;
}

void TabsOnTheirWay::Keep() {
  const auto places = static_cast<int>(std::size(kTabOrder));
  const int now = TabPlaceOf(FocusNow(window));
  if (now < 0) return;
  // Adding `places` keeps the difference from going negative: four places, from place 3 to place 1
  // gives (1 - 3 + 4) % 4 = 2, so two more presses go out and three stay on their way.
  for (int moved = (now - place + places) % places; moved > 0; --moved, ++keys)
    PostKeyPress(window, VK_TAB);
  place = now;
}

bool WaitForText(HWND box, std::wstring_view expected, milliseconds timeout, std::wstring* last) {
  std::optional<std::wstring> text;
  const bool seen = PollUntil(
      [&] {
        text = GetText(box);
        return text && *text == expected;
      },
      timeout, [] { Sleep(10); });
  // A last GetText that failed shows as "<no text>".
  if (!seen && last) *last = text.value_or(L"<no text>");
  return seen;
}

int ThreadCount(const Program& program) {
  // TH32CS_SNAPTHREAD takes every thread of the system, so the loop keeps only those the program's
  // process owns.
  const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (taken == INVALID_HANDLE_VALUE) return -1;
  const UniqueHandle snapshot(taken);
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == program.id) ++count;
  }
  return count;
}

bool WaitForThreadCount(const Program& program, int count, milliseconds timeout) {
  return PollUntil(
      [&] {
        const int now = ThreadCount(program);
        // A failed snapshot (-1) never counts as reaching the count.
        return now >= 0 && now <= count;
      },
      timeout, [] { Sleep(5); });
}

std::optional<Clock::duration> TypeTabAndTimeFocusMove(HWND window, milliseconds timeout) {
  // The focus is read once the window is active: the activation itself moves the focus.
  if (!Activate(window, timeout)) return std::nullopt;
  // The target is fixed before the key, so the wait is for exactly one move from where the focus
  // is now.
  const HWND next = NextInTabOrder(window, FocusNow(window));
  if (next == nullptr) return std::nullopt;
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_TAB;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  // Timed from just before SendInput, so the injection's own time counts; down and up go in one
  // call, one after the other in the input stream.
  const auto typed = Clock::now();
  if (SendInput(2, keys, sizeof(INPUT)) != 2) return std::nullopt;
  // Polled every millisecond, so that the measured time is not rounded up to a coarse poll.
  if (!PollUntil([&] { return FocusNow(window) == next; }, timeout, [] { Sleep(1); }))
    return std::nullopt;
  return Clock::now() - typed;
}

HWND FindErrorBox(const Program& program, milliseconds timeout) {
  // Any visible top-level dialog-class window of the process counts; its title is not checked
  // here.
  return FindWindowOf(program, kErrorBoxClass, timeout);
}

std::optional<std::wstring> ReadAndPressOk(HWND box) {
  std::optional<std::wstring> text = GetText(GetDlgItem(box, kErrorBoxTextId));
  // Posted, not sent, so this returns at once; OK is pressed even when the text could not be read.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  return text;
}

int ErrorBoxCount(const Program& program) {
  ErrorBoxSearch search{program.id, 0};
  EnumWindows(&CountErrorBox, reinterpret_cast<LPARAM>(&search));
  return search.count;
}

std::optional<DWORD> CloseAndWait(Program& program, milliseconds timeout) {
  // Posted, so this returns at once and WaitForExit alone bears the timeout.
  PostMessageW(program.window, WM_CLOSE, 0, 0);
  return WaitForExit(program, timeout);
}

}  // namespace varnel::test
