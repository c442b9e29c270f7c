#pragma once

// Internal: the crontab as text, split into the entries the editor keeps and every other line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nix::detail {

// The comment line that names an entry: this text, the name, a blank and the digest of the
// entry's line (lineDigest); the entry's crontab line is the line after it.
inline constexpr std::string_view s_entryMarker = "# agentmodel job: ";

// Whether line would be read as an entry marker.
bool isEntryMarker(std::string_view line);

// The 32-bit FNV-1a hash of line in eight lower-case hexadecimal digits.
std::string lineDigest(std::string_view line);

// The program of a shell command: its first word as /bin/sh reads it, with its single quotes,
// double quotes and backslashes taken away. None when that word names no fixed path: no word,
// a comment, an assignment, an expansion ($, `, an unquoted *, ? or [, a leading ~), a quote left
// open, or no "/" piece.
std::optional<std::string> programOf(std::string_view command);

class CronText {
  public:
    // A marker claims the line after it when that line's digest is the marker's; a marker
    // without a digest (written before markers had one) claims it when it runs the scheduler
    // ("... /bin/schedule -j FILE", not commented out). A marker that claims no line is
    // dropped. A line end of "\r\n" is a line end for markers and entries; every other line
    // keeps its bytes.
    explicit CronText(std::string_view text);

    // Puts line under name: in place of the name's first entry (dropping any later one of that
    // name), or as a new entry at the end.
    void replace(const std::string& name, const std::string& line);
    // What a removal looks at: a scheduler line's job-file word, another entry's command piece,
    // either (CronTab::remove), or another entry's program, the same path by its "/" pieces.
    enum class Find { Any, JobFile, Command, Program };
    // Removes every entry that text finds that way. Returns how many went.
    std::size_t remove(const std::string& text, Find find = Find::Any);

    // The whole crontab; every line, the last one too, ends with a newline, and every entry
    // stands under a marker with its digest.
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
