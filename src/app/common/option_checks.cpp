/*
 * Builds the CLI11 validators that hold option values to a range, a list of words or the file
 * system. A validator returns an empty string to accept a value and a message to refuse it. The
 * number checks parse the whole text first and compare with the range second, so "abc" and a
 * number out of range get different messages. The range wording is made once, when a validator is
 * built, and captured by copy because the validator outlives the call.
 */
#include "app/common/option_checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace retrace::app {

namespace {

// "1 to 16", "at least 1", "above 0": the same words for a whole number and a decimal one.
std::string range_text(const std::string& least, const std::string& most, bool open_above,
                       bool exclusive) {
  if (open_above) return (exclusive ? "above " : "at least ") + least;
  return least + " to " + most;
}

std::string decimal_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A decimal number with an optional sign and nothing else around it.
bool read_whole(const std::string& text, int64_t& value, bool& too_large) {
  // The flag tells a number that does not fit 64 bits from text that is no number at all.
  too_large = false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  const auto [at, error] = std::from_chars(begin, end, value, 10);
  // Parsing stops at the first character that is no digit, so "12x" ends early and is refused.
  if (at != end) return false;
  // On overflow from_chars still passes all the digits but leaves the value alone, so twenty nines
  // count as a whole number and get the range message.
  if (error == std::errc::result_out_of_range) {
    too_large = true;
    return true;
  }
  return error == std::errc();
}

bool read_decimal(const std::string& text, double& value) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  const auto [at, error] = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars also reads "nan" and "inf"; isfinite drops them, and "1e999" fails as out of range.
  return at == end && error == std::errc() && std::isfinite(value);
}

CLI::Validator decimal_in(double least, double most, bool exclusive) {
  // The largest double stands for no upper end: the wording leaves it out, and no finite value
  // exceeds it in the test below.
  const bool open_above = most == std::numeric_limits<double>::max();
  const std::string range =
      range_text(decimal_text(least), decimal_text(most), open_above, exclusive);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double value = 0;
        if (!read_decimal(text, value)) return "must be a number " + range + ", not '" + text + "'";
        if ((exclusive ? value <= least : value < least) || value > most)
          return "must be " + range + ", not " + text;
        return {};
      },
      "");
}

}  // namespace

CLI::Validator whole_number(int64_t least, int64_t most) {
  const bool open_above = most == std::numeric_limits<int64_t>::max();
  const std::string range =
      range_text(std::to_string(least), std::to_string(most), open_above, false);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        int64_t value = 0;
        bool too_large = false;
        if (!read_whole(text, value, too_large))
          return "must be a whole number " + range + ", not '" + text + "'";
        // The flag has to count here: after an overflow the value is still 0, which may lie inside
        // the range.
        if (too_large || value < least || value > most) return "must be " + range + ", not " + text;
        // Handed on in plain decimal, so that the option library reads no "010" as octal.
        text = std::to_string(value);
        return {};
      },
      "");
}

CLI::Validator number_above(double above, double most) {
  return decimal_in(above, most, true);
}

CLI::Validator number_between(double least, double most) {
  return decimal_in(least, most, false);
}

CLI::Option* choose_from(CLI::Option* option, const std::vector<std::string>& choices) {
  std::string shown, listed;
  for (size_t i = 0; i < choices.size(); ++i) {
    // For a, b and c this gives "a|b|c" for the help and "a, b or c" for the message.
    shown += (i ? "|" : "") + choices[i];
    listed += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  }
  return option
      ->check(CLI::Validator(
          [choices, listed](std::string& text) -> std::string {
            for (const std::string& choice : choices)
              if (text == choice) return {};
            return "must be " + listed + ", not '" + text + "'";
          },
          ""))
      ->type_name(shown);
}

CLI::Validator file_name() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return text.empty() ? "must be a file name, not an empty one" : "";
      },
      "");
}

CLI::Validator existing_folder() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (text.empty()) return "must be a folder, not an empty name";
        std::error_code error;
        // The error_code form does not throw, so a path that cannot be looked up ends in one of
        // the messages below.
        const auto status = std::filesystem::status(text, error);
        if (std::filesystem::is_directory(status)) return {};
        if (std::filesystem::exists(status)) return "must be a folder; " + text + " is a file";
        return "must be a folder; there is no " + text;
      },
      "");
}

}  // namespace retrace::app
