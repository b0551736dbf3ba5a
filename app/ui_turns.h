// Who gets the UI thread, and when: the one rule that the program's message loop follows between
// the user's input, the output of the runs and the output box's painting. It needs no window: the
// loop (RunTurns) is written against a world that takes messages, runs output steps and tells the
// time, so that it is checked with a made-up clock and made-up costs (ui_turns_test.cpp), and the
// program runs it with the real ones (app/startup.cpp).
//
// What each is owed:
// - Input and every other message: handled as it comes, one at a time, whenever output is not owed
//   time. With no output waiting, messages are all there is, and the loop sleeps between them.
// - Output (appending what the runs handed over, and repainting the box: app/editbox/output.h): a
//   step at a time, never split. With no message waiting, steps run back to back. While messages
//   wait too, each message's handling makes output owed two thirds of the time that the message
//   took for itself, and owed output runs before the next message. A step that runs over what was
//   owed is paid back to the messages the same way. So under saturating input output still gets
//   about two fifths of the thread, and a stream of output leaves input three fifths.
// - Output that a message's own nested loop already served (a menu, a drag or a message box runs
//   the output timer's steps: app/editbox/output.h) is not owed again: it is taken off the debt.
// - Painting the box is one of output's steps, paced by app/editbox/output_pacing.h: at most every
//   25 times its cost while output is still to come, at once when the last lines are in.
// - Steps are short while the user works in the window (a key or click within kInUseFor), so
//   that a key waits at most about one short step. But where the window's own repaints are slow
//   (under Wine, a box of a million lines takes most of a second to repaint each time the focus
//   enters or leaves it), output owed two thirds of such a repaint would get only one short step
//   of it, a small part of its share. So what output may be owed, and an owed step may last, is
//   two thirds of the longest repaint of the last kInUseFor, when that is more than a step.
//   A key that comes during such a repaint waits for its end and then at most two thirds of it;
//   output keeps its two fifths. Steps that nobody owes, which run while no message waits, stay
//   short, so that keys typed once the repaint and what it owed are over wait one short step.
//
// Its invariants, each checked in ui_turns_test.cpp:
// - The loop never spins: a step that made no progress (nothing could be appended yet, the lock
//   was held, the repaint waits for its time) gives up what output was owed and makes the loop
//   wait for a message, at most kRetry.
// - The loop never sleeps while work waits: it waits without a time limit only when no output
//   waits, and every hand-over of output posts a message (app/editbox/output_queue.h).
// - Owed time never exceeds one step either way: after a menu held open for a minute, neither the
//   window nor the output waits for more than one step.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

namespace varnel {

using TurnClock = std::chrono::steady_clock;

// How long after the user's last key or click the window counts as in use: keys typed by hand come
// closer together than this.
inline constexpr TurnClock::duration kInUseFor = std::chrono::milliseconds(500);

// The longest wait for a message after a step that made no progress while output waits.
inline constexpr TurnClock::duration kRetry = std::chrono::milliseconds(10);

// The debt between output and messages.
struct OutputShare {
  using Duration = TurnClock::duration;

  // What every step is charged at least, whatever it took: even steps that do nothing pay the debt
  // off.
  static constexpr Duration kLeastCharge = std::chrono::milliseconds(1);

  Duration owed{};  // above zero: output goes first; below: messages do

  bool OutputOwed() const { return owed > Duration::zero(); }

  // A message took `took` in all, `servedInside` of it in output steps of a nested loop. `step`:
  // the time of one step now.
  void MessageHandled(Duration took, Duration servedInside, Duration step) {
    const Duration own = std::max(took - servedInside, Duration::zero());
    owed = WithinOneStep(owed + own * 2 / 3 - servedInside, step);
  }

  // A step of owed output took `took`.
  void StepRan(Duration took, Duration step) {
    owed = WithinOneStep(owed - std::max(took, kLeastCharge), step);
  }

  // An owed step could do nothing (the queue's lock was held, the repaint waits for its time):
  // output gives up what it was owed, and the messages go on.
  void NothingToDo() { owed = std::min(owed, Duration::zero()); }

