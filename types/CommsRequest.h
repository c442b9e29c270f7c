#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Export.h"

namespace nix::type {

// There is no value for an unset method: a request read without one fails.
enum class CommsRequestMethod : std::uint32_t {
    Get = 0,
    Post = 1,
};

namespace CommsRequestMethodExt {
AGENTMODEL_EXPORT CommsRequestMethod parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(CommsRequestMethod method);
}  // namespace CommsRequestMethodExt

// A request addressed to a host; the host sends it, the library only converts it.
struct CommsRequest {
    std::string id;
    std::string hostname;
    std::string url;
    std::string request;
    CommsRequestMethod method = CommsRequestMethod::Get;
};

struct CommsResult {
    bool success = false;
    std::string id;
    std::string result;
};

// A batch of requests. Reading appends to requests; writing appends to what the target already
// holds under "requests".
struct CommsMultiRequest {
    std::string id;
    std::vector<CommsRequest> requests;
};

// A batch of results, appended the same way under "results".
struct CommsMultiResult {
    std::string id;
    bool success = false;
    std::vector<CommsResult> results;
};

AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CommsRequest& request);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CommsRequest& request);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CommsResult& result);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CommsResult& result);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CommsMultiRequest& batch);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CommsMultiRequest& batch);
AGENTMODEL_EXPORT void to_json(nlohmann::json& j, const CommsMultiResult& batch);
AGENTMODEL_EXPORT void from_json(const nlohmann::json& j, CommsMultiResult& batch);

}  // namespace nix::type
