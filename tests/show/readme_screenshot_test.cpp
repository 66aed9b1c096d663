// The README shows the built-in show as the headless recorder draws it: the committed picture is
// the one the build takes, so it cannot fall behind the show.
#include <gtest/gtest.h>

#include <string>

#include "files/png_io.h"

namespace retrace {
namespace {

TEST(ReadmeScreenshot, IsTheBuiltInShowAsTheRecorderDrawsIt) {
  platform::Picture committed, built;
  std::string error;
  ASSERT_TRUE(files::read_png(std::string(RETRACE_SOURCE_DIR) + "/docs/show.png", committed, error))
      << error;
  ASSERT_TRUE(files::read_png(std::string(RETRACE_BUILD_DIR) + "/docs/show.png", built, error))
      << error;
  EXPECT_EQ(committed.width, built.width);
  EXPECT_EQ(committed.height, built.height);
  EXPECT_TRUE(committed.pixels == built.pixels)
      << "the show has changed: copy " RETRACE_BUILD_DIR "/docs/show.png to docs/show.png";
}

}  // namespace
}  // namespace retrace
