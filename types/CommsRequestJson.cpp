#include "common/Fields.h"
#include "types/CommsRequest.h"

namespace nix::type {

namespace {

using detail::appendedListField;
using detail::enumField;
using detail::field;

// The method is mandatory and comes after the four texts, so a request without a valid method
// keeps the texts just read.
const auto s_requestFields = std::tuple{
    field("id", &CommsRequest::id),
    field("hostname", &CommsRequest::hostname),
    field("url", &CommsRequest::url),
    field("request", &CommsRequest::request),
    enumField("method", &CommsRequest::method, &CommsRequestMethodExt::parse,
              &CommsRequestMethodExt::to_string),
};

const auto s_resultFields = std::tuple{
    field("success", &CommsResult::success),
    field("id", &CommsResult::id),
    field("result", &CommsResult::result),
};

// The batches' lists are read by the list rule (appended, a fresh record per item) but written
// by appending each element to whatever the target holds under their key, not by replacing it.
const auto s_multiRequestFields = std::tuple{
    field("id", &CommsMultiRequest::id),
    appendedListField("requests", &CommsMultiRequest::requests),
};

const auto s_multiResultFields = std::tuple{
    field("id", &CommsMultiResult::id),
    field("success", &CommsMultiResult::success),
    appendedListField("results", &CommsMultiResult::results),
};

}  // namespace

void to_json(nlohmann::json& j, const CommsRequest& request) {
    detail::writeFields(j, request, s_requestFields);
}

void from_json(const nlohmann::json& j, CommsRequest& request) {
    detail::readFields(j, request, s_requestFields);
}

void to_json(nlohmann::json& j, const CommsResult& result) {
    detail::writeFields(j, result, s_resultFields);
}

void from_json(const nlohmann::json& j, CommsResult& result) {
    detail::readFields(j, result, s_resultFields);
}

void to_json(nlohmann::json& j, const CommsMultiRequest& batch) {
    detail::writeFields(j, batch, s_multiRequestFields);
}

void from_json(const nlohmann::json& j, CommsMultiRequest& batch) {
    detail::readFields(j, batch, s_multiRequestFields);
}

void to_json(nlohmann::json& j, const CommsMultiResult& batch) {
    detail::writeFields(j, batch, s_multiResultFields);
}

void from_json(const nlohmann::json& j, CommsMultiResult& batch) {
    detail::readFields(j, batch, s_multiResultFields);
}

}  // namespace nix::type
