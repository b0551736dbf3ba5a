// The output queue: the runs' output on its way from their workers to the UI thread, which appends
// it to 编辑框3 (app/editbox/output.h). It owns everything that the workers and the UI thread
// share about output, behind one lock that nobody else touches, and it needs no window, so it is
// tested natively too.
//
// What passes through it, for each run: batches of whole lines in UTF-16, made by the worker
// outside the lock (one allocation and one lock for each batch, never one for each line); the
// size of the run's whole output once the worker knows it; and the end of the run's output.
//
// The rules it keeps:
// - Order: a run's batches come out in the order they went in; the runs take turns, one take at a
//   time, so overlapping runs all move on and mix in the box only in whole batches.
// - Room: a worker waits, off the UI thread, while more than kMostWaitingUnits of its run wait.
// - The UI thread never waits for the lock: TryTake gives kBusy when a worker holds it, and the
//   UI thread tries again at its next turn. (A worker runs below normal priority; pre-empted while
//   it holds the lock, it may not run again for seconds on a busy machine.) Only Open and Close,
//   at the window's birth and end, take the lock whatever it costs.
// - The wake-up: a worker that hands something over while the UI thread has not been told posts
//   it the wake message (its caller does, when HandOver or End says kTellUi); the UI thread counts
//   as told from then until it handles that message (UiUntold), and it reads Waiting() only
//   after that. So whatever a worker adds either finds the UI thread told, with the message still
//   ahead of it, or tells it anew: the UI thread never sleeps while something waits for it.
// - News: a run's size is told at the first take after it is known; its end only once the UI
//   thread has taken its last batch, so that an ended run has nothing left in the queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// A run's identity: the click's, or one made for a thread that no click started. Never reused.
using RunId = std::uint64_t;

// What the UI thread hears about a run at a take.
struct RunNews {
  RunId run = 0;
  std::optional<std::uint64_t> plannedUnits;  // the run's whole output, newly known
  bool ended = false;                         // the UI thread has taken the run's last batch
};

// One take: the whole batches of one run that fit in `budget` units, at least one; and one more
// when those would fall short of the budget by more than a third and the take stays under four
// thirds of it. With batches of more than half a step (Chinese lines in a box whose appends are
// slow), fitting alone would make every step one batch, each paying the box's cost of an append
// once more. So a take carries more than planned by less than a third, or a single batch; with
// batches of one size it never falls short by more than a third.
// A take allocates nothing under the lock: it carries at most as many batches and news as its
// vectors have room for, made by their owner beforehand (Reserve) and kept from take to take.
struct Take {
  RunId run = 0;
  std::vector<std::wstring> batches;
  std::size_t units = 0;
  bool full = false;  // more of the run waited than the budget let in
  std::vector<RunNews> news;

  // Makes the room. Throws std::bad_alloc.
  void Reserve() {
    batches.reserve(1024);
    news.reserve(64);
  }
};

class OutputQueue {
 public:
  // The most units of one run that wait before its worker waits for room: 2 MiB of UTF-16, more
  // than the longest step appends (app/editbox/output_pacing.h), so a step never waits for a
  // worker.
  static constexpr std::size_t kMostWaitingUnits = 1024 * 1024;

  enum class Handed { kClosed, kQueued, kTellUi };
  enum class Took { kBusy, kNothing, kSome };

  // Workers. HandOver adds a batch of whole lines of `run`, waiting first while the run has
  // kMostWaitingUnits or more waiting. kClosed when the queue is closed (the box is gone): the
  // batch is dropped. Throws std::bad_alloc when the queue cannot grow.
  Handed HandOver(RunId run, std::wstring&& batch);
  // The run's whole output will be `units`. No wake-up: batches or the end follow.
  void Plan(RunId run, std::uint64_t units);
  // The run has handed over its last batch.
  Handed End(RunId run);

  // UI thread. Takes the batches of the run whose turn it is, and the news, into `take`.
  Took TryTake(std::size_t budget, Take& take);
  // Whether batches or news wait for the UI thread. Reads no lock.
  bool Waiting() const { return waiting_.load(); }
  // The UI thread counts as told no more: it handles the wake message, or the message could not be
  // posted. The next hand-over tells it again.
  void UiUntold() { uiTold_.store(false); }
  void Open();
  void Close();  // drops what waits, and wakes the workers that wait for room

  // Tests: the batches of `run` that wait (this takes the lock), how often the lock has been taken,
  // and how many workers wait for room now.
  std::size_t BatchesWaiting(RunId run);
  std::uint64_t LockAcquisitions() const { return acquisitions_.load(); }
  int WorkersWaitingForRoom() const { return waitingForRoom_.load(); }

 private:
  struct RunMail {
    RunId run = 0;
    std::deque<std::wstring> batches;
    std::size_t units = 0;  // in `batches`
    std::optional<std::uint64_t> plannedUnits;
    bool planTold = false;
    bool ended = false;
    bool endTold = false;  // then the record goes
  };

  // The lock, counted: every acquisition goes through Lock or TryLock.
  std::unique_lock<std::mutex> Lock();
  std::unique_lock<std::mutex> TryLock();

  // Under the lock.
  RunMail* Find(RunId run);
  RunMail& FindOrAdd(RunId run);
  bool HasNews(const RunMail& mail) const;
  void Refresh();  // `waiting_` and drops the records that have nothing left
  Handed TellUi();

  std::mutex mutex_;
  std::condition_variable roomMade_;
  std::vector<RunMail> runs_;  // in the order of their first contact; the turn goes round them
  std::size_t nextTurn_ = 0;
  bool open_ = false;
  std::atomic<bool> waiting_{false};
  std::atomic<bool> uiTold_{false};
  std::atomic<std::uint64_t> acquisitions_{0};
  std::atomic<int> waitingForRoom_{0};
};

}  // namespace varnel
