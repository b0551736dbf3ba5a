// The output queue between the runs' workers and the UI thread: order and turns, news, the wake-up,
// room, and many threads at once. No window: the UI thread's part is played by the test.
#include "app/editbox/output_queue.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varnel {
namespace {

using Handed = OutputQueue::Handed;
using Took = OutputQueue::Took;

std::wstring Joined(const Take& take) {
  std::wstring text;
  for (const std::wstring& batch : take.batches) text += batch;
  return text;
}

// A take with room, as the UI thread keeps it.
struct RoomyTake : Take {
  RoomyTake() { Reserve(); }
};

struct OpenQueue : OutputQueue {
  OpenQueue() { Open(); }
};

// Runs take turns one take each, every run's batches come out in their order, and a take holds at
// least one batch.
TEST(OutputQueueTest, RunsTakeTurnsAndKeepTheirOrder) {
  OpenQueue queue;
  for (const wchar_t* batch : {L"a1\r\n", L"a2\r\n", L"a3\r\n"}) queue.HandOver(1, batch);
  for (const wchar_t* batch : {L"b1\r\n", L"b2\r\n"}) queue.HandOver(2, batch);
  RoomyTake take;
  std::vector<std::wstring> takes;
  while (queue.TryTake(8, take) == Took::kSome) {
    if (!take.batches.empty()) takes.push_back(std::to_wstring(take.run) + L":" + Joined(take));
  }
  const std::vector<std::wstring> expected = {L"1:a1\r\na2\r\n", L"2:b1\r\nb2\r\n", L"1:a3\r\n"};
  EXPECT_EQ(takes, expected);

  queue.HandOver(3, std::wstring(100, L'x'));  // more than the budget: taken whole
  ASSERT_EQ(queue.TryTake(8, take), Took::kSome);
  EXPECT_EQ(take.units, 100u);
  EXPECT_FALSE(take.full);
}

// A take holds the whole batches that fit in its budget, and one more when those fall short of it
// by more than a third and the take stays under four thirds of it: with batches larger than half
// the budget, fitting alone would make every step one batch long.
TEST(OutputQueueTest, ATakeFallsShortOfItsBudgetByAThirdAtMost) {
  struct Case {
    std::size_t budget;
    std::vector<std::size_t> batches;
    std::size_t units;
  };
  const std::vector<std::size_t> sixOfTen(6, 10);
  const Case cases[] = {
      {5, sixOfTen, 10},  {14, sixOfTen, 10}, {15, sixOfTen, 10}, {16, sixOfTen, 20},
      {24, sixOfTen, 20}, {29, sixOfTen, 20}, {30, sixOfTen, 30}, {1000, sixOfTen, 60},
      {30, {10, 50}, 10}, {30, {10, 30}, 10}, {30, {10, 25}, 35},
  };
  for (const Case& c : cases) {
    OpenQueue queue;
    std::size_t all = 0;
    for (const std::size_t units : c.batches) {
      queue.HandOver(1, std::wstring(units, L'x'));
      all += units;
    }
    RoomyTake take;
    ASSERT_EQ(queue.TryTake(c.budget, take), Took::kSome);
    EXPECT_EQ(take.units, c.units) << "budget " << c.budget << ", first batch " << c.batches[0];
    EXPECT_EQ(take.full, c.units < all) << "budget " << c.budget;
  }
}

// A run's size is told once, and its end only with or after its last batch: once the UI thread
// hears that a run ended, nothing of it is left in the queue.
TEST(OutputQueueTest, NewsOfARunComeOnceAndItsEndAfterItsLastBatch) {
  OpenQueue queue;
  queue.Plan(7, 8);
  queue.HandOver(7, L"ab\r\n");
  queue.HandOver(7, L"cd");
  queue.End(7);
  EXPECT_TRUE(queue.Waiting());
  RoomyTake take;
  ASSERT_EQ(queue.TryTake(4, take), Took::kSome);
  ASSERT_EQ(take.news.size(), 1u);
  EXPECT_EQ(take.news[0].plannedUnits, 8u);
  EXPECT_FALSE(take.news[0].ended) << "ended while a batch still waits";
  ASSERT_EQ(queue.TryTake(4, take), Took::kSome);
  EXPECT_EQ(Joined(take), L"cd");
  ASSERT_EQ(take.news.size(), 1u);
  EXPECT_FALSE(take.news[0].plannedUnits) << "the size was told twice";
  EXPECT_TRUE(take.news[0].ended);
  EXPECT_FALSE(queue.Waiting());
  EXPECT_EQ(queue.TryTake(4, take), Took::kNothing);

  queue.End(8);  // a run that kept no line
  ASSERT_EQ(queue.TryTake(4, take), Took::kSome);
  EXPECT_TRUE(take.batches.empty());
  ASSERT_EQ(take.news.size(), 1u);
  EXPECT_TRUE(take.news[0].ended);
}

// The UI thread is told once until it handles the wake message; then the next hand-over, or the
// next end, tells it again.
TEST(OutputQueueTest, TheUiThreadIsToldOnceUntilItHandlesTheWake) {
  OpenQueue queue;
  EXPECT_EQ(queue.HandOver(1, L"a"), Handed::kTellUi);
  EXPECT_EQ(queue.HandOver(2, L"b"), Handed::kQueued);
  EXPECT_EQ(queue.End(1), Handed::kQueued);
  queue.UiUntold();
  RoomyTake take;
  while (queue.TryTake(100, take) == Took::kSome) {
  }
  EXPECT_FALSE(queue.Waiting());
  EXPECT_EQ(queue.End(2), Handed::kTellUi);
  EXPECT_TRUE(queue.Waiting());
}

// A worker whose run has kMostWaitingUnits waiting waits for room, and a take makes it; a close
// wakes it to find the queue closed, and drops what waited.
TEST(OutputQueueTest, AWorkerWaitsForRoomUntilATakeOrTheClose) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "taken");
    OpenQueue queue;
    queue.HandOver(1, std::wstring(OutputQueue::kMostWaitingUnits, L'x'));
    Handed last = Handed::kQueued;
    std::thread worker([&queue, &last] { last = queue.HandOver(1, L"y"); });
    while (queue.WorkersWaitingForRoom() == 0) std::this_thread::yield();
    RoomyTake take;
    if (close) {
      queue.Close();
    } else {
      Took took = Took::kBusy;
      while (took == Took::kBusy) took = queue.TryTake(1, take);  // the worker may hold the lock
      ASSERT_EQ(took, Took::kSome);
    }
    worker.join();
    EXPECT_EQ(last, close ? Handed::kClosed : Handed::kQueued);
    EXPECT_EQ(queue.Waiting(), !close);
    EXPECT_EQ(queue.HandOver(1, L"z") == Handed::kClosed, close);
  }
}

