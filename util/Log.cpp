#include "util/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace nix {

constinit Log log;

namespace {

// The text is kept whatever the level: a later level manipulator in the same record decides
// whether it is logged.
struct Record {
    LogLevel level = LogLevel::Info;
    std::string text;
};

// The record this thread is building, made on its first piece and freed when it is handed on.
// A plain pointer has no destructor, so code that logs while its thread or the process ends (an
// exit handler, a static or thread_local destructor) still finds a live record. A thread that
// ends in the middle of a record leaves that one record behind.
constinit thread_local Record* t_record = nullptr;

Record& currentRecord() {
    if (t_record == nullptr)
        t_record = new Record;
    return *t_record;
}

std::atomic<std::uint32_t> s_threshold{static_cast<std::uint32_t>(LogLevel::Info)};

bool isKept(LogLevel level) {
    return static_cast<std::uint32_t>(level) <= s_threshold.load(std::memory_order_relaxed);
}

// Whether the process had a standard error when the library was loaded. A host that started
// without one may later find any file of its own on descriptor 2; no record is written into it.
bool hadStandardError() {
    static const bool open = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
    return open;
}
[[maybe_unused]] const bool s_standardErrorProbed = hadStandardError();

void writeToStandardError(LogLevel level, const std::string& text) {
    if (!hadStandardError())
        return;
    std::string line = LogLevelExt::to_string(level) + ": ";
    // Continuation lines are indented so that each record stays recognisable.
    for (char c : text) {
        line += c;
        if (c == '\n')
            line += '\t';
    }
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

struct SinkHolder {
    std::recursive_mutex mutex;  // a sink may log itself
    Log::Sink sink;
};

SinkHolder& sinkHolder() {
    static SinkHolder* holder = new SinkHolder;  // never destroyed: logging works until exit
    return *holder;
}

template <typename T>
Log& appendNumber(Log& log, T value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    currentRecord().text.append(buffer, result.ptr);
    return log;
}

}  // namespace

Log::Init::Init() noexcept = default;

void Log::setSink(Sink sink) {
    SinkHolder& holder = sinkHolder();
    std::lock_guard lock(holder.mutex);
    holder.sink = std::move(sink);
}

void Log::setThreshold(LogLevel level) {
    s_threshold.store(static_cast<std::uint32_t>(level), std::memory_order_relaxed);
}

LogLevel Log::threshold() {
    return static_cast<LogLevel>(s_threshold.load());
}

Log& Log::operator<<(std::string_view text) {
    currentRecord().text.append(text);
    return *this;
}

Log& Log::operator<<(double value) {
    return appendNumber(*this, value);
}
Log& Log::appendSigned(long long value) {
    return appendNumber(*this, value);
}
Log& Log::appendUnsigned(unsigned long long value) {
    return appendNumber(*this, value);
}

Log& Log::level(LogLevel level) {
    currentRecord().level = level;
    return *this;
}

Log& Log::end() {
    std::unique_ptr<Record> record(std::exchange(t_record, nullptr));
    if (!record)
        record = std::make_unique<Record>();
    if (!isKept(record->level))
        return *this;
    SinkHolder& holder = sinkHolder();
    std::lock_guard lock(holder.mutex);
    if (holder.sink)
        holder.sink(record->level, record->text);
    else
        writeToStandardError(record->level, record->text);
    return *this;
}

Log& trace(Log& log) {
    return log.level(LogLevel::Trace);
}
Log& debug(Log& log) {
    return log.level(LogLevel::Debug);
}
Log& info(Log& log) {
    return log.level(LogLevel::Info);
}
Log& warn(Log& log) {
    return log.level(LogLevel::Warn);
}
Log& error(Log& log) {
    return log.level(LogLevel::Error);
}
Log& endl(Log& log) {
    return log.end();
}

}  // namespace nix
