#pragma once

// The logger: nix::log << nix::warn << "text" << 42 << nix::endl; is one record. The level
// manipulator comes first and may come again mid-record (the last one counts); nix::endl ends
// the record and hands it to the sink. Each thread builds its own record.

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

#include "common/Export.h"
#include "util/LogLevel.h"

namespace nix {

class AGENTMODEL_EXPORT Log {
  public:
    using Sink = std::function<void(LogLevel, const std::string&)>;

    // Kept for the sources that log: the logger has no state that needs building or tearing
    // down, so it is usable from the first static initialiser on until the process has ended.
    class AGENTMODEL_EXPORT Init {
      public:
        Init() noexcept;
    };

    constexpr Log() = default;

    // Installs a sink for every record at or below the threshold; an empty sink restores the
    // default, which writes one "level: text" line per record to standard error (descriptor 2),
    // or nothing when the process had no standard error when the library was loaded.
    static void setSink(Sink sink);
    // Records above the threshold are dropped. Default: LogLevel::Info.
    static void setThreshold(LogLevel level);
    static LogLevel threshold();

    Log& operator<<(Log& (*manipulator)(Log&)) { return manipulator(*this); }
    Log& operator<<(std::string_view text);
    Log& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Log& operator<<(const char* text) { return *this << std::string_view(text ? text : "(null)"); }
    Log& operator<<(char c) { return *this << std::string_view(&c, 1); }
    Log& operator<<(bool value) { return *this << (value ? "true" : "false"); }
    Log& operator<<(double value);
    template <std::signed_integral T>
    Log& operator<<(T value) {
        return appendSigned(value);
    }
    template <std::unsigned_integral T>
    Log& operator<<(T value) {
        return appendUnsigned(value);
    }

    Log& level(LogLevel level);
    Log& end();

  private:
    Log& appendSigned(long long value);
    Log& appendUnsigned(unsigned long long value);
};

AGENTMODEL_EXPORT extern Log log;

AGENTMODEL_EXPORT Log& trace(Log& log);
AGENTMODEL_EXPORT Log& debug(Log& log);
AGENTMODEL_EXPORT Log& info(Log& log);
AGENTMODEL_EXPORT Log& warn(Log& log);
AGENTMODEL_EXPORT Log& error(Log& log);
AGENTMODEL_EXPORT Log& endl(Log& log);

}  // namespace nix
