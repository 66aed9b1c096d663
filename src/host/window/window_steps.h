#pragma once
// The window's part of a refresh when the show's thread is the window's too (the software
// presenter: window_host.h): the picture presented where it is, without going through the mailbox,
// then the display's events.
#include "platform/video/picture.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

class WindowSteps {
 public:
  virtual void show(const platform::Picture& picture, bool lamp_lit,
                    const platform::LineChanges& changes) = 0;

 protected:
  ~WindowSteps() = default;
};

}  // namespace retrace::host
