// Writes a program's man page from its --help, and from every subcommand's --help, so that the
// page says exactly what the program says.
//
// Usage: man_page PROGRAM NAME VERSION OUT.1
//
// The help text's layout: description lines, "Usage: ...", then sections ("Options:", ...) whose
// items are "  NAME   DESCRIPTION" with the description from column 30 (continued on lines
// indented as far), and free text (footers) shown as it is laid out.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t description_column = 30;

std::string run_help(const std::string& program, const std::vector<std::string>& path) {
  std::string command = "'" + program + "'";
  for (const std::string& word : path) command.append(" ").append(word);
  command += " --help";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  if (pclose(pipe) != 0) return {};
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

size_t indent_of(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A range ("1 to 16") and a default ("default: vga") read as one: roff breaks no line inside
// them.
std::string keep_together(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool range = text.compare(i, 4, " to ") == 0 && i > 0 &&
                       std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                       i + 4 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 4]));
    if (range) {
      out += "\\ to\\ ";
      i += 3;
    } else if (text.compare(i, 9, "default: ") == 0) {
      out += "default:\\ ";
      i += 8;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Roff treats backslashes, and dots and quotes at a line's start, as its own.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return keep_together(out);
}

// "  NAME ... DESCRIPTION" with the description at the item column (a name that fills the column
// leaves one space); the name alone when it is too long (its description follows on the next
// line).
bool split_item(const std::string& line, std::string& name, std::string& description) {
  const size_t indent = indent_of(line);
  if (indent != 2 && indent != 4) return false;
  const size_t column = description_column + indent - 2;
  if (line.size() > column && line[column - 1] == ' ' && line[column] != ' ') {
    name = trim(line.substr(0, column));
    description = line.substr(column);
    return !name.empty();
  }
  name = trim(line);
  description.clear();
  return false;
}

// "Options:", "Exit status:", "Kind, one of:": a short line of its own that ends with a colon. A
// sentence that ends with one ("... by value:") is text.
bool is_heading(const std::string& line) {
  if (indent_of(line) != 0 || line.back() != ':' || line.size() > 24) return false;
  return std::count(line.begin(), line.end(), ' ') <= 2;
}

struct Page {
  std::ostringstream roff;
  bool in_text = false;  // inside a block shown as laid out

  void text_line(const std::string& line) {
    if (!in_text) roff << ".PP\n.nf\n";
    in_text = true;
    roff << escaped(line) << "\n";
  }
  void end_text() {
    if (in_text) roff << ".fi\n";
    in_text = false;
  }
};

// One command's help: its description and usage, then its sections. Returns the subcommands it
// lists.
std::vector<std::string> add_command(Page& page, const std::string& help, bool top) {
  const std::vector<std::string> lines = lines_of(help);
  size_t at = 0;
  std::vector<std::string> description;
  std::string usage;
  for (; at < lines.size(); ++at) {
    if (lines[at].rfind("Usage: ", 0) == 0) {
      usage = lines[at].substr(7);
      ++at;
      break;
    }
    description.push_back(lines[at]);
  }
  if (top) {
    page.roff << ".SH SYNOPSIS\n.B " << escaped(usage) << "\n.SH DESCRIPTION\n";
  } else {
    page.roff << ".SH \"" << escaped(usage.substr(0, usage.find(" [OPTIONS]"))) << "\"\n"
              << ".B " << escaped(usage) << "\n";
  }
  page.roff << ".PP\n";
  for (const std::string& line : description) page.roff << escaped(line) << "\n";

  std::vector<std::string> subcommands;
  bool in_subcommands = false;
  bool in_items = false;   // in a section the help lays out as items: options, positionals, ...
  bool item_open = false;  // a .TP item whose description may continue on the next lines
  bool in_list = false;    // inside a list within an item's description
  for (; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    std::string name, item_description;
    if (trim(line).empty()) {
      page.end_text();
      item_open = false;
      continue;
    }
    if (is_heading(line)) {
      page.end_text();
      in_subcommands = line == "Subcommands:";
      // A group of options under a heading of its own is laid out as items too.
      const bool options_follow = at + 1 < lines.size() && lines[at + 1].rfind("  -", 0) == 0;
      in_items = in_subcommands || line == "Options:" || line == "Positionals:" || options_follow;
      page.roff << ".SS " << escaped(line.substr(0, line.size() - 1)) << "\n";
      item_open = false;
      continue;
    }
    if (item_open && indent_of(line) >= description_column && !page.in_text) {
      // A description's own list ("  ice: ...", two in from its column) keeps a line for each
      // entry, and so does the line after the list; deeper lines continue an entry.
      const size_t indent = indent_of(line);
      const bool entry = indent == description_column + 2;
      if (entry || (in_list && indent == description_column)) page.roff << ".br\n";
      in_list = entry || (in_list && indent > description_column + 2);
      page.roff << escaped(trim(line)) << "\n";
      continue;
    }
    in_list = false;
    const bool next_continues = at + 1 < lines.size() &&
                                indent_of(lines[at + 1]) >= description_column &&
                                !trim(lines[at + 1]).empty();
    if (indent_of(line) == 0) in_items = false;  // a footer's paragraph
    const bool item = split_item(line, name, item_description) ||
                      (!name.empty() && next_continues && indent_of(line) <= 4);
    if (item && in_items && !page.in_text) {
      page.roff << ".TP\n.B " << escaped(name) << "\n";
      if (!item_description.empty()) page.roff << escaped(item_description) << "\n";
      if (in_subcommands) subcommands.push_back(name);
      item_open = true;
      continue;
    }
    item_open = false;
    page.text_line(line);
  }
  page.end_text();
  return subcommands;
}

void add_commands(Page& page, const std::string& program, const std::vector<std::string>& path,
                  const std::vector<std::string>& names, bool& ok) {
  for (const std::string& name : names) {
    std::vector<std::string> sub = path;
    sub.push_back(name);
    const std::string help = run_help(program, sub);
    if (help.empty()) {
      ok = false;
      return;
    }
    add_commands(page, program, sub, add_command(page, help, false), ok);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: man_page PROGRAM NAME VERSION OUT.1\n");
    return 2;
  }
  const std::string program = argv[1], name = argv[2], version = argv[3];
  const std::string help = run_help(program, {});
  if (help.empty()) {
    std::fprintf(stderr, "man_page: error: %s --help failed\n", program.c_str());
    return 1;
  }
  // The first line reads "NAME: what it is".
  std::string summary = lines_of(help).front();
  if (summary.rfind(name + ": ", 0) == 0) summary = summary.substr(name.size() + 2);
  if (!summary.empty() && summary.back() == '.') summary.pop_back();

  Page page;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  page.roff << ".TH " << escaped(upper) << " 1 \"\" \"" << escaped(name + " " + version)
            << "\" \"User Commands\"\n.SH NAME\n"
            << escaped(name) << " \\- " << escaped(summary) << "\n";
  bool ok = true;
  add_commands(page, program, {}, add_command(page, help, true), ok);
  if (!ok) {
    std::fprintf(stderr, "man_page: error: a subcommand's --help of %s failed\n", program.c_str());
    return 1;
  }
  std::ofstream out(argv[4], std::ios::binary);
  out << page.roff.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "man_page: error: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