 private:
  static Duration WithinOneStep(Duration debt, Duration step) {
    return std::clamp(debt, -step, step);
  }
};

// How long the next step is to be: short while the window is in use, and never shorter than
// `atLeast`. For the loop's accounting, `atLeast` is the most an owed step may last.
struct StepPlan {
  bool windowInUse = false;
  TurnClock::duration atLeast{};
};

// The longest repaint of the last kInUseFor, and what it lets an owed step last. Kept exactly: the
// repaints that may yet be the longest of the window, each shorter and later than the one before.
struct RecentPaints {
  struct Paint {
    TurnClock::duration took{};
    TurnClock::time_point at{};
  };
  std::array<Paint, 8> kept{};
  std::size_t count = 0;

  void Painted(TurnClock::duration took, TurnClock::time_point now) {
    std::size_t expired = 0;
    while (expired < count && now - kept[expired].at > kInUseFor) ++expired;
    std::copy(kept.begin() + expired, kept.begin() + count, kept.begin());
    count -= expired;
    while (count > 0 && kept[count - 1].took <= took) --count;  // never the longest again
    if (count == kept.size()) --count;  // full: the shortest kept gives way to the newest
    kept[count++] = {took, now};
  }
  TurnClock::duration StepAtLeast(TurnClock::time_point now) const {
    for (std::size_t i = 0; i < count; ++i)
      if (now - kept[i].at <= kInUseFor) return kept[i].took * 2 / 3;
    return TurnClock::duration::zero();
  }
};

// What the loop learns from one output step.
struct StepReport {
  TurnClock::duration took{};
  bool progressed = false;  // something was appended, painted or told
};

// What the loop learns from taking the next message.
enum class Handled { kNothing, kQuit, kMessage, kUserInput, kPaint };

// The loop. `World` gives:
//   TurnClock::time_point Now();
//   bool OutputWaits();                       // output to append, a repaint due, runs to tell
//   StepReport Step(StepPlan plan);           // one output step
//   TurnClock::duration StepTime(StepPlan plan);  // the planned time of that step
//   TurnClock::duration Served();             // all steps' time so far, from whatever loop
//   Handled HandleNextMessage();              // takes and handles one message, if one waits
//   void WaitForMessage(bool limited);        // sleeps until a message comes (at most kRetry)
// Returns when the quit message comes.
template <typename World>
void RunTurns(World& world) {
  OutputShare share;
  RecentPaints paints;
  TurnClock::time_point lastInput{};
  const auto planAt = [&](TurnClock::time_point now) {
    return StepPlan{lastInput != TurnClock::time_point{} && now - lastInput < kInUseFor,
                    paints.StepAtLeast(now)};
  };
  for (;;) {
    const bool outputWaits = world.OutputWaits();
    const TurnClock::time_point now = world.Now();
    const StepPlan plan = planAt(now);
    if (!outputWaits) share = {};
    if (outputWaits && share.OutputOwed()) {
      const StepReport step = world.Step({plan.windowInUse, std::min(share.owed, plan.atLeast)});
      share.StepRan(step.took, world.StepTime(plan));
      if (!step.progressed) {
        share.NothingToDo();
        world.WaitForMessage(true);
      }
      continue;
    }
    const TurnClock::duration servedBefore = world.Served();
    const Handled handled = world.HandleNextMessage();
    if (handled == Handled::kQuit) return;
    if (handled != Handled::kNothing) {
      const TurnClock::time_point after = world.Now();
      const TurnClock::duration servedInside = world.Served() - servedBefore;
      if (handled == Handled::kUserInput) lastInput = after;
      if (handled == Handled::kPaint) paints.Painted(after - now - servedInside, after);
      if (outputWaits)
        share.MessageHandled(after - now, servedInside, world.StepTime(planAt(after)));
      continue;
    }
    // No message waits: a step costs no message anything.
    if (!outputWaits) {
      world.WaitForMessage(false);
    } else if (!world.Step({plan.windowInUse, {}}).progressed) {
      world.WaitForMessage(true);
    }
  }
}

}  // namespace varnel
