#pragma once

// Internal: the system's zone folder, which of its files are zones, and which zone a file that
// has no name of its own (a copy of a zone file) is.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace nix::detail {

inline constexpr std::string_view s_zoneFolder = "/usr/share/zoneinfo/";

// A zone is a relative path of plain names below the zone folder, as the date library lists
// them; the folder's posix/ and right/ copies and its two helper files are no zones of it.
bool isZoneName(std::string_view name);

// The status of the regular file that stands under the zone's name in the folder; nothing when
// the name is no zone's or no regular file stands there.
std::optional<struct stat> zoneFileStatus(const std::string& name);

// The whole of a regular file of up to 1 MiB; never blocks on a FIFO or device in its place.
std::optional<std::string> readSmallFile(const std::string& path);

// The zone whose file holds exactly these bytes; nothing when none does. Of several names the
// canonical one: a zone of the folder's tzdata.zi before its links, a file before a symbolic
// link, then the first in byte order. posix/, right/, "localtime", "posixrules" and "Factory"
// never name it. Walks the whole folder, reading only the files of the same size.
std::optional<std::string> zoneWithContent(const std::string& data);

}  // namespace nix::detail
