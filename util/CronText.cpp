#include "util/CronText.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "util/String.h"

namespace nix::detail {

namespace {

constexpr std::size_t s_digestSize = 8;
constexpr std::string_view s_schedulerTail = "/bin/schedule";

std::string_view withoutCr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigest(std::string_view text) {
    return text.size() == s_digestSize && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The command of a crontab line: what follows its five time fields, or its one "@" field.
std::string_view commandOf(std::string_view line) {
    std::size_t at = 0;
    const int fields = line.starts_with('@') ? 1 : 5;
    for (int field = 0; field <= fields; ++field) {
        if (field > 0)
            while (at < line.size() && !isBlank(line[at]))
                ++at;
        while (at < line.size() && isBlank(line[at]))
            ++at;
    }
    return line.substr(at);
}

struct Word {
    std::string written;  // as the line writes it
    std::string value;    // what /bin/sh makes of it
};

// The words of a command written with plain characters, single quotes and backslashes (cron's
// "\%" as well: both give the character after the backslash).
std::vector<Word> wordsOf(std::string_view command) {
    std::vector<Word> words;
    bool quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (!quoted && isBlank(c)) {
            if (!words.empty() && !words.back().written.empty())
                words.emplace_back();
            continue;
        }
        if (words.empty())
            words.emplace_back();
        Word& word = words.back();
        word.written += c;
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word.value += c;
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            word.written += command[++i];
            word.value += command[i];
        } else {
            word.value += c;
        }
    }
    if (!words.empty() && words.back().written.empty())
        words.pop_back();
    return words;
}

// The job-file word of a line that runs the scheduler as the editor's callers write it,
// "PROGRAM -j FILE" with PROGRAM ending in "/bin/schedule"; none for any other line.
std::optional<std::string> jobFileWord(std::string_view line) {
    // cron skips a line whose first non-blank is '#': a job's line commented out by hand is not
    // the job's any more.
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#')
        return std::nullopt;
    const std::vector<Word> words = wordsOf(commandOf(line));
    if (words.size() != 3 || words[1].written != "-j" || !words[0].value.ends_with(s_schedulerTail))
        return std::nullopt;
    return words[2].written;
}

// One path for the same root and the same "/" pieces: "//opt//x/" is "/opt/x", "opt/x" is not.
bool samePath(const std::string& a, const std::string& b) {
    return a.starts_with('/') == b.starts_with('/') && split(a, "/", true) == split(b, "/", true);
}

// A leading NAME= makes the word an assignment to /bin/sh, not a program.
bool isAssignment(std::string_view word) {
    const auto isNameChar = [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9');
    };
    const auto end = std::find_if_not(word.begin(), word.end(), isNameChar);
    return end != word.begin() && end != word.end() && *end == '=' &&
           !(word[0] >= '0' && word[0] <= '9');
}

// A scheduler line is found by its job file alone, compared whole; any other line by the last
// "/" piece of its command, the piece that a job's own command line gives, or by its program.
// Each way finds only its own kind of line.
bool finds(const std::string& line, const std::string& text, CronText::Find find) {
    if (const auto jobFile = jobFileWord(line))
        return (find == CronText::Find::Any || find == CronText::Find::JobFile) && *jobFile == text;
    if (find == CronText::Find::JobFile)
        return false;
    if (find == CronText::Find::Program) {
        const auto program = programOf(commandOf(line));
        return program && samePath(*program, text);
    }
    const std::vector<std::string> pieces = split(std::string(commandOf(line)), "/", true);
    return !pieces.empty() && pieces.back() == text;
}

struct Marker {
    std::string name;
    std::string digest;  // empty in a marker written before markers had one
};

Marker markerOf(std::string_view line) {
    const std::string_view rest = line.substr(s_entryMarker.size());
    const auto blank = rest.rfind(' ');
    if (blank != std::string_view::npos && blank > 0 && isDigest(rest.substr(blank + 1)))
        return {std::string(rest.substr(0, blank)), std::string(rest.substr(blank + 1))};
    return {std::string(rest), {}};
}

bool claims(const Marker& marker, std::string_view line) {
    if (marker.name.empty() || isEntryMarker(line))
        return false;
    return marker.digest.empty() ? jobFileWord(line).has_value()
                                 : marker.digest == lineDigest(line);
}

}  // namespace

bool isEntryMarker(std::string_view line) {
    return line.starts_with(s_entryMarker);
}

std::optional<std::string> programOf(std::string_view command) {
    static constexpr std::string_view s_wordEnd = " \t;&|<>()";
    static constexpr std::string_view s_expansion = "$`*?[";
    std::size_t i = command.find_first_not_of(" \t");
    if (i == std::string_view::npos || command[i] == '#' || command[i] == '~' ||
        isAssignment(command.substr(i)))
        return std::nullopt;
    std::string program;
    for (; i < command.size() && s_wordEnd.find(command[i]) == std::string_view::npos; ++i) {
        const char c = command[i];
        if (s_expansion.find(c) != std::string_view::npos)
            return std::nullopt;
        if (c == '\\') {
            if (++i == command.size())
                return std::nullopt;
            program += command[i];
        } else if (c == '\'') {
            const auto close = command.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            program += command.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            // Inside double quotes a backslash escapes only $ ` " and itself.
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '$' || command[i] == '`')
                    return std::nullopt;
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::string_view("$`\"\\").find(command[i + 1]) != std::string_view::npos)
                    ++i;
                program += command[i];
            }
            if (i == command.size())
                return std::nullopt;
        } else {
            program += c;
        }
    }
    if (split(program, "/", true).empty())
        return std::nullopt;
    return program;
}

std::string lineDigest(std::string_view line) {
    std::uint32_t hash = 0x811c9dc5u;
    for (unsigned char c : line) {
        hash ^= c;
        hash *= 0x01000193u;
    }
    static constexpr char s_hex[] = "0123456789abcdef";
    std::string digest(s_digestSize, '0');
    for (std::size_t i = s_digestSize; i-- > 0; hash >>= 4)
        digest[i] = s_hex[hash & 0xf];
    return digest;
}

CronText::CronText(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = withoutCr(lines[i]);
        if (!isEntryMarker(line)) {
            m_items.push_back({false, {}, std::string(lines[i])});
            continue;
        }
        // A marker that claims no line (its line deleted or edited by hand) is dropped, so that
        // it can never come to stand above a line it did not write.
        if (i + 1 < lines.size()) {
            const std::string_view next = withoutCr(lines[i + 1]);
            Marker marker = markerOf(line);
            if (claims(marker, next)) {
                m_items.push_back({true, std::move(marker.name), std::string(next)});
                ++i;
            }
        }
    }
}

void CronText::replace(const std::string& name, const std::string& line) {
    auto named = [&name](const Item& item) { return item.entry && item.name == name; };
    auto first = std::find_if(m_items.begin(), m_items.end(), named);
    if (first == m_items.end()) {
        m_items.push_back({true, name, line});
        return;
    }
    first->line = line;
    m_items.erase(std::remove_if(first + 1, m_items.end(), named), m_items.end());
}

std::size_t CronText::remove(const std::string& text, Find find) {
    return std::erase_if(m_items, [&text, find](const Item& item) {
        return item.entry && finds(item.line, text, find);
    });
}

std::string CronText::str() const {
    std::string text;
    for (const auto& item : m_items) {
        if (item.entry) {
            text += s_entryMarker;
            text += item.name;
            text += ' ';
            text += lineDigest(item.line);
            text += '\n';
        }
        text += item.line;
        text += '\n';
    }
    return text;
}

}  // namespace nix::detail
