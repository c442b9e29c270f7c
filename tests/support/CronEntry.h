#pragma once

// What the crontab editor writes for one entry: its marker, which carries the name and the
// 32-bit FNV-1a digest of the line in eight lower-case hexadecimal digits, then the line.

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string lineDigest(const std::string& line) {
    std::uint32_t hash = 0x811c9dc5u;
    for (unsigned char c : line) {
        hash ^= c;
        hash *= 0x01000193u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned int>(hash));
    return text;
}

inline std::string cronEntry(const std::string& name, const std::string& line) {
    return "# agentmodel job: " + name + " " + lineDigest(line) + "\n" + line + "\n";
}

// The marker the release before digests wrote.
inline std::string oldCronEntry(const std::string& name, const std::string& line) {
    return "# agentmodel job: " + name + "\n" + line + "\n";
}
