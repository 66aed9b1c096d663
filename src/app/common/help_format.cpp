#include "app/common/help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace retrace::app {

namespace {

constexpr size_t width_off_a_terminal = 80;
// Narrower than this, a description column would hold a word or two a line.
constexpr size_t narrowest_width = 60;

size_t help_width() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<size_t>(size.ws_col, narrowest_width);
  return width_off_a_terminal;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where a line's text continues: under the text of a table row ("  {end}     code 0, ...": the
// text after the first gap of two spaces), else two past the indent of an indented line.
size_t continuation_indent(const std::string& line, size_t width) {
  const size_t own_indent = line.find_first_not_of(' ');
  const size_t gap = line.find("  ", own_indent);
  const size_t text = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
  if (text != std::string::npos && text < width / 2) return text;
  // An indented line is a list item: its continuation goes in deeper, to tell it from the next.
  return own_indent > 0 ? own_indent + 2 : 0;
}

// One line of text broken at spaces into lines of at most `width` characters (a longer word
// stands alone). A line that fits is kept as it is laid out (its columns of spaces too).
std::vector<std::string> wrapped(const std::string& line, size_t width) {
  const size_t own_indent = line.find_first_not_of(' ');
  if (own_indent == std::string::npos) return {""};
  const std::string lead(continuation_indent(line, width), ' ');
  std::vector<std::string> out;
  std::string rest = line;
  while (rest.size() > width) {
    size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut < lead.size()) cut = rest.find(' ', width);
    if (cut == std::string::npos) break;
    const size_t end = rest.find_last_not_of(' ', cut);
    if (end == std::string::npos || end < lead.size()) break;
    out.push_back(rest.substr(0, end + 1));
    const size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) return out;
    rest = lead + rest.substr(next);
  }
  out.push_back(rest);
  return out;
}

std::string wrapped_text(const std::string& text, size_t width) {
  std::string out;
  for (const std::string& line : lines_of(text))
    for (const std::string& piece : wrapped(line, width)) out += piece + "\n";
  return out;
}

class HelpLayout : public CLI::Formatter {
 public:
  explicit HelpLayout(size_t width) : width_(width) {}

  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return item("  " + make_option_name(option, is_positional) +
                    (is_positional ? "" : make_option_opts(option)),
                make_option_desc(option));
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0) return {};
    std::string text = " " + option->get_type_name();
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    return text;
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    if (!option->get_default_str().empty()) text += " (default: " + option->get_default_str() + ")";
    return text;
  }

  std::string make_subcommand(const CLI::App* command) const override {
    return item("  " + command->get_display_name(), command->get_description());
  }

  // An option group: its description as a heading, then its options.
  std::string make_expanded(const CLI::App* command) const override {
    if (!command->get_name().empty()) return CLI::Formatter::make_expanded(command);
    std::string out = "\n" + command->get_description() + ":\n";
    for (const CLI::Option* option : command->get_options())
      if (option != command->get_help_ptr()) out += make_option(option, false);
    return out;
  }

  std::string make_description(const CLI::App* command) const override {
    const std::string text = command->get_description();
    return text.empty() ? "" : wrapped_text(text, width_);
  }

  std::string make_footer(const CLI::App* command) const override {
    const std::string text = command->get_footer();
    return text.empty() ? "" : wrapped_text(text, width_);
  }

 private:
  // "  NAME   DESCRIPTION" with the description from the column on, or on the next line when the
  // name reaches it; each of its lines wrapped under the column.
  std::string item(const std::string& name, const std::string& description) const {
    const size_t column = get_column_width();
    std::string out = name;
    if (description.empty()) return out + "\n";
    bool first = true;
    for (const std::string& line : lines_of(description)) {
      for (const std::string& piece : wrapped(line, width_ - column)) {
        if (first && name.size() < column) {
          out += std::string(column - name.size(), ' ') + piece + "\n";
        } else {
          if (first) out += "\n";
          out += std::string(column, ' ') + piece + "\n";
        }
        first = false;
      }
    }
    return out;
  }

  size_t width_;
};

}  // namespace

void use_help_layout(CLI::App& app) {
  app.formatter(std::make_shared<HelpLayout>(help_width()));
}

}  // namespace retrace::app
