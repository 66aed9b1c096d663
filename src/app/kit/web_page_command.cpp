// retrace-kit web: a show folder as one web page that plays it, opened from the file system or any
// web server. The page's player, script and sound worklet were embedded in the kit when it was
// built (from the web build's site); the show's five files go into the page beside them.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "app/kit/web_page.h"
#include "check/show_check.h"
#include "files/output_file.h"

namespace retrace::app {

namespace {

// Filled in by the option parser and read by run_web once parsing is over. An empty title means
// that --title gave none, and run_web then puts in its default.
struct WebArguments {
  std::string folder;
  std::string output;
  std::string title;
};

void report(const std::string& message) {
  kit_error("web", message);
}

// Turns each group of three bytes into four characters of six bits, padding the last group with
// '=' so that the length is a multiple of four. Empty input gives an empty string. The single byte
// 0x4D makes n = 0x4D0000, whose top sextets are 19 and 16, so the result is "TQ==".
std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The group count is rounded up, so 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters, which is
  // exactly what the loop appends.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero bits here; the two tests below then write '=' in place of
    // the digits that hold no input at all.
    const uint32_t n = uint32_t{bytes[i]} << 16 |
                       (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// A JavaScript string literal that is also safe inside an HTML script element.
std::string script_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // With no raw '<' in the literal, text such as "</script" or "<!--" cannot reach the HTML
      // parser. JavaScript reads the escape back as '<', so the value of the string stays the
      // same.
      case '<':
        out += "\\u003c";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          // The escape takes six characters and the closing zero, seven in all.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Escapes text for HTML. Going through the input once, character by character, keeps the '&' of an
// entity just written from being escaped again: "a<b" gives "a&lt;b".
std::string html_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

// Script text as the body of a script element: a "</script" inside it would end the element.
std::string script_body(std::string_view text) {
  std::string out(text);
  // The search goes on three characters further, past the "<\/" just written. Inside a JavaScript
  // string "\/" means "/", so "</b>" written as "<\/b>" keeps its value.
  for (size_t at = out.find("</"); at != std::string::npos; at = out.find("</", at + 3))
    out.replace(at, 2, "<\\/");
  return out;
}

// Finds an embedded file by its exact name. The result refers into `files`, which must outlive it;
// an unknown name gives a shared empty vector, not an error.
const std::vector<uint8_t>& page_file(const std::vector<WebPageFile>& files,
                                      const std::string& name) {
  static const std::vector<uint8_t> none;
  for (const WebPageFile& file : files) {
    if (file.name == name) return file.bytes;
  }
  return none;
}

// Copies an embedded file's bytes into a string as they are; an unknown name gives an empty
// string.
std::string page_text(const std::vector<WebPageFile>& files, const std::string& name) {
  const std::vector<uint8_t>& bytes = page_file(files, name);
  return {bytes.begin(), bytes.end()};
}

// Works in stages, each of which ends the run on failure: read and check the show, fetch the
// embedded page, build the script data, put it into the HTML, write the result. The output is
// written only at the very end, so a refusal before that leaves the output path alone.
ExitStatus run_web(const WebArguments& arguments) {
  kit::ShowFiles files;
  std::vector<kit::ShowFinding> findings;
  std::string error;
  if (!kit::read_show_folder(arguments.folder, files, findings, error)) {
    report(error);
    return ExitStatus::data_file;
  }
  // Added after the findings made while reading, so that both kinds are reported in one list and
  // weighed together below.
  for (kit::ShowFinding& finding : kit::check_show(files)) findings.push_back(std::move(finding));
  for (const kit::ShowFinding& finding : findings)
    kit_report("web", kit::describe_show_finding(finding));
  // Findings that do not count as errors have been printed by now and do not stop the page from
  // being written.
  if (kit::any_show_error(findings)) {
    report(arguments.folder + " has errors (above); mend them first");
    return ExitStatus::data_file;
  }
  // Looked for after the show, so that what is wrong with the show is said either way.
  const std::vector<WebPageFile> page = web_page_files();
  if (page.empty()) {
    report(
        "this kit was built without the web page; build the page (make web) and then the kit "
        "again");
    return ExitStatus::data_file;
  }

  const std::string title = arguments.title.empty() ? "A retrace show" : arguments.title;
  // Builds a JavaScript object as text. Base64 goes in between plain quotes because its alphabet
  // has no quote, backslash or '<'; titles and scripts need script_string. The newlines between
  // the worker's three sources keep a line comment at the end of one from swallowing the start of
  // the next.
  std::string inline_data =
      "window.retraceInline = {\n  title: " + script_string(title) + ",\n  wasm: \"" +
      base64(page_file(page, "retrace.wasm")) +
      "\",\n  worklet: " + script_string(page_text(page, "audio-worklet.js")) + ",\n  worker: " +
      script_string(page_text(page, "retrace.js") + "\n" + page_text(page, "pacing.js") + "\n" +
                    page_text(page, "player-worker.js")) +
      ",\n  show: {\n";
  // The index pairs each name with its bytes, so `files` and show_file_names must keep the same
  // order. A file without bytes becomes an empty string under its name.
  for (size_t i = 0; i < show_file_count; ++i) {
    inline_data += "    " + script_string(show_file_names[i]) + ": \"" +
                   base64(files[i].bytes.value_or(std::vector<uint8_t>{})) + "\",\n";
  }
  inline_data += "  },\n};\n";

  std::string html = page_text(page, "index.html");
  const std::string open_mark = "<!--retrace:scripts-->";
  const std::string close_mark = "<!--/retrace:scripts-->";
  const size_t open_at = html.find(open_mark);
  const size_t close_at = html.find(close_mark);
  const size_t title_at = html.find("<title>retrace</title>");
  const std::string icon_link = "href=\"favicon.png\"";
  const size_t icon_at = html.find(icon_link);
  // All four places are needed before anything is changed. The order of the marks counts as well,
  // since the length of the replacement below is worked out from close_at minus open_at.
  if (open_at == std::string::npos || close_at == std::string::npos || close_at < open_at ||
      title_at == std::string::npos || icon_at == std::string::npos) {
    report("the page embedded in this kit lacks the places for its scripts; build it again");
    return ExitStatus::data_file;
  }
  // The player's thread runs from the text in retraceInline.worker; the page's own script follows.
  const std::string scripts = "<script>\n" + inline_data + "</script>\n<script>\n" +
                              script_body(page_text(page, "player.js")) + "\n</script>\n";
  // Takes out both marks along with what stands between them. This moves everything behind
  // open_at, so title_at holds afterwards only for a title that stands ahead of the marks.
  html.replace(open_at, close_at + close_mark.size() - open_at, scripts);
  // The title is used twice, each time with the escaping of its place: html_text here,
  // script_string in the inline data.
  html.replace(title_at, std::string("<title>retrace</title>").size(),
               "<title>" + html_text(title) + "</title>");
  // The icon inside the page too, so that a browser asks the server for nothing.
  html.replace(html.find(icon_link), icon_link.size(),
               "href=\"data:image/png;base64," + base64(page_file(page, "favicon.png")) + "\"");

  if (!files::write_whole_file(
          arguments.output, {reinterpret_cast<const uint8_t*>(html.data()), html.size()}, error)) {
    report(error);
    return ExitStatus::data_file;
  }
  kit_wrote("web", arguments.output, std::to_string(html.size()) + " bytes");
  return ExitStatus::done;
}

}  // namespace

// Asks web_page_built_in and not web_page_files, as the answer alone is needed.
std::string web_page_version_line() {
  return web_page_built_in()
             ? "with the web page: retrace-kit web writes a show as one page"
             : "without the web page: retrace-kit web needs a kit built after the page (make web)";
}

void add_web_page_command(CLI::App& app, ExitStatus& status) {
  // Shared with the callback, because the options write into these fields during parsing, after
  // this function has returned. `status` is held by reference and must also live until then.
  auto arguments = std::make_shared<WebArguments>();
  CLI::App* command =
      app.add_subcommand("web", "Write a show folder as one web page that plays it");
  command->footer(
      "The page holds the player, its sound and the show's five files, so it plays when opened "
      "from the file system or from any web server, with nothing else beside it. The folder is "
      "checked first (as `check` does); a show with errors is refused.");
  command->add_option("DIR", arguments->folder, "the show folder")->required()->check(file_name());
  command->add_option("OUT", arguments->output, "the page to write (for example show.html)")
      ->required()
      ->check(file_name());
  command->add_option("--title", arguments->title, "the page's title");
  // run_web starts only when outputs_ready agrees, so its status is stored only in that case.
  command->callback([arguments, &status] {
    if (outputs_ready("web", {{arguments->output, {files::FileKind::html}}},
                      {{}, arguments->folder}, status))
      status = run_web(*arguments);
  });
}

}  // namespace retrace::app
