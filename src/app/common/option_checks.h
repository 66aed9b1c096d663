#pragma once
// The checks both command lines put on option values, each saying what it wants in plain words
// ("must be 1 to 16, not 17"); usage_error.cpp puts the option's name in front. Numbers are read
// as people write them: decimal only (a leading zero is no octal), finite (no nan, no inf).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace retrace::app {

// A whole number from `least` to `most` ("must be at least 1" when `most` is left out). Give it
// with transform(), not check(): it hands the number on in plain decimal, or the option library
// would read "010" as octal 8.
CLI::Validator whole_number(int64_t least, int64_t most = std::numeric_limits<int64_t>::max());

// A finite number above `above` and at most `most` (no upper end when `most` is left out).
CLI::Validator number_above(double above, double most = std::numeric_limits<double>::max());

// A finite number from `least` to `most`.
CLI::Validator number_between(double least, double most);

// One of `choices`; the option's value is shown as "a|b|c" in --help, which the bash completion
// offers.
CLI::Option* choose_from(CLI::Option* option, const std::vector<std::string>& choices);

// A file name: not empty (an empty name would silently mean "no file").
CLI::Validator file_name();

// A folder that exists.
CLI::Validator existing_folder();

}  // namespace retrace::app
