#pragma once

#include <cstdint>
#include <string>

#include "common/Export.h"

namespace nix {

// Severity of a log record, most severe first. A record is kept when its level is at or
// below the logger's threshold.
enum class LogLevel : std::uint32_t {
    Error = 0,
    Warn = 1,
    Info = 2,
    Debug = 3,
    Trace = 4,
};

namespace LogLevelExt {

// Texts: "error", "warn", "info", "debug", "trace". The empty text parses to Warn, the default
// level, so a job file without a level still reads. Any other text, and to_string of a value
// that is no level, throw nix::Exception.
AGENTMODEL_EXPORT LogLevel parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(LogLevel level);

}  // namespace LogLevelExt

}  // namespace nix
