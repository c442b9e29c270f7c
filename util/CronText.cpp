#include "util/CronText.h"

#include <algorithm>

namespace nix::detail {

namespace {

bool isMarker(std::string_view line) {
    return line.starts_with(s_entryMarker);
}

// A letter, digit or one of "_ . -": a character that continues a word of a file name.
bool continuesName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// text as a whole word of line: not continuing a name before it ("/var/a.json" is not found in
// "/backup/var/a.json", "run.sh" is in "/opt/x/run.sh"), and followed by a blank or the end.
bool holdsAsWord(const std::string& line, const std::string& text) {
    for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
        const auto end = at + text.size();
        const bool starts = at == 0 || !continuesName(line[at - 1]);
        if (starts && (end == line.size() || line[end] == ' ' || line[end] == '\t'))
            return true;
    }
    return false;
}

}  // namespace

CronText::CronText(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A marker without its line (the last line, or one before another marker) was left
        // behind by a hand edit; it stays as it is rather than claim a line it did not write.
        if (isMarker(lines[i]) && i + 1 < lines.size() && !isMarker(lines[i + 1])) {
            m_items.push_back({true, std::string(lines[i].substr(s_entryMarker.size())),
                               std::string(lines[i + 1])});
            ++i;
        } else {
            m_items.push_back({false, {}, std::string(lines[i])});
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

std::size_t CronText::remove(const std::string& text) {
    return std::erase_if(m_items, [&text](const Item& item) {
        return item.entry && (item.name == text || holdsAsWord(item.line, text));
    });
}

std::string CronText::str() const {
    std::string text;
    for (const auto& item : m_items) {
        if (item.entry) {
            text += s_entryMarker;
            text += item.name;
            text += '\n';
        }
        text += item.line;
        text += '\n';
    }
    return text;
}

}  // namespace nix::detail
