/*
 * Moves slot numbers round a ring, each slot going from free through filled, preparing and
 * prepared back to free. One mutex guards the stages, counts and flags, and is released while a
 * stage callback runs, so slow work blocks nobody else. The counts only grow and keep written_ <=
 * claimed_ <= handed_. The caller must pair each next_free() with one hand_over() of the slot it
 * gave.
 */
#include "host/record/frame_pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

namespace retrace::host {
namespace {

// Workers and the writer leave the stop signals to the show's thread, which acts on them.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int n : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&stops, n);
    // The mask belongs to the calling thread, so the destructor must run on that same thread to
    // restore it.
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

FramePipeline::FramePipeline(int workers, size_t slots, Stages stages)
    : stages_(std::move(stages)), stages_of_slots_(std::max<size_t>(1, slots), SlotStage::free) {
  // An empty threads_ is what later tells next_free() and hand_over() to work on the caller's
  // thread.
  if (workers <= 0) return;
  const SignalsBlocked blocked;  // the threads inherit the mask
  threads_.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i)
    threads_.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), "record-worker");
      work(i);
    });
  writer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "record-writer");
    write();
  });
}

FramePipeline::~FramePipeline() {
  stop(true);
}

void FramePipeline::fail(const std::string& why) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!failed_) error_ = why;
    failed_ = true;
  }
  slot_freed_.notify_all();
  slot_filled_.notify_all();
  slot_prepared_.notify_all();
}

bool FramePipeline::failed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failed_;
}

std::string FramePipeline::error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_;
}

std::optional<size_t> FramePipeline::next_free() {
  std::unique_lock<std::mutex> guard(lock_);
  // Slot 0 serves every time here, since hand_over() finishes with it before returning.
  if (threads_.empty()) return failed_ ? std::nullopt : std::optional<size_t>(0);
  // With 4 slots and handed_ at 6 this is slot 2, which stays busy until the writer has finished
  // count 2.
  const size_t slot = handed_ % stages_of_slots_.size();
  slot_freed_.wait(guard, [&] { return failed_ || stages_of_slots_[slot] == SlotStage::free; });
  if (failed_) return std::nullopt;
  return slot;
}

void FramePipeline::hand_over(size_t slot) {
  if (threads_.empty()) {
    std::string why;
    if (!stages_.prepare(0, slot, why) || !stages_.write(slot, why)) fail(why);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    stages_of_slots_[slot] = SlotStage::filled;
    ++handed_;
  }
  // One new slot needs one worker, and only workers wait on this condition.
  slot_filled_.notify_one();
}

void FramePipeline::finish() {
  stop(false);
}

// Can run twice, as when the destructor follows finish(): abandon_ is never cleared, and threads
// already joined are skipped.
void FramePipeline::stop(bool now) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing_ = true;
    abandon_ = abandon_ || now;
  }
  slot_filled_.notify_all();
  slot_prepared_.notify_all();
  slot_freed_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  if (writer_.joinable()) writer_.join();
}

void FramePipeline::work(int worker) {
  for (;;) {
    size_t slot = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      slot_filled_.wait(guard,
                        [&] { return abandon_ || failed_ || claimed_ < handed_ || closing_; });
      // Closing alone does not end a worker while slots remain unclaimed, so finish() drains the
      // ring.
      if (abandon_ || failed_ || claimed_ == handed_) return;
      slot = claimed_ % stages_of_slots_.size();
      ++claimed_;
      stages_of_slots_[slot] = SlotStage::preparing;
    }
    std::string why;
    if (!stages_.prepare(worker, slot, why)) {
      fail(why);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      stages_of_slots_[slot] = SlotStage::prepared;
    }
    slot_prepared_.notify_all();
  }
}

void FramePipeline::write() {
  for (;;) {
    size_t slot = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // Waits for the next slot in order, not for any prepared one: if count 1 is ready before
      // count 0, the writer sleeps on until count 0 is prepared.
      slot_prepared_.wait(guard, [&] {
        return abandon_ || failed_ ||
               (written_ < handed_ &&
                stages_of_slots_[written_ % stages_of_slots_.size()] == SlotStage::prepared) ||
               (closing_ && written_ == handed_);
      });
      if (abandon_ || failed_ || written_ == handed_) return;
      slot = written_ % stages_of_slots_.size();
    }
    std::string why;
    // The slot is still marked prepared during the write, which keeps the caller from refilling
    // it.
    if (!stages_.write(slot, why)) {
      fail(why);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      stages_of_slots_[slot] = SlotStage::free;
      ++written_;
    }
    slot_freed_.notify_all();
  }
}

}  // namespace retrace::host
