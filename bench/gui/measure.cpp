/*
 * Measures the program from outside, as a user would. TimeRuns empties the output box, clicks
 * Start once per run, then polls the box's length until it reaches the expected count, typing Tab
 * meanwhile if asked and timing each focus move, and finally checks the text with HoldsOutput.
 * TimeFloor times one EM_REPLACESEL of the same output into a like edit box in the benchmark's own
 * window, as a comparison. PictureOf copies a window's pixels from the screen, and StartWithLists
 * launches the program and pastes both lists before any run.
 */
#include "bench/gui/measure.h"

#include <algorithm>
#include <cstdio>

namespace varnel::bench {
namespace {

namespace remote = varnel::test;

// Handles every message already queued for this thread without waiting, so the floor window is
// fully shown before the timing and fully gone after it.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the values by copy, so sorting leaves the caller's untouched; {3, 1, 2, 4} sorts to {1, 2,
// 3, 4}, and index 4 / 2 = 2 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? -1.0 : *std::max_element(values.begin(), values.end());
}

bool HoldsOutput(remote::Program& varnel, const Lists& lists, int runs) {
  const std::optional<std::wstring> text = remote::CopyText(varnel.Control(remote::kOutputBox));
  // Several runs may append at once, so their lines can alternate; only one run can be compared
  // byte for byte.
  return text && (runs == 1 ? *text == lists.output : IsInterleaving(*text, lists.kept, runs));
}

RunFigures TimeRuns(remote::Program& varnel, const Lists& lists, int runs, Typing typing,
                    Clock::duration patience) {
  RunFigures figures;
  HWND output = varnel.Control(remote::kOutputBox);
  if (!remote::SetText(output, L"")) return figures;
  // Counted in UTF-16 units: 3 runs of a 1200-unit output expect 3600.
  const long long expected = static_cast<long long>(runs * lists.output.size());

  const Clock::time_point click = Clock::now();
  // All clicks go in before the first look at the box, so the runs overlap and the clock covers
  // them all.
  for (int run = 0; run < runs; ++run) remote::Click(varnel.Control(remote::kStartButton));
  const Clock::time_point deadline = click + patience;
  Clock::time_point nextKey = click;
  long long length = 0;
  while ((length = remote::TextLength(output)) != expected) {
    // A negative length means reading the box failed; a longer one means it holds more than the
    // runs give. Either way seconds stays -1.
    if (length < 0 || length > expected) {
      std::fprintf(stderr, "output box holds %lld units, expected %lld\n", length, expected);
      return figures;
    }
    if (Clock::now() > deadline) {
      // The runs go on: they are let finish untouched, so that the next figure starts from a
      // program at rest.
      std::fprintf(stderr, "runs given up after %.0f s at %lld of %lld units\n",
                   Seconds(Clock::now() - click), length, expected);
      figures.gaveUp = true;
      if (!remote::PollUntil([&] { return remote::TextLength(output) == expected; },
                             std::chrono::minutes(30), [] { Sleep(100); })) {
        std::fprintf(stderr, "the runs given up did not finish\n");
      }
      return figures;
    }
    // kFirstSeconds types only during the first kTypingFor after the click.
    const bool typeNow = typing == Typing::kThroughout ||
                         (typing == Typing::kFirstSeconds && Clock::now() - click < kTypingFor);
    if (typeNow && Clock::now() >= nextKey) {
      // Set before the Tab is typed, so a Tab whose focus move takes over 50 ms is followed at
      // once by the next.
      nextKey = Clock::now() + kKeyEvery;
      const auto wait = remote::TypeTabAndTimeFocusMove(varnel.window, kKeyPatience);
      if (!wait) {
        std::fprintf(stderr, "a typed Tab did not move the focus\n");
        return figures;
      }
      figures.keyWaits.push_back(Milliseconds(*wait));
    }
    // Each look at the box is a message its UI thread must answer: not too often.
    Sleep(typing != Typing::kNone ? 1 : 10);
  }
  // Taken before the text is copied out, so the check does not count toward the time.
  const Clock::duration taken = Clock::now() - click;
  if (!HoldsOutput(varnel, lists, runs)) {
    std::fprintf(stderr, "the output box does not hold the expected output\n");
    return figures;
  }
  figures.seconds = Seconds(taken);
  return figures;
}

double TimeFloor(const std::wstring& output) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"VarnelBenchFloor";
  // The result is ignored: a second call in the same process finds the class already there, and
  // the window is made from it all the same.
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"floor",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 50, 50,
                                383, 302, nullptr, nullptr, instance, nullptr);
  HWND box =
      CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_MULTILINE |
                          ES_AUTOVSCROLL | ES_WANTRETURN,
                      264, 8, 104, 184, window, reinterpret_cast<HMENU>(120), instance, nullptr);
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  // A limit of zero lifts the box's default limit, so the whole output can go in.
  SendMessageW(box, EM_LIMITTEXT, 0, 0);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  PumpMessages();

  const Clock::time_point start = Clock::now();
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(output.c_str()));
  const Clock::duration taken = Clock::now() - start;

  // A box that took only part of the output gives -1 rather than a time.
  const bool whole = GetWindowTextLengthW(box) == static_cast<int>(output.size());
  PumpMessages();
  DestroyWindow(window);
  PumpMessages();
  return whole ? Seconds(taken) : -1;
}

std::vector<std::uint32_t> PictureOf(HWND window) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return {};
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // The bitmap is deselected first because GetDIBits must not read a bitmap still selected into a
  // device context.
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for rows from the top down, so pixels[0] is the top-left pixel.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::optional<remote::Program> StartWithLists(const std::wstring& program, const Lists& lists) {
  std::optional<remote::Program> varnel = remote::Start(program);
  if (!varnel) {
    std::fprintf(stderr, "the program did not start\n");
    return std::nullopt;
  }
  if (!remote::PasteText(varnel->Control(remote::kSourceBox), lists.source) ||
      (!lists.removal.empty() &&
       !remote::PasteText(varnel->Control(remote::kRemovalBox), lists.removal))) {
    std::fprintf(stderr, "pasting the lists failed\n");
    return std::nullopt;
  }
  return varnel;
}

}  // namespace varnel::bench
