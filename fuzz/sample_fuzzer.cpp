// Sound input on hostile data, read from memory as the encoder reads a sound file: plain, looped
// and cut. Runs on small inputs: every container libsndfile knows has its header and a little
// sound within a few kilobytes. (Decoding a sample file parses nothing: its bytes are the samples.)
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/sample_file.h"

// libvorbis keeps the header state of some damaged Ogg streams after libsndfile gives up on them
// (a few kilobytes per file, inside the system library): not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace::kit;
  for (bool loop : {false, true}) {
    SampleEncodeOptions options;
    options.loop = loop;
    options.cut = true;
    SampleReport report;
    std::vector<uint8_t> sample_file;
    std::string error;
    if (encode_sample_bytes({data, size}, "input", options, report, sample_file, error)) {
      const size_t capacity = loop ? loop_capacity : sample_file_capacity;
      if (report.sound_samples == 0 || report.sound_samples > capacity) std::abort();
      if (sample_file.size() != report.samples || sample_file.size() > sample_file_capacity) {
        std::abort();
      }
    } else if (error.empty()) {
      std::abort();  // a refusal always says why
    }
  }
  return 0;
}
