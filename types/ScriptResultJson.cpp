#include "common/Fields.h"
#include "types/ScriptResult.h"

namespace nix::type {

namespace {

using detail::field;

const auto s_fields = std::tuple{
    field("id", &ScriptResult::id),
    field("script", &ScriptResult::script),
    field("stdout", &ScriptResult::stdout),
    field("stderr", &ScriptResult::stderr),
    field("returnValue", &ScriptResult::returnValue),
};

}  // namespace

void to_json(nlohmann::json& j, const ScriptResult& result) {
    detail::writeFields(j, result, s_fields);
}

void from_json(const nlohmann::json& j, ScriptResult& result) {
    detail::readFields(j, result, s_fields);
}

}  // namespace nix::type
