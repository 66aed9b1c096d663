#pragma once
// For tests of the real window: a private X server (Xvfb) on a free display number and the X
// tools that look at and type into a window on it (the player runs on it through
// support/program_run.h).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace retrace::test_support {

inline bool program_on_path(const std::string& name) {
  return run_shell("command -v " + name, ".").status == 0;
}

class VirtualDisplay {
 public:
  // Starts Xvfb and waits until it takes connections; false when it could not start.
  // `without_shared_memory`: the server cannot share a client's memory, as a display on another
  // machine cannot. `depth`: the screen's bits a pixel (16, 24, 30).
  bool start(bool without_shared_memory = false, int depth = 24) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Gone with the test, however it ends: a server left behind would keep its run waiting.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = "1280x1024x" + std::to_string(depth);
      // Without -noreset the server resets whenever its last client leaves (each xdotool call),
      // and a player connecting in that moment finds no display.
      std::vector<const char*> arguments = {"Xvfb",      "-displayfd", fd.c_str(),
                                            "-screen",   "0",          screen.c_str(),
                                            "-nolisten", "tcp",        "-noreset"};
      if (without_shared_memory) arguments.insert(arguments.end(), {"-extension", "MIT-SHM"});
      arguments.push_back(nullptr);
      ::execvp("Xvfb", const_cast<char* const*>(arguments.data()));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    return true;
  }
  ~VirtualDisplay() { stop(SIGTERM); }
  // Ends the server with `signal` (SIGKILL: at once, without a word to its clients).
  void stop(int signal) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& name() const { return name_; }
  // Runs a tool (its arguments split as a shell splits words) on this server, stopped if it has
  // not ended within 20 s, so that a tool waiting on the server fails its test instead of
  // holding the whole run.
  CommandRun on_display(const std::string& command) const {
    PlayerLaunch tool;
    tool.program = "timeout";
    tool.arguments = {"20"};
    const auto words = split_words(command);
    if (words) tool.arguments.insert(tool.arguments.end(), words->begin(), words->end());
    tool.display = name_;
    return run_program(tool);
  }

  // The window named `title` of the process `pid` (any process's when 0), waiting for it to
  // appear; 0 when it does not within `seconds`. A window found by its name alone may be the one
  // of a player that has just ended: the server takes a moment to remove it after the process.
  unsigned long find_window(const std::string& title, double seconds, pid_t pid = 0) const {
    const std::string owner = pid > 0 ? " --all --pid " + std::to_string(pid) : "";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      const std::string found =
          on_display("xdotool search --onlyvisible" + owner + " --name '^" + title + "$'").out;
      if (!found.empty()) return std::stoul(found);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // What the window shows now, as 0xRRGGBB pixels read straight from the server (no grabbing tool
  // that could wait on events of its own); empty when the window is gone.
  struct Grab {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
  };
  Grab grab_window(unsigned long window) const {
    Grab grab;
    Display* display = open_display();
    if (!display) return grab;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) && attributes.width > 0 &&
        attributes.height > 0) {
      if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
        grab.width = attributes.width;
        grab.height = attributes.height;
        grab.pixels.resize(static_cast<size_t>(grab.width) * grab.height);
        for (int y = 0; y < grab.height; ++y) {
          for (int x = 0; x < grab.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            grab.pixels[static_cast<size_t>(y) * grab.width + x] = static_cast<uint32_t>(
                channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                channel(p, image->blue_mask));
          }
        }
        XDestroyImage(image);
      }
    }
    XCloseDisplay(display);
    return grab;
  }

  // Asks the window to close, as a window manager does when its close button is pressed.
  bool close_window(unsigned long window) const {
    Display* display = open_display();
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
  }

 private:
  // A connection whose errors (a window that has gone) fail the request, not the whole test.
  Display* open_display() const {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(name_.c_str());
  }

  // The 8-bit value of the colour channel that `mask` selects in a true-colour pixel.
  static unsigned long channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    unsigned long value = pixel & mask;
    while (!(mask & 1)) {
      mask >>= 1;
      value >>= 1;
    }
    return mask >= 0xFF ? value >> (std::bit_width(mask) - 8) : value * 0xFF / mask;
  }

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace retrace::test_support
