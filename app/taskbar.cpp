#include "app/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

#include "app/handles.h"
#include "app/program_state.h"

namespace varnel {
namespace {

// The taskbar's class and interface identifiers, as the shell's headers define them. Spelled here
// so that the program does not link the uuid library, whose objects carry thousands of other
// identifiers into the executable.
constexpr CLSID kTaskbarListClass = {
    0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
constexpr IID kTaskbarList3Interface = {
    0xea1afb91, 0x9e28, 0x4b86, {0x90, 0xe9, 0x9e, 0x9f, 0x8a, 0x5e, 0xef, 0xaf}};

// The shell's taskbar interface, made at its first use on the UI thread and kept until the window
// goes or start-up ends, whichever comes first. A failure to make it is not asked again: the
// taskbar does not appear later.
struct ShellTaskbar {
  UniqueCom<ITaskbarList3> list;
  bool tried = false;
};

ShellTaskbar& Shell() {
  static ShellTaskbar shell;  // UI thread only
  return shell;
}

ITaskbarList3* ShellList() {
  ShellTaskbar& shell = Shell();
  if (!shell.tried) {
    shell.tried = true;
    ITaskbarList3* created = nullptr;
    const auto make = Program().makeTaskbarList;
    const HRESULT made =
        make != nullptr
            ? make(&created)
            : CoCreateInstance(kTaskbarListClass, nullptr, CLSCTX_INPROC_SERVER,
                               kTaskbarList3Interface, reinterpret_cast<void**>(&created));
    if (SUCCEEDED(made) && created != nullptr) {
      shell.list.reset(created);
      if (FAILED(shell.list->HrInit())) shell.list.reset();
    }
  }
  return shell.list.get();
}

void ShowOnShell(HWND window, const RunProgress& progress) {
  ITaskbarList3* list = ShellList();
  if (list == nullptr) return;
  switch (progress.state) {
    case ProgressState::kNone:
      list->SetProgressState(window, TBPF_NOPROGRESS);
      break;
    case ProgressState::kIndeterminate:
      list->SetProgressState(window, TBPF_INDETERMINATE);
      break;
    case ProgressState::kNormal:
    case ProgressState::kError:
      // The value first: a state with a fill shown before it would show the last value.
      list->SetProgressValue(window, progress.done, progress.total);
      list->SetProgressState(window,
                             progress.state == ProgressState::kError ? TBPF_ERROR : TBPF_NORMAL);
      break;
  }
}

// The button flashes until the window comes to the foreground.
void FlashOnShell(HWND window) {
  FLASHWINFO flash{};
  flash.cbSize = sizeof(flash);
  flash.hwnd = window;
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  FlashWindowEx(&flash);
}

constexpr Taskbar kShellTaskbar{&ShowOnShell, &FlashOnShell};

}  // namespace

const Taskbar& ProgramTaskbar() {
  const Taskbar* test = Program().taskbar;
  return test != nullptr ? *test : kShellTaskbar;
}

UINT TaskbarButtonCreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void ReleaseShellTaskbar() {
  Shell() = {};
}

}  // namespace varnel
