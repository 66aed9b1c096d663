#include "host/window/window_mailbox.h"

#include <utility>

namespace retrace::host {

void WindowMailbox::post_picture(platform::Picture& picture, bool lamp_lit,
                                 platform::LineChanges* changes) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (has_picture_) ++dropped_;
    was_empty = !has_picture_;
    std::swap(pending_, picture);
    if (changes) {
      std::swap(pending_changes_, *changes);
    } else {
      pending_changes_.source = 0;
    }
    has_picture_ = true;
    lamp_lit_ = lamp_lit_ || lamp_lit;
  }
  // A picture already waiting has woken the window once; it takes this one with it.
  if (was_empty) picture_or_end_.notify_one();
}

std::vector<WindowKey> WindowMailbox::take_keys() {
  std::lock_guard lock(mutex_);
  return std::exchange(keys_, {});
}

std::optional<ExitStatus> WindowMailbox::sleep_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  stop_changed_.wait_until(lock, deadline, [this] { return stop_.has_value(); });
  return stop_;
}

std::optional<ExitStatus> WindowMailbox::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void WindowMailbox::show_finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  picture_or_end_.notify_one();
}

bool WindowMailbox::wait_for_picture(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return picture_or_end_.wait_until(lock, deadline, [this] { return has_picture_ || finished_; });
}

bool WindowMailbox::take_picture(platform::Picture& picture, bool& lamp_lit,
                                 platform::LineChanges* changes) {
  std::lock_guard lock(mutex_);
  if (!has_picture_) return false;
  std::swap(pending_, picture);
  if (changes) std::swap(pending_changes_, *changes);
  has_picture_ = false;
  lamp_lit = std::exchange(lamp_lit_, false);
  return true;
}

void WindowMailbox::queue_key(WindowKey key) {
  std::lock_guard lock(mutex_);
  keys_.push_back(key);
}

void WindowMailbox::request_stop(ExitStatus status) {
  {
    std::lock_guard lock(mutex_);
    if (!stop_) stop_ = status;
  }
  stop_changed_.notify_all();
}

bool WindowMailbox::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

uint64_t WindowMailbox::dropped_pictures() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace retrace::host
