// Waiting under Wine: every wait polls with a timeout, so that a test fails instead of hanging. The
// waits of remote_program.h take the same patience.
#pragma once

#include <windows.h>

#include <chrono>
#include <utility>

namespace varnel::test {

// How long a wait for something that only has to happen eventually lasts unless the caller says
// otherwise: as long as a loaded machine may need, whatever the event. How fast it happens is the
// benchmark's business, never a test's.
inline constexpr std::chrono::milliseconds kPatience{20000};

// The same for a run's whole output to reach its box, which takes longer the more there is: the
// tests' largest runs take a few seconds on a quiet machine, and ten times as long on a loaded one
// still ends well within it.
inline constexpr std::chrono::milliseconds kRunPatience{120000};

// Polls until `done()` holds, doing `meanwhile()` between polls (a short sleep, or something that
// keeps the program busy); false when `patience` ran out first. `done()` is asked at least once.
template <typename Done, typename Meanwhile>
bool PollUntil(Done&& done, std::chrono::milliseconds patience, Meanwhile&& meanwhile) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    meanwhile();
  }
  return true;
}

// The same, sleeping a few milliseconds between polls.
template <typename Done>
bool PollUntil(Done&& done, std::chrono::milliseconds patience = kPatience) {
  return PollUntil(std::forward<Done>(done), patience, [] { Sleep(5); });
}

// Runs this thread's messages until `done()` holds or the time is up; returns whether it held.
template <typename Done>
bool PumpUntil(Done&& done, std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;  // a test's window was destroyed: nothing to end
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace varnel::test
