// The two operations through which a run reaches the edit boxes: reading a box's whole text and
// appending text at its end. Both are called from worker threads. A read carries its window steps
// over to the UI thread as one call and waits for it; an append only hands its text over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/program_state.h"

namespace varnel {

// A private copy of the box's whole text, as it stood at one moment of the read whatever the user
// does meanwhile, in the core's byte form (UTF-8, with a lone surrogate as the three bytes of its
// value: app/utf.h); the missing text (nullopt) for an empty box.
// Faults: "未载入欲访问窗口组件所在的窗口" once the window entries are discarded,
// "指定窗口尚未载入" while the window or the box is not loaded. Once the normal end has begun
// (ProgramState::ending), a window that is gone is no fault: the calling thread waits for the end
// of the process and reports nothing. The same holds for AppendText.
std::optional<std::string> ReadContent(WindowId window, ControlId control);

// The box's whole text as its UTF-16 units, for a caller that converts them itself (ReadContent
// converts them to UTF-8); empty for an empty box. Same faults as ReadContent.
std::wstring ReadContentUnits(WindowId window, ControlId control);

// Hands `utf8`, one or more whole pieces of output, to the output queue as one batch of UTF-16
// (app/editbox/output_queue.h): one allocation, made here, and one take of the queue's lock. The
// UI thread puts it at the end of the box with nothing left to undo, and keeps the user's
// selection and view (app/editbox/box_append.h). Returns without waiting for the UI thread,
// unless the calling thread's run already has OutputQueue::kMostWaitingUnits waiting: then it
// waits, off the UI thread, for room. Pieces from one thread arrive in their order; pieces of
// several threads mix only in whole batches. The output box 编辑框3 is the only box that takes
// appends.
// Fault: "指定窗口或窗口组件不存在或尚未载入" when the window or the box is not loaded at the
// hand-over. A box that goes later, while the output waits, is found missing by the UI thread's
// step, which reports the same fault (app/editbox/output.h).
void AppendText(WindowId window, ControlId control, std::string_view utf8);

}  // namespace varnel
