#pragma once
// The ring that carries recorded refreshes from the show's thread to the file: the caller fills a
// free slot and hands it over, worker threads prepare the slots (scan out, convert, encode) in any
// order, and one writer thread takes them back in the order they were handed over. The ring is
// bounded, so the caller waits when the workers or the writer fall behind. The pipeline knows
// nothing of pictures or files: it moves slot numbers, and its two stages do the work.
//
// The first failure of a stage (or one reported with fail()) ends the run: the threads stop, the
// caller gets no more slots, and error() says why.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace retrace::host {

class FramePipeline {
 public:
  struct Stages {
    // Prepares a filled slot, on one of the workers (numbered from 0; without workers, 0 on the
    // caller's thread). False with `why` fails the run.
    std::function<bool(int worker, size_t slot, std::string& why)> prepare;
    // Takes a prepared slot, on the writer, in the order the slots were handed over.
    std::function<bool(size_t slot, std::string& why)> write;
  };

  // `workers` threads (0: every slot prepared and written on the caller's thread, in hand_over)
  // and a ring of `slots` (at least one).
  FramePipeline(int workers, size_t slots, Stages stages);
  // Stops at once: slots not written yet are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  int workers() const { return static_cast<int>(threads_.size()); }
  size_t slots() const { return stages_of_slots_.size(); }

  // The slot the caller fills next, once it is free; none once the run has failed.
  std::optional<size_t> next_free();
  // Passes the slot next_free() gave on.
  void hand_over(size_t slot);
  // Waits until every slot handed over is written (or the run has failed) and ends the threads.
  void finish();

  // Ends the run with `why`; only the first failure's reason is kept.
  void fail(const std::string& why);
  bool failed() const;
  std::string error() const;

 private:
  enum class SlotStage { free, filled, preparing, prepared };

  void work(int worker);
  void write();
  void stop(bool now);

  Stages stages_;
  std::vector<SlotStage> stages_of_slots_;
  std::vector<std::thread> threads_;
  std::thread writer_;
  // Counts of slots handed over, claimed by workers and written; a count's slot is the count
  // modulo the ring's size.
  uint64_t handed_ = 0, claimed_ = 0, written_ = 0;
  bool closing_ = false;  // nothing more comes: drain the ring and end
  bool abandon_ = false;  // end now
  bool failed_ = false;
  std::string error_;
  mutable std::mutex lock_;
  std::condition_variable slot_freed_, slot_filled_, slot_prepared_;
};

}  // namespace retrace::host
