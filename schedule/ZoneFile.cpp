#include "schedule/ZoneFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include <date/date.h>

#include "schedule/ZoneFolder.h"

namespace nix::detail {

namespace {

// Offsets stay within a day and two hours of UTC; the conversion of local times relies on it.
constexpr std::int64_t s_largestOffset = 26 * 3600;
// The calendar repeats itself, weekdays included, every 400 years. The rule is evaluated in the
// cycle that begins at the epoch, where the calendar arithmetic holds, for an instant of any
// year.
constexpr std::int64_t s_cycle = 146097LL * 86400;

std::int64_t inCycle(std::int64_t t) {
    const std::int64_t at = t % s_cycle;
    return at < 0 ? at + s_cycle : at;
}

// Big-endian fields of a zone file, with bounds checks.
class Reader {
  public:
    explicit Reader(std::string_view data) : m_data(data) {}

    bool skip(std::uint64_t count) {
        if (count > m_data.size() - m_pos)
            return m_ok = false;
        m_pos += count;
        return true;
    }
    std::string_view take(std::size_t count) {
        const std::size_t from = m_pos;
        return skip(count) ? m_data.substr(from, count) : std::string_view();
    }
    // A signed number of 1, 4 or 8 bytes.
    std::int64_t number(int bytes) {
        const std::string_view field = take(bytes);
        if (field.empty())
            return 0;
        std::uint64_t value = 0;
        for (unsigned char c : field)
            value = value << 8 | c;
        if (bytes < 8 && (value >> (bytes * 8 - 1)) != 0)
            value |= ~std::uint64_t(0) << (bytes * 8);
        return static_cast<std::int64_t>(value);
    }
    std::uint32_t count() { return static_cast<std::uint32_t>(number(4)); }
    std::string_view rest() const { return m_data.substr(m_pos); }
    bool ok() const { return m_ok; }

  private:
    std::string_view m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

struct Counts {
    std::uint64_t isUt, isStd, leap, time, type, chars;

    std::uint64_t dataSize(int timeBytes) const {
        return time * timeBytes + time + type * 6 + chars + leap * (timeBytes + 4) + isStd + isUt;
    }
};

std::optional<Counts> header(Reader& in, char& version) {
    if (in.take(4) != "TZif")
        return std::nullopt;
    const std::string_view v = in.take(1);
    version = v.empty() ? 0 : v[0];
    in.skip(15);
    Counts c{in.count(), in.count(), in.count(), in.count(), in.count(), in.count()};
    if (!in.ok() || c.type == 0)
        return std::nullopt;
    return c;
}

// A POSIX TZ text's pieces, as zone files write them in their closing line.
class RuleParser {
  public:
    explicit RuleParser(std::string_view text) : m_text(text) {}

    std::optional<ZoneFile::Rule> parse() {
        ZoneFile::Rule rule;
        std::int64_t west = 0;
        if (!name() || !hms(west, 24))
            return std::nullopt;
        rule.standard = -west;
        if (done())
            return rule;
        if (!name())
            return std::nullopt;
        rule.daylight = rule.standard + 3600;
        if (!done() && peek() != ',') {
            if (!hms(west, 24))
                return std::nullopt;
            rule.daylight = -west;
        }
        // A daylight zone without its dates would need a default that zone files never rely on.
        if (!eat(',') || !date(rule.start) || !eat(',') || !date(rule.end) || !done())
            return std::nullopt;
        rule.hasDaylight = true;
        return rule;
    }

