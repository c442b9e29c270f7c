#include "types/LoggingStream.h"

#include "common/Fields.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_fields = std::tuple{
    field("name", &LoggingStream::name),
    field("maxSizeInMB", &LoggingStream::maxSizeInMB),
    field("numberToKeep", &LoggingStream::numberToKeep),
    field("facility", &LoggingStream::facility),
    field("ident", &LoggingStream::ident),
};

}  // namespace

void to_json(nlohmann::json& j, const LoggingStream& stream) {
    detail::writeFields(j, stream, s_fields);
}

void from_json(const nlohmann::json& j, LoggingStream& stream) {
    detail::readFields(j, stream, s_fields);
}

}  // namespace nix::type