// Four workers hand over many small batches while the UI thread takes as it can: every batch comes
// out once, each run's in its order, and takes that found the lock held just try again.
TEST(OutputQueueTest, ManyWorkersAtOnceLoseAndReorderNothing) {
  constexpr int kRuns = 4;
  constexpr int kBatches = 20000;
  OpenQueue queue;
  std::vector<std::thread> workers;
  for (int run = 1; run <= kRuns; ++run) {
    workers.emplace_back([&queue, run] {
      for (int i = 0; i < kBatches; ++i) queue.HandOver(run, std::to_wstring(i) + L"\n");
      queue.End(run);
    });
  }
  std::vector<int> next(kRuns + 1, 0);
  int ended = 0;
  RoomyTake take;
  while (ended < kRuns) {
    if (queue.TryTake(64, take) != Took::kSome) continue;
    for (const std::wstring& batch : take.batches) {
      ASSERT_EQ(batch, std::to_wstring(next[take.run]) + L"\n") << "run " << take.run;
      ++next[take.run];
    }
    for (const RunNews& news : take.news) ended += news.ended;
  }
  for (std::thread& worker : workers) worker.join();
  for (int run = 1; run <= kRuns; ++run) EXPECT_EQ(next[run], kBatches);
  EXPECT_FALSE(queue.Waiting());
}

}  // namespace
}  // namespace varnel
