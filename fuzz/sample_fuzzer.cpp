// Sound input on hostile data: as a sound file for the encoder (plain and looped), and as a
// sample file for the decoder.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "files/output_file.h"
#include "kit/sample_file.h"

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
    encode_sample(input, output, options, report, error);
  }
  SampleReport report;
  decode_sample(input, output + ".wav", 16, report, error);
  std::remove(input.c_str());
  std::remove(output.c_str());
  std::remove((output + ".wav").c_str());
  return 0;
}
