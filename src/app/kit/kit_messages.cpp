/*
 * Prints the kit's messages: reports, errors, warnings and findings go to standard error, the
 * wrote and say lines to standard output. Errors and warnings add their word and pass through
 * kit_report, which puts the program and command in front.
 */
#include "app/kit/kit_messages.h"

#include <cstdio>

namespace retrace::app {

void kit_report(const char* command, const std::string& message) {
  std::fprintf(stderr, "retrace-kit %s: %s\n", command, message.c_str());
}

void kit_error(const char* command, const std::string& message) {
  kit_report(command, "error: " + message);
}

void kit_warning(const char* command, const std::string& message) {
  kit_report(command, "warning: " + message);
}

void kit_wrote(const char* command, const std::string& path, const std::string& details) {
  std::printf("retrace-kit %s: wrote %s (%s)\n", command, path.c_str(), details.c_str());
}

void kit_finding(const char* command, const std::string& place, bool error,
                 const std::string& message) {
  // Does not go through kit_error, since the place has to stand before the word.
  std::fprintf(stderr, "retrace-kit %s: %s: %s: %s\n", command, place.c_str(),
               error ? "error" : "warning", message.c_str());
}

void kit_say(const char* command, const std::string& message) {
  std::printf("retrace-kit %s: %s\n", command, message.c_str());
}

}  // namespace retrace::app
