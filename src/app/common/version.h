#pragma once
// The programs' version: the project's, and the source's git description when built from a
// checkout ("0.1.0 (git 1a2b3c4-dirty)"). The build writes its definition.

namespace retrace::app {

const char* version_text();

}  // namespace retrace::app