  private:
    bool done() const { return m_pos == m_text.size(); }
    char peek() const { return done() ? '\0' : m_text[m_pos]; }
    bool eat(char c) {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // "EST", or "<-03>" for a name that is no word: letters, digits and signs only, as the C
    // library takes it.
    bool name() {
        const std::size_t from = m_pos;
        if (eat('<')) {
            while (isAlpha(peek()) || isDigit(peek()) || peek() == '+' || peek() == '-')
                ++m_pos;
            return eat('>') && m_pos - from >= 5;
        }
        while (isAlpha(peek()))
            ++m_pos;
        return m_pos - from >= 3;
    }
    bool integer(int& value, int largest) {
        if (!isDigit(peek()))
            return false;
        value = 0;
        while (isDigit(peek())) {
            value = value * 10 + (m_text[m_pos++] - '0');
            if (value > largest)
                return false;
        }
        return true;
    }
    // [+|-]hh[:mm[:ss]] in seconds.
    bool hms(std::int64_t& seconds, int largestHour) {
        const bool negative = eat('-');
        if (!negative)
            eat('+');
        int h = 0, m = 0, s = 0;
        if (!integer(h, largestHour))
            return false;
        if (eat(':') && (!integer(m, 59) || (eat(':') && !integer(s, 59))))
            return false;
        seconds = (negative ? -1 : 1) * (h * 3600LL + m * 60LL + s);
        return true;
    }
    // Jn, n or Mm.w.d, then an optional /time.
    bool date(ZoneFile::Rule::Date& d) {
        using Date = ZoneFile::Rule::Date;
        if (eat('J')) {
            d.kind = Date::Julian;
            if (!integer(d.day, 365) || d.day < 1)
                return false;
        } else if (eat('M')) {
            d.kind = Date::MonthWeekDay;
            if (!integer(d.month, 12) || d.month < 1 || !eat('.') || !integer(d.week, 5) ||
                d.week < 1 || !eat('.') || !integer(d.day, 6))
                return false;
        } else {
            d.kind = Date::DayOfYear;
            if (!integer(d.day, 365))
                return false;
        }
        d.time = 7200;
        return !eat('/') || hms(d.time, 167);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The instant at which a rule's date of the year begins, its time read in the offset before it.
std::int64_t ruleInstant(int year, const ZoneFile::Rule::Date& d, std::int64_t offsetBefore) {
    using namespace date;
    using Date = ZoneFile::Rule::Date;
    const date::year y{year};
    sys_days day = sys_days(y / January / 1);
    switch (d.kind) {
        case Date::Julian:
            day += days(d.day - 1 + (y.is_leap() && d.day >= 60 ? 1 : 0));
            break;
        case Date::DayOfYear:
            day += days(d.day);
            break;
        case Date::MonthWeekDay: {
            const sys_days first = sys_days(y / month(d.month) / 1);
            const unsigned firstWeekday = weekday(first).c_encoding();
            day = first + days((d.day + 7 - firstWeekday) % 7 + (d.week - 1) * 7);
            const sys_days last = sys_days(y / month(d.month) / date::last);
            while (day > last)
                day -= days(7);
            break;
        }
    }
    return day.time_since_epoch().count() * 86400LL + d.time - offsetBefore;
}

// What tells a file that changed from the one read before.
struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedSeconds, modifiedNanoseconds;
    bool operator==(const FileStamp&) const = default;
};

struct ReadZone {
    FileStamp stamp;
    std::shared_ptr<const ZoneFile> zone;
};

}  // namespace

std::shared_ptr<const ZoneFile> ZoneFile::load(const std::string& name) {
    const std::optional<struct stat> info = zoneFileStatus(name);
    if (!info)
        return nullptr;
    const FileStamp stamp{info->st_dev, info->st_ino, info->st_size, info->st_mtim.tv_sec,
                          info->st_mtim.tv_nsec};
    // Never destroyed: a host may convert times from its own static destructors.
    static auto* const s_mutex = new std::mutex;
    static auto* const s_read = new std::map<std::string, ReadZone>;
    {
        const std::lock_guard<std::mutex> lock(*s_mutex);
        const auto found = s_read->find(name);
        if (found != s_read->end() && found->second.stamp == stamp)
            return found->second.zone;
    }
    const std::optional<std::string> data = readSmallFile(std::string(s_zoneFolder) + name);
    std::optional<ZoneFile> parsed = data ? parse(*data) : std::nullopt;
    if (!parsed)
        return nullptr;
    auto zone = std::make_shared<const ZoneFile>(*std::move(parsed));
    const std::lock_guard<std::mutex> lock(*s_mutex);
    (*s_read)[name] = {stamp, zone};
    return zone;
}

std::optional<ZoneFile> ZoneFile::parse(const std::string& data) {
    Reader in(data);
    char version = 0;
    std::optional<Counts> counts = header(in, version);
    int timeBytes = 4;
    // From version 2 on, a second block with 64-bit instants and the closing rule follow the
    // first one, which is kept for old readers only.
    if (counts && version >= '2') {
        in.skip(counts->dataSize(4));
        counts = header(in, version);
        timeBytes = 8;
    }
    // Counts that promise more than the file holds are refused before anything is allocated.
    if (!counts || !in.ok() || counts->dataSize(timeBytes) > in.rest().size())
        return std::nullopt;

    std::vector<std::int64_t> times(counts->time);
    for (auto& t : times)
        t = in.number(timeBytes);
    std::vector<std::uint8_t> indices(counts->time);
    for (auto& i : indices)
        i = static_cast<std::uint8_t>(in.number(1));
    std::vector<std::int64_t> offsets(counts->type);
    for (auto& o : offsets) {
        o = in.number(4);
        in.skip(2);  // daylight flag and abbreviation
        if (o < -s_largestOffset || o > s_largestOffset)
            return std::nullopt;
    }
    in.skip(counts->chars + counts->leap * (timeBytes + 4) + counts->isStd + counts->isUt);
    if (!in.ok())
        return std::nullopt;

    ZoneFile zone;
    zone.m_initial = offsets[0];
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (indices[i] >= offsets.size() || (i > 0 && times[i] <= times[i - 1]))
            return std::nullopt;
        zone.m_changes.push_back({times[i], offsets[indices[i]]});
    }
    if (timeBytes == 8) {
        // "\nTZ\n"; a rule this code cannot read leaves the last listed offset in force.
        const std::string_view footer = in.rest();
        const std::size_t end = footer.find('\n', 1);
        if (footer.size() >= 2 && footer[0] == '\n' && end != std::string_view::npos && end > 1)
            zone.m_rule = RuleParser(footer.substr(1, end - 1)).parse();
    }
    return zone;
}

int ZoneFile::ruleYear(std::int64_t t) const {
    const date::sys_seconds local{std::chrono::seconds(t + m_rule->standard)};
    return static_cast<int>(date::year_month_day(date::floor<date::days>(local)).year());
}

bool ZoneFile::inDaylight(std::int64_t t) const {
    const int year = ruleYear(t);
    const std::int64_t start = ruleInstant(year, m_rule->start, m_rule->standard);
    const std::int64_t end = ruleInstant(year, m_rule->end, m_rule->daylight);
    return start < end ? start <= t && t < end : t < end || start <= t;
}

std::int64_t ZoneFile::offsetAt(std::int64_t t) const {
    const bool listed = !m_changes.empty() && t < m_changes.back().at;
    if (!listed && m_rule) {
        if (!m_rule->hasDaylight)
            return m_rule->standard;
        return inDaylight(inCycle(t)) ? m_rule->daylight : m_rule->standard;
    }
    const auto after = std::upper_bound(m_changes.begin(), m_changes.end(), t,
                                        [](std::int64_t t, const Change& c) { return t < c.at; });
    return after == m_changes.begin() ? m_initial : std::prev(after)->offset;
}

std::optional<std::int64_t> ZoneFile::nextChange(std::int64_t t) const {
    if (!m_changes.empty() && t < m_changes.back().at)
        return std::upper_bound(m_changes.begin(), m_changes.end(), t,
                                [](std::int64_t t, const Change& c) { return t < c.at; })
            ->at;
    if (!m_rule || !m_rule->hasDaylight)
        return std::nullopt;
    // Within the year that decides t the offset changes only at that year's two changes; the
    // next year takes over at its first instant.
    const std::int64_t at = inCycle(t);
    const int year = ruleYear(at);
    const date::sys_days nextYear{date::year(year + 1) / date::January / 1};
    std::int64_t first = nextYear.time_since_epoch().count() * 86400LL - m_rule->standard;
    for (const std::int64_t change : {ruleInstant(year, m_rule->start, m_rule->standard),
                                      ruleInstant(year, m_rule->end, m_rule->daylight)})
        if (change > at)
            first = std::min(first, change);
    std::int64_t next;
    return __builtin_add_overflow(t, first - at, &next) ? std::nullopt : std::optional(next);
}

}  // namespace nix::detail
