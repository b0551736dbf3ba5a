#include "app/editbox/box_append.h"

#include <algorithm>
#include <cstdint>

#include "app/fault.h"
#include "app/handles.h"
#include "app/resize.h"

namespace varnel {
namespace {

// Whether the box shows its last line (of `lines`, each `height` pixels high): the lines of its
// formatting rectangle, from the first visible one, reach it.
bool ShowsLastLine(HWND box, LRESULT lines, int height) {
  RECT format{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  const LRESULT shown = height > 0 ? std::max(1L, (format.bottom - format.top) / height) : 1;
  return lines - 1 < SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0) + shown;
}

// The user's selection in the box, with its direction: EM_GETSEL gives its ends in order, and a
// selection made upwards (Shift+Up, a drag towards the top) has its caret at the lower end. The
// caret is seen only while the box has the focus; without it the selection counts as made
// downwards.
struct Selection {
  DWORD start = 0;
  DWORD end = 0;
  bool caretAtStart = false;

  static Selection Of(HWND box) {
    Selection selection;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.start),
                 reinterpret_cast<LPARAM>(&selection.end));
    POINT caret{};
    if (selection.start != selection.end && GetFocus() == box && GetCaretPos(&caret)) {
      const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, selection.start, 0);
      selection.caretAtStart = at != -1 && static_cast<short>(LOWORD(at)) == caret.x &&
                               static_cast<short>(HIWORD(at)) == caret.y;
    }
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

void AppendToBox(HWND box, std::wstring_view units, int lineHeight) {
  const UniqueRegion pending(CreateRectRgn(0, 0, 0, 0));
  const int pendingKind = pending ? GetUpdateRgn(box, pending.get(), FALSE) : ERROR;
  SendMessageW(box, WM_SETREDRAW, FALSE, 0);
  const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  const int end = GetWindowTextLengthW(box);
  const Selection selection = Selection::Of(box);
  const bool followsEnd = selection.start == static_cast<DWORD>(end) &&
                          selection.end == selection.start && ShowsLastLine(box, lines, lineHeight);
  LRESULT firstVisible = 0;
  if (!followsEnd) {
    firstVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  }
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(units.data()));
  const bool whole = static_cast<std::uint64_t>(GetWindowTextLengthW(box)) ==
                     static_cast<std::uint64_t>(end) + units.size();
  if (!followsEnd) {
    selection.PutBack(box);
    const LRESULT nowVisible = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    if (nowVisible != firstVisible)
      SendMessageW(box, EM_LINESCROLL, 0, static_cast<LPARAM>(firstVisible - nowVisible));
  }
  SendMessageW(box, WM_SETREDRAW, TRUE, 0);
  ValidateRect(box, nullptr);  // what the append changed waits for the paced repaint
  if (pendingKind != NULLREGION && pendingKind != ERROR) InvalidateRgn(box, pending.get(), TRUE);
  if (!whole) ReportAllocationFailure(BytesOf<wchar_t>(units.size()));
}

}  // namespace varnel
