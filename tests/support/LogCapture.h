#pragma once

// A fixture that captures every log record (all levels) for the duration of a test.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "util/Log.h"

struct LogRecord {
    nix::LogLevel level;
    std::string text;
    bool operator==(const LogRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
    return out << nix::LogLevelExt::to_string(record.level) << ": '" << record.text << "'";
}

class LogCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        m_threshold = nix::Log::threshold();
        nix::Log::setThreshold(nix::LogLevel::Trace);
        nix::Log::setSink([this](nix::LogLevel level, const std::string& text) {
            records.push_back({level, text});
        });
    }
    void TearDown() override {
        nix::Log::setSink(nullptr);
        nix::Log::setThreshold(m_threshold);
    }

    // The records of one level, in order.
    std::vector<std::string> texts(nix::LogLevel level) const {
        std::vector<std::string> found;
        for (const auto& record : records)
            if (record.level == level)
                found.push_back(record.text);
        return found;
    }

    std::vector<LogRecord> records;

  private:
    nix::LogLevel m_threshold = nix::LogLevel::Info;
};
