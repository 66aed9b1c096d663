#pragma once
// The kit's voice: every line a command prints starts with "retrace-kit COMMAND: "; errors and
// warnings say so next, and a command that writes a file says "wrote FILE (what it holds)".
#include <string>

namespace retrace::app {

// A line on standard error that says what it is itself ("font32.fnt: error: ...").
void kit_report(const char* command, const std::string& message);
void kit_error(const char* command, const std::string& message);    // standard error
void kit_warning(const char* command, const std::string& message);  // standard error
void kit_wrote(const char* command, const std::string& path, const std::string& details);
void kit_say(const char* command, const std::string& message);  // standard output
// A finding at a place in a file, as compilers print them: "retrace-kit text encode:
// scroll.txt:3:1: warning: ..." (standard error).
void kit_finding(const char* command, const std::string& place, bool error,
                 const std::string& message);

}  // namespace retrace::app
