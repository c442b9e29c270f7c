#include "common/EnumTable.h"

#include "common/Exception.h"

namespace nix::detail {

namespace {

std::string str(std::string_view text) {
    return std::string(text);
}

}  // namespace

void throwParseFailure(const EnumNames& names, const std::string& text) {
    throw Exception(str(names.messageName) + "::parse failed to determine known type: " + text,
                    TYPE_ERROR_CODE,
                    str(names.enumName) + " " + str(names.enumName) + "Ext::parse(const string&)",
                    str(names.file), str(names.parseLine));
}

void throwToStringFailure(const EnumNames& names, std::uint32_t value) {
    throw Exception(
        str(names.messageName) +
            "::to_string failed to determine known type: " + std::to_string(value),
        TYPE_ERROR_CODE,
        "std::string " + str(names.enumName) + "Ext::to_string(" + str(names.enumName) + ")",
        str(names.file), str(names.toStringLine));
}

}  // namespace nix::detail
