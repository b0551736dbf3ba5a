#include "app/editbox/output_queue.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace varnel {

std::unique_lock<std::mutex> OutputQueue::Lock() {
  std::unique_lock lock(mutex_);
  ++acquisitions_;
  return lock;
}

std::unique_lock<std::mutex> OutputQueue::TryLock() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) ++acquisitions_;
  return lock;
}

OutputQueue::RunMail* OutputQueue::Find(RunId run) {
  const auto found = std::find_if(runs_.begin(), runs_.end(),
                                  [run](const RunMail& mail) { return mail.run == run; });
  return found == runs_.end() ? nullptr : &*found;
}

OutputQueue::RunMail& OutputQueue::FindOrAdd(RunId run) {
  if (RunMail* mail = Find(run)) return *mail;
  RunMail mail;
  mail.run = run;
  runs_.push_back(std::move(mail));
  return runs_.back();
}

bool OutputQueue::HasNews(const RunMail& mail) const {
  return (mail.plannedUnits && !mail.planTold) ||
         (mail.ended && !mail.endTold && mail.batches.empty());
}

void OutputQueue::Refresh() {
  // A record with no batch and no news left is dropped; a run that hands over more later gets a
  // new one, at the end of the turn.
  const auto spent = [this](const RunMail& mail) { return mail.batches.empty() && !HasNews(mail); };
  for (std::size_t i = 0; i < runs_.size();) {
    if (spent(runs_[i])) {
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
      if (nextTurn_ > i) --nextTurn_;
    } else {
      ++i;
    }
  }
  const bool waiting = std::any_of(runs_.begin(), runs_.end(), [this](const RunMail& mail) {
    return !mail.batches.empty() || HasNews(mail);
  });
  waiting_.store(waiting);
}

OutputQueue::Handed OutputQueue::TellUi() {
  return uiTold_.exchange(true) ? Handed::kQueued : Handed::kTellUi;
}

OutputQueue::Handed OutputQueue::HandOver(RunId run, std::wstring&& batch) {
  {
    std::unique_lock lock = Lock();
    const auto roomOrClosed = [this, run] {
      const RunMail* mail = Find(run);
      return !open_ || mail == nullptr || mail->units < kMostWaitingUnits;
    };
    if (!roomOrClosed()) {
      ++waitingForRoom_;
      roomMade_.wait(lock, roomOrClosed);
      --waitingForRoom_;
    }
    if (!open_) return Handed::kClosed;
    RunMail& mail = FindOrAdd(run);
    const std::size_t units = batch.size();
    try {
      mail.batches.push_back(std::move(batch));
    } catch (...) {
      Refresh();  // a record made for this batch alone goes again
      throw;
    }
    mail.units += units;
    waiting_.store(true);
  }
  return TellUi();
}

void OutputQueue::Plan(RunId run, std::uint64_t units) {
  const std::unique_lock lock = Lock();
  if (!open_) return;
  RunMail& mail = FindOrAdd(run);
  mail.plannedUnits = units;
  mail.planTold = false;
  waiting_.store(true);
}

OutputQueue::Handed OutputQueue::End(RunId run) {
  {
    const std::unique_lock lock = Lock();
    if (!open_) return Handed::kClosed;
    FindOrAdd(run).ended = true;
    waiting_.store(true);
  }
  return TellUi();
}

OutputQueue::Took OutputQueue::TryTake(std::size_t budget, Take& take) {
  take.run = 0;
  take.batches.clear();
  take.units = 0;
  take.full = false;
  take.news.clear();
  {
    const std::unique_lock lock = TryLock();
    if (!lock.owns_lock()) return Took::kBusy;
    // The batches of the first run, from the one whose turn it is, that has any.
    for (std::size_t k = 0; k < runs_.size() && take.batches.empty(); ++k) {
      const std::size_t index = (nextTurn_ + k) % runs_.size();
      RunMail& mail = runs_[index];
      if (mail.batches.empty()) continue;
      take.run = mail.run;
      while (!mail.batches.empty() && take.batches.size() < take.batches.capacity()) {
        const std::size_t units = mail.batches.front().size();
        // Whole batches while they fit. Past the budget only when those that fit would fall short
        // of it by more than a third, and the take stays under four thirds of it. (In 64 bits:
        // three budgets of a 32-bit build's largest do not fit its size_t.)
        const std::uint64_t taken = take.units;
        const std::uint64_t withIt = taken + units;
        const std::uint64_t planned = budget;
        const bool fits = withIt <= planned;
        const bool farShort = 3 * taken < 2 * planned;
        const bool overByLessThanAThird = 3 * withIt < 4 * planned;
        if (!take.batches.empty() && !fits && !(farShort && overByLessThanAThird)) break;
        take.batches.push_back(std::move(mail.batches.front()));
        mail.batches.pop_front();
        mail.units -= units;
        take.units += units;
      }
      take.full = !mail.batches.empty();
      nextTurn_ = index + 1;  // the next run takes the turn
    }
    for (RunMail& mail : runs_) {
      if (!HasNews(mail)) continue;
      if (take.news.size() == take.news.capacity()) break;
      RunNews news;
      news.run = mail.run;
      if (mail.plannedUnits && !mail.planTold) news.plannedUnits = mail.plannedUnits;
      mail.planTold = true;
      news.ended = mail.ended && !mail.endTold && mail.batches.empty();
      mail.endTold = news.ended;
      take.news.push_back(news);
    }
    Refresh();
    if (!runs_.empty()) nextTurn_ %= runs_.size();
  }
  if (!take.batches.empty()) roomMade_.notify_all();
  return take.batches.empty() && take.news.empty() ? Took::kNothing : Took::kSome;
}

std::size_t OutputQueue::BatchesWaiting(RunId run) {
  const std::unique_lock lock = Lock();
  const RunMail* mail = Find(run);
  return mail == nullptr ? 0 : mail->batches.size();
}

void OutputQueue::Open() {
  const std::unique_lock lock = Lock();
  open_ = true;
}

void OutputQueue::Close() {
  {
    const std::unique_lock lock = Lock();
    open_ = false;
    runs_.clear();
    nextTurn_ = 0;
    waiting_.store(false);
    uiTold_.store(false);
  }
  roomMade_.notify_all();
}

}  // namespace varnel
