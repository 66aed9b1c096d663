// `retrace-kit web`: a show folder as one page. Whether the page plays is the browser tests' part
// (tests/web); here, what the kit writes and refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/kit/web_page.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace retrace;

class WebPageCommand : public testing::Test {
 protected:
  void SetUp() override {
    const auto exported = kit("export-builtin show");
    ASSERT_EQ(exported.status, 0) << exported.err;
  }
  test_support::CommandRun kit(const std::string& arguments) const {
    return test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  test_support::TempFolder folder_;
};

TEST_F(WebPageCommand, WritesOnePageWithEverythingInlinedOrSaysItCannot) {
  const auto run = kit("web show 'my show.html' --title '</script><b>&'");
  if (web_page_files().empty()) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("retrace-kit web: error: this kit was built without the web page"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "my show.html"));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = test_support::read_text(folder_ / "my show.html");
  // Two inline scripts (the page's data, with the player's thread as text, and the page's own)
  // and nothing that refers to a file beside the page.
  EXPECT_EQ(count(page, "<script"), 2u);
  EXPECT_EQ(count(page, "</script"), 2u) << "a script's text would end its element early";
  EXPECT_EQ(count(page, "src=\""), 0u);
  EXPECT_NE(page.find("<title>&lt;/script&gt;&lt;b&gt;&amp;</title>"), std::string::npos);
  for (const char* name : {"font32.fnt", "text1.cod", "text2.cod", "bild.pcm", "sp.smp"})
    EXPECT_NE(page.find(std::string("\"") + name + "\": \""), std::string::npos) << name;
}

TEST_F(WebPageCommand, RefusesAShowWithErrorsAndAMissingFolder) {
  fs::remove(folder_ / "show/bild.pcm");
  const struct {
    const char* arguments;
    const char* said;
  } cases[] = {
      {"web show out.html", "bild.pcm"},
      {"web nowhere out.html", "nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto run = kit(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "out.html"));
  }
}

}  // namespace
