/*
 * Turns a CLI11 parse failure into two lines on standard error and an exit status. The deepest
 * command that was parsed is found first, as its name heads the message and its options are the
 * ones searched. Explanations are then tried in order: a word that could not be placed, a command
 * not given, and last the kind of exception, with CLI11's own text as the fallback. CLI11 keeps
 * option groups as subcommands with an empty name, so the code tells them from real commands
 * throughout.
 */
#include "app/common/usage_error.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace retrace::app {

namespace {

// The deepest command the words chose, and its name ("retrace-kit picture").
const CLI::App& chosen_command(const CLI::App& app, std::string& name) {
  name = app.get_name();
  const CLI::App* at = &app;
  // Each pass goes down one level and then starts again on the new command's own list. Unnamed
  // groups are passed over, so they add no blank word to the name.
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : at->get_subcommands()) {
      if (sub->parsed() && !sub->get_name().empty()) {
        name.append(" ").append(sub->get_name());
        at = sub;
        deeper = true;
        break;
      }
    }
  }
  return *at;
}

bool is_option_group(const CLI::App* command) {
  return command->get_name().empty();
}

// The command's options, those of its option groups included.
std::vector<const CLI::Option*> options_of(const CLI::App& command) {
  // A command's own list leaves out what its groups hold, so without the loop below a grouped
  // option would be neither suggested nor recognised in an error text.
  std::vector<const CLI::Option*> options = command.get_options();
  for (const CLI::App* group : command.get_subcommands(is_option_group)) {
    const std::vector<const CLI::Option*> inner = group->get_options();
    options.insert(options.end(), inner.begin(), inner.end());
  }
  return options;
}

// Edits (insert, delete, replace, swap two neighbours) that turn `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. The first
  // column is all deletions and the first row all insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit instead of two replacements: "scrlol" is 1 away from
      // "scroll".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The one of `names` a slip of the keys away from `word`, if any is near enough to be meant.
std::optional<std::string> nearest(const std::string& word, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  size_t best_distance = 0;
  for (const std::string& name : names) {
    const size_t distance = edit_distance(word, name);
    // Strictly less, so on a tie the earlier name stays.
    if (!best || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  // One edit is allowed for every four characters, but at least 1 and at most 3. "--scrol" has 7
  // characters, so 7 / 4 = 1 edit is allowed, which just reaches "--scroll".
  const size_t allowed = std::min<size_t>(3, std::max<size_t>(1, word.size() / 4));
  if (best && best_distance <= allowed) return best;
  return std::nullopt;
}

std::string listed(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) list.append(list.empty() ? "" : ", ").append(word);
  return list;
}

std::string or_listed(const std::vector<std::string>& words) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i)
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return list;
}

std::vector<std::string> command_names(const CLI::App& command) {
  std::vector<std::string> names;
  // With a filter CLI11 goes through every declared subcommand; without one it returns only those
  // parsed. The tests for "no command chosen yet" rely on that difference.
  for (const CLI::App* sub :
       command.get_subcommands([](const CLI::App* c) { return !is_option_group(c); }))
    names.push_back(sub->get_name());
  return names;
}

std::string unknown_option(const CLI::App& command, std::string word) {
  // Cuts "--scrol=3" down to "--scrol", so that the value does not count as edits. Without an
  // equals sign the whole word stays.
  word = word.substr(0, word.find('='));
  std::vector<std::string> names;
  for (const CLI::Option* option : options_of(command)) {
    // CLI11 stores names without their dashes; they go back on to compare with the word as typed.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  std::string message = "unknown option " + word;
  if (const auto meant = nearest(word, names)) message += "; did you mean " + *meant + "?";
  return message;
}

std::string stray_argument(const CLI::App& command, const std::string& word) {
  std::vector<std::string> positionals;
  for (const CLI::Option* option : command.get_options())
    if (option->get_positional()) positionals.push_back(option->get_name());
  std::string who = command.get_name();
  // Puts the parent commands in front but stops short of the root, whose name usage_error already
  // prints at the start of the line.
  for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent())
    if (parent->get_parent()) who = parent->get_name() + " " + who;
  if (positionals.empty())
    return "unexpected argument '" + word + "': " + who + " takes options only";
  std::string taken;
  for (const std::string& name : positionals) taken.append(taken.empty() ? "" : " ").append(name);
  return "unexpected argument '" + word + "': " + who + " takes " + taken + " and options";
}

std::string not_a_command(const CLI::App& command, const std::string& word) {
  const std::vector<std::string> names = command_names(command);
  const auto meant = nearest(word, names);
  return "'" + word + "' is not a command; " +
         (meant ? "did you mean " + *meant + "? The" : "the") + " commands are: " + listed(names);
}

