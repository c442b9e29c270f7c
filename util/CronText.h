#pragma once

// Internal: the crontab as text, split into the entries the editor keeps and every other line.

#include <string>
#include <string_view>
#include <vector>

namespace nix::detail {

// The comment line that names an entry; the entry's crontab line is the line after it.
inline constexpr std::string_view s_entryMarker = "# agentmodel job: ";

class CronText {
  public:
    explicit CronText(std::string_view text);

    // Puts line under name: in place of the name's first entry (dropping any later one of that
    // name), or as a new entry at the end.
    void replace(const std::string& name, const std::string& line);
    // Removes every entry whose name is text or whose line holds text as a word: after the line
    // start or a character other than a letter, digit, '_', '.' or '-', and followed by the end
    // of the line or a blank. Returns how many went.
    std::size_t remove(const std::string& text);

    // The whole crontab; every line, the last one too, ends with a newline.
    std::string str() const;

  private:
    struct Item {
        bool entry = false;
        std::string name;  // entries only
        std::string line;  // the crontab line of an entry, or a line the editor does not keep
    };
    std::vector<Item> m_items;
};

}  // namespace nix::detail
