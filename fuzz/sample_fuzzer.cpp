// Sound input on hostile data: as a sound file for the encoder (plain, looped, cut), and as a
// sample file for the decoder. Runs on small inputs: every container libsndfile knows has its
// header and a little sound within a few kilobytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/output_file.h"
#include "kit/sample_file.h"

// libvorbis keeps the header state of some damaged Ogg streams after libsndfile gives up on them
// (a few kilobytes per file, inside the system library): not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  static const std::string base = "/tmp/retrace-sample-fuzz-" + std::to_string(::getpid());
  const std::string input = base + ".in", output = base + ".out";
  std::string error;
  if (!retrace::files::write_whole_file(input, {data, size}, error)) return 0;
  for (bool loop : {false, true}) {
    SampleEncodeOptions options;
    options.loop = loop;
    options.cut = true;
    SampleReport report;
    error.clear();
    if (encode_sample(input, output, options, report, error)) {
      const size_t capacity = loop ? loop_capacity : sample_file_capacity;
      if (report.sound_samples == 0 || report.sound_samples > capacity) std::abort();
    } else if (error.empty()) {
      std::abort();  // a refusal always says why
    }
  }
  SampleReport report;
  decode_sample(input, output + ".wav", 16, report, error);
  std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove((output + ".wav").c_str());
  return 0;
}
