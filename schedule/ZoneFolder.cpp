/*
 * Recognises zone names, reads small regular files, and finds the zone name that belongs to a
 * given file's bytes. zoneFileStatus checks a name before joining it to the folder path.
 * zoneWithContent walks the folder, compares sizes first and contents second, and turns to
 * tzdata.zi only to choose between several matches. No state is kept between calls.
 */
#include "schedule/ZoneFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace nix::detail {

namespace {

// Zone files are a few kilobytes, tzdata.zi about a hundred; anything much larger is neither.
constexpr std::size_t s_largestFile = 1 << 20;

// The zones, not links, that the folder was built from.
std::set<std::string> listedZones() {
    std::set<std::string> zones;
    const std::optional<std::string> source =
        readSmallFile(std::string(s_zoneFolder) + "tzdata.zi");
    // An unreadable tzdata.zi gives an empty set, so matches are then ranked by link and name
    // alone.
    std::istringstream lines(source.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name;
        // A zone line begins with "Z" and the zone's name; link lines begin with "L" and are
        // passed over.
        if (fields >> kind >> name && kind == "Z")
            zones.insert(name);
    }
    return zones;
}

}  // namespace

bool isZoneName(std::string_view name) {
    // The path is later handed on as a C string, which an embedded NUL would cut short: the name
    // checked would not be the file opened.
    if (name.empty() || name.find('\0') != std::string_view::npos || name == "posixrules" ||
        name == "Factory")
        return false;
    for (bool first = true;; first = false) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        // "/etc", "Europe//Paris" and "Europe/" each yield an empty part; refusing ".." keeps a
        // name from climbing out of the folder.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (first && (part == "posix" || part == "right"))
            return false;
        if (slash == std::string_view::npos)
            return true;
        name.remove_prefix(slash + 1);
    }
}

std::optional<struct stat> zoneFileStatus(const std::string& name) {
    struct stat info;
    // The name is tested before the file system is asked. stat follows symbolic links, so a link
    // to a regular file counts as one.
    if (!isZoneName(name) || ::stat((std::string(s_zoneFolder) + name).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before its type could
    // be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> data;
    struct stat info;
    // Asking the descriptor, not the path, ties the check to the very file that is read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= s_largestFile) {
        std::string text;
        std::array<char, 8192> buffer;
        ssize_t n;
        // The file may grow after fstat. Once the text passes the limit the loop ends with n still
        // positive, and a read error ends it with n negative; both return nothing instead of a
        // partial text.
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 && text.size() <= s_largestFile)
            text.append(buffer.data(), static_cast<std::size_t>(n));
        if (n == 0)
            data = std::move(text);
    }
    ::close(fd);
    return data;
}

std::optional<std::string> zoneWithContent(const std::string& data) {
    namespace fs = std::filesystem;
    struct Match {
        std::string name;
        bool link;
    };
    std::vector<Match> matches;
    std::error_code error;
    const fs::path folder(s_zoneFolder);
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                           error);
    // An error ends the walk, but the matches found up to then still count.
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().lexically_relative(folder).string();
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            // This keeps the walk out of posix/ and right/, whose files may hold the same bytes.
            if (!isZoneName(name))
                entry.disable_recursion_pending();
            continue;
        }
        // isZoneName accepts "localtime", so it is excluded here. A failed file_size returns the
        // largest value, which matches no data.
        if (!isZoneName(name) || name == "localtime" || entry->file_size(ignored) != data.size())
            continue;
        if (readSmallFile(entry->path().string()) == data)
            matches.push_back({name, entry->is_symlink(ignored)});
    }
    if (matches.size() <= 1)
        return matches.empty() ? std::nullopt : std::optional(matches.front().name);
    const std::set<std::string> listed = listedZones();
    const auto rank = [&listed](const Match& m) {
        // false sorts before true, so a listed "B" beats an unlisted "A"; the name decides only
        // when both flags are equal.
        return std::tuple(!listed.contains(m.name), m.link, m.name);
    };
    return std::min_element(matches.begin(), matches.end(),
                            [&rank](const Match& a, const Match& b) { return rank(a) < rank(b); })
        ->name;
}

}  // namespace nix::detail
