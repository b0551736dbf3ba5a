// Appending to the output box on the UI thread: the text goes in at the end with nothing left to
// undo, and the user's selection and view stay as the user left them.
#pragma once

#include <windows.h>

#include <string_view>

namespace varnel {

// The height of one of the box's lines, in pixels: its font's, as the box lays out its lines. 0
// when it cannot be measured.
int LineHeight(HWND box);

// Appends `units` (followed by a NUL, which is not counted) at the end of the box, whose lines are
// `lineHeight` pixels high.
// - A caret at the end with nothing selected stays at the end of the growing text, so that typed
//   keys land after the output. While the last line is in view, the box follows the end; while the
//   user has moved the view away from it (the wheel, EM_LINESCROLL: the view only, never the
//   caret), the first line in view stays, and once the last line is in view again, the box follows
//   again.
// - A selection (with its direction, however far out of view its ends lie) or a caret put
//   elsewhere is put back afterwards, with the first line in view, so that a copy takes what the
//   user selected and typed keys land where the user put them.
// Redrawing is off meanwhile: what the append changes waits for the paced repaint, while what the
// user's own typing or scrolling left to paint is painted as ever (all of the box when the append
// moved the view). Returns whether the append changed what the box shows: its last line was in
// view. A box that did not take the whole text (its memory, or a limit that something set on it)
// is the allocation fault: output is never cut in silence.
bool AppendToBox(HWND box, std::wstring_view units, int lineHeight);

}  // namespace varnel
