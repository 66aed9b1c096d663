#pragma once
// Which show plays: a folder (--data), the built-in one (--builtin), or the current folder when it
// holds any of the five files, else the built-in one.
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/data_source.h"

namespace retrace::app {

// Picks the data source; `folder` receives the folder it reads ("" for the built-in show), and
// `note` a line to tell the user, when there is one.
std::shared_ptr<platform::DataSource> choose_data_source(const std::string& data_folder,
                                                         bool builtin, std::string& folder,
                                                         std::string& note);

// One warning line for each data file of `data` that is plainly of another kind (the show plays
// its bytes all the same); `folder` is where they are, empty for the current folder.
std::vector<std::string> foreign_file_warnings(platform::DataSource& data,
                                               const std::string& folder);

// The player's line for a show that ended because a data file could not be loaded: `message`
// ("cannot load NAME: why"), then every other show file `data` lacks, and any of its files that
// is plainly of another kind (an image, a sound, a font, plain text), with the kit command that
// makes the right file from it. Lines after the first (notes) follow as they were.
std::string explain_data_failure(platform::DataSource& data, const std::string& message);

}  // namespace retrace::app