// The first word the command could not place: an unknown option is the likeliest cause of any
// other complaint (a misspelt --scrol leaves "choose --scroll or --wave" behind).
std::optional<std::string> leftover_word(const CLI::App& command) {
  const std::vector<std::string> left = command.remaining();
  // All the words are searched for a dash before any plain one is reported, since a stray value
  // may only be there because its option was misspelt. A lone "-" counts as a plain argument.
  for (const std::string& word : left)
    if (word.size() > 1 && word[0] == '-') return unknown_option(command, word);
  if (!left.empty()) {
    // The command has subcommands and none was parsed, so the first word was most likely meant as
    // one.
    if (!command_names(command).empty() && command.get_subcommands().empty())
      return not_a_command(command, left.front());
    return stray_argument(command, left.front());
  }
  return std::nullopt;
}

const CLI::Option* option_named(const CLI::App& command, const std::string& text) {
  for (const CLI::Option* option : options_of(command)) {
    const std::string name = option->get_name();
    // The colon or space must follow the name directly, or "--scroll" would also match a text
    // about a longer name such as "--scroll-x".
    if (text.rfind(name + ":", 0) == 0 || text.rfind(name + " ", 0) == 0) return option;
  }
  return nullptr;
}

// What is wrong with what was given, in our words; empty where we have none of our own.
std::string explained(const CLI::App& command, const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ValidationError*>(&error)) {
    // "NAME: must be ..." from option_checks.h: the name, then what it must be.
    if (const CLI::Option* option = option_named(command, what)) {
      const std::string name = option->get_name();
      // Skips the separator and the spaces after it: "--frame: must be 1 to 16" becomes "--frame
      // must be 1 to 16".
      return name + " " + what.substr(what.find_first_not_of(' ', name.size() + 1));
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // The type name is what the help shows, so an option set up by choose_from lists its choices
    // here.
    if (const CLI::Option* option = option_named(command, what))
      return option->get_name() + " needs a value: " + option->get_type_name();
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    // The option the library names first ("OUT.cod is required"), else a group's choice.
    const CLI::Option* named = option_named(command, what);
    // The text alone is not enough: the option must be required and absent, otherwise the groups
    // below are looked at.
    if (named && named->get_required() && named->count() == 0) {
      return named->get_positional()
                 ? "missing " + named->get_name() + ": " + named->get_description()
                 : named->get_name() + " is needed";
    }
    for (const CLI::App* group : command.get_subcommands(is_option_group)) {
      std::vector<std::string> names;
      size_t given = 0;
      for (const CLI::Option* option : group->get_options()) {
        if (option == group->get_help_ptr()) continue;
        names.push_back(option->get_name());
        // Counts options, not occurrences: one option given twice still adds 1.
        given += option->count() > 0;
      }
      // A minimum above 0 makes the group a required choice, and nothing in it was given.
      if (group->get_require_option_min() > 0 && given == 0) return "choose " + or_listed(names);
      if (group->get_require_option_max() > 0 && given > group->get_require_option_max())
        return "choose one of " + or_listed(names) + ", not more";
    }
  }
  if (dynamic_cast<const CLI::RequiresError*>(&error) ||
      dynamic_cast<const CLI::ExcludesError*>(&error)) {
    // The pair at fault is worked out from the options' own links instead of the library's text.
    // Only an option that was given can need or exclude another, and the first broken link found
    // is reported.
    for (const CLI::Option* option : options_of(command)) {
      if (option->count() == 0) continue;
      for (const CLI::Option* needed : option->get_needs())
        if (needed->count() == 0) return option->get_name() + " needs " + needed->get_name();
      for (const CLI::Option* excluded : option->get_excludes())
        if (excluded->count() > 0)
          return option->get_name() + " and " + excluded->get_name() +
                 " do not go together; give one of them";
    }
  }
  return {};
}

}  // namespace

std::string command_name(const CLI::App& app) {
  std::string name;
  chosen_command(app, name);
  return name;
}

ExitStatus usage_error(const std::string& name, const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", name.c_str(), message.c_str());
  // The name includes the chosen command, so the hint leads to that command's help and not just
  // the program's.
  std::fprintf(stderr, "%s: run '%s --help' for the options\n", name.c_str(), name.c_str());
  return ExitStatus::usage;
}

ExitStatus finish_parse_error(CLI::App& app, const CLI::ParseError& error) {
  // CLI11 also throws for help and version requests; their exit code of 0 sets them apart from
  // real errors.
  if (error.get_exit_code() == 0) {
    // --help and --version; CLI11 prints them.
    app.exit(error);
    return ExitStatus::done;
  }
  std::string name;
  const CLI::App& chosen = chosen_command(app, name);
  // This comes before the missing command check, so a mistyped command is named instead of being
  // reported as no command at all.
  if (const auto leftover = leftover_word(chosen)) return usage_error(name, *leftover);
  const std::vector<std::string> commands = command_names(chosen);
  if (!commands.empty() && chosen.get_subcommands().empty())
    return usage_error(name, "a command is needed: " + listed(commands));
  std::string message = explained(chosen, error);
  if (message.empty()) message = error.what();
  return usage_error(name, message);
}

}  // namespace retrace::app
