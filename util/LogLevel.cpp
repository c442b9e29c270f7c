#include "util/LogLevel.h"

#include "common/EnumTable.h"

namespace nix {

namespace {

constexpr detail::EnumTable<LogLevel, 5> s_levels{
    {"nix::LogLevel", "LogLevelExt", "util/LogLevel", "31", "36"},
    {{{LogLevel::Error, "error"},
      {LogLevel::Warn, "warn"},
      {LogLevel::Info, "info"},
      {LogLevel::Debug, "debug"},
      {LogLevel::Trace, "trace"}}}};

}  // namespace

LogLevel LogLevelExt::parse(const std::string& text) {
    return text.empty() ? LogLevel::Warn : s_levels.parse(text);
}

std::string LogLevelExt::to_string(LogLevel level) {
    return s_levels.toString(level);
}

}  // namespace nix
