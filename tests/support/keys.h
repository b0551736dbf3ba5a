// Key messages as the system builds them, for tests that post keys to a window of this process or
// of another one.
#pragma once

#include <windows.h>

namespace varnel::test {

// The lParam of a key's message: one press, the key's scan code, KF_ALTDOWN for a key typed with
// Alt held, and for a key going up the bits that say it was down before and is released now.
inline LPARAM KeyFlags(WORD key, bool alt = false, bool up = false) {
  UINT flags = 1 | MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16;
  if (alt) flags |= UINT{KF_ALTDOWN} << 16;
  if (up) flags |= UINT{KF_REPEAT | KF_UP} << 16;
  return static_cast<LPARAM>(flags);
}

// Posts a press of `key`, down and up, to the window, as the system posts a key typed there: the
// window's own message loop takes it.
inline void PostKeyPress(HWND window, WORD key) {
  PostMessageW(window, WM_KEYDOWN, key, KeyFlags(key));
  PostMessageW(window, WM_KEYUP, key, KeyFlags(key, false, true));
}

}  // namespace varnel::test
