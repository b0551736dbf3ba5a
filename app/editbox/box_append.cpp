#include "app/editbox/box_append.h"

#include <algorithm>
#include <cstdint>

#include "app/fault.h"
#include "app/handles.h"
#include "app/resize.h"

namespace varnel {
namespace {

// Whether the box shows its last line (of `lines`, each `height` pixels high) from `firstVisible`
// on: the lines of its formatting rectangle reach it.
bool ShowsLastLine(HWND box, LRESULT lines, LRESULT firstVisible, int height) {
  RECT format{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const LRESULT shown = height > 0 ? std::max(1L, (format.bottom - format.top) / height) : 1;
  return lines - 1 < firstVisible + shown;
}

// The first unit of the line (as the box breaks its lines) that holds `unit`.
LRESULT LineStartOf(HWND box, DWORD unit) {
  const LRESULT line = SendMessageW(box, EM_LINEFROMCHAR, unit, 0);
  return SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
}

// For a selection whose two ends lie on one line, the first at `start`: whether the caret stands at
// `start`, told by where the caret is shown, which needs the focus. On that line the caret is at
// the start's place; or, when the start begins a line that the box broke off the one above (a
// soft break), it may be shown at the end of the line above. EM_POSFROMCHAR gives its point in 16
// bits, so the caret's point is taken in 16 bits too.
bool CaretAtStartOfLine(HWND box, DWORD start, int lineHeight) {
  POINT caret{};
  if (GetFocus() != box || !GetCaretPos(&caret)) return false;
  const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, start, 0);
  if (at == -1) return false;
  const short x = static_cast<short>(LOWORD(at));
  const short y = static_cast<short>(HIWORD(at));
  const short caretX = static_cast<short>(caret.x);
  const short caretY = static_cast<short>(caret.y);
  if (caretY == y) return caretX == x;  // the end of the selection is on this line too
  return caretY == static_cast<short>(y - lineHeight);
}

// The user's selection in the box, with its direction: EM_GETSEL gives its ends in order, and a
// selection made upwards (Shift+Up, a drag towards the top) has its caret at the start. Where the
// caret is comes first from the line that holds it (EM_LINEINDEX of -1), in units, so that it is
// right however far out of view the selection lies and wherever the box broke its lines: a caret
// on a line after the start's is at the end; on the start's line (or before it, shown at the end of
// the line above) it is at the start, unless both ends lie on that line. Only then is the caret's
// point on the screen asked for (CaretAtStartOfLine); without the focus such a selection counts as
// made downwards.
struct Selection {
  DWORD start = 0;
  DWORD end = 0;
  bool caretAtStart = false;

  bool Empty() const { return start == end; }

  static Selection Of(HWND box, int lineHeight) {
    Selection selection;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.start),
                 reinterpret_cast<LPARAM>(&selection.end));
    if (selection.Empty()) return selection;
    const LRESULT caretLine = SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(-1), 0);
    if (caretLine > static_cast<LRESULT>(selection.start)) return selection;
    selection.caretAtStart =
        LineStartOf(box, selection.end) > static_cast<LRESULT>(selection.start) ||
        CaretAtStartOfLine(box, selection.start, lineHeight);
    return selection;
  }

  void PutBack(HWND box) const {
    if (caretAtStart) {
      SendMessageW(box, EM_SETSEL, end, static_cast<LPARAM>(start));
    } else {
      SendMessageW(box, EM_SETSEL, start, static_cast<LPARAM>(end));
    }
  }
};

}  // namespace

int LineHeight(HWND box) {
  HDC dc = GetDC(box);
  if (dc == nullptr) return 0;
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(dc, &metrics) != 0;
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(box, dc);
  return measured ? metrics.tmHeight : 0;
}

bool AppendToBox(HWND box, std::wstring_view units, int lineHeight) {
  const UniqueRegion pending(CreateRectRgn(0, 0, 0, 0));
  const int pendingKind = pending ? GetUpdateRgn(box, pending.get(), FALSE) : ERROR;
  SendMessageW(box, WM_SETREDRAW, FALSE, 0);
  const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  const int end = GetWindowTextLengthW(box);
  const LRESULT firstVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
  const bool endInView = ShowsLastLine(box, lines, firstVisible, lineHeight);
  const Selection selection = Selection::Of(box, lineHeight);
  // A caret at the end with nothing selected is where the replacement leaves the caret: at the
  // new end. Anything else is put back afterwards, and so is a caret at the end while the user
  // holds the mouse button down in the box: the drag that may follow keeps its anchor where the
  // user pressed, not at the end of output the user has not seen.
  const bool caretAtEnd =
      selection.Empty() && selection.start == static_cast<DWORD>(end) && GetCapture() != box;
  if (!caretAtEnd) SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(units.data()));
  const bool whole = static_cast<std::uint64_t>(GetWindowTextLengthW(box)) ==
                     static_cast<std::uint64_t>(end) + units.size();
  if (!caretAtEnd) selection.PutBack(box);
  // The replacement and the selection scroll the caret into view. Unless the box follows the end,
  // the view goes back to where the user had it.
  if (!(caretAtEnd && endInView)) {
    const LRESULT nowVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    if (nowVisible != firstVisible)
      SendMessageW(box, EM_LINESCROLL, 0, static_cast<LPARAM>(firstVisible - nowVisible));
  }
  const bool viewMoved = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0) != firstVisible;
  SendMessageW(box, WM_SETREDRAW, TRUE, 0);
  ValidateRect(box, nullptr);  // what the append changed waits for the paced repaint
  if (pendingKind != NULLREGION && pendingKind != ERROR) {
    // What the user's typing left to paint lies where it was, unless the view moved under it: then
    // all of the box is painted, so that no part of it shows lines from before the move.
    if (viewMoved) {
      InvalidateRect(box, nullptr, TRUE);
    } else {
      InvalidateRgn(box, pending.get(), TRUE);
    }
  }
  if (!whole) ReportAllocationFailure(BytesOf<wchar_t>(units.size()));
  return endInView;
}

}  // namespace varnel
