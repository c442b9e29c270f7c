#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Thrown.h"
#include "types/CommsRequest.h"

using nix::type::CommsMultiRequest;
using nix::type::CommsMultiResult;
using nix::type::CommsRequest;
using nix::type::CommsRequestMethod;
using nix::type::CommsResult;
using nlohmann::json;
namespace MethodExt = nix::type::CommsRequestMethodExt;

namespace {

const std::string METHOD_FAILS =
    "[0xb040621] CommsRequestMethodExt::parse failed to determine known type: ";
const std::string METHOD_PARSE_WHERE =
    "types/CommsRequest[27] nix::type::CommsRequestMethod "
    "nix::type::CommsRequestMethodExt::parse(const string&)";

std::uint32_t number(CommsRequestMethod m) {
    return static_cast<std::uint32_t>(m);
}

auto members(const CommsRequest& r) {
    return std::tuple(r.id, r.hostname, r.url, r.request, number(r.method));
}
auto members(const CommsResult& r) {
    return std::tuple(r.success, r.id, r.result);
}
template <typename T>
auto members(const std::vector<T>& list) {
    std::vector<decltype(members(T{}))> all;
    for (const T& element : list)
        all.push_back(members(element));
    return all;
}
auto members(const CommsMultiRequest& b) {
    return std::tuple(b.id, members(b.requests));
}
auto members(const CommsMultiResult& b) {
    return std::tuple(b.id, b.success, members(b.results));
}

template <typename T>
json written(const T& record) {
    json j;
    to_json(j, record);
    return j;
}

const CommsRequest POST{"1", "host", "https://h/x", "body", CommsRequestMethod::Post};
const char* const POST_JSON =
    R"({"id": "1", "hostname": "host", "url": "https://h/x", "request": "body", "method": "Post"})";

TEST(CommsRequestMethodCompanion, ParsesExactTextsOnly) {
    EXPECT_EQ(number(MethodExt::parse("Get")), 0u);
    EXPECT_EQ(number(MethodExt::parse("Post")), 1u);
    EXPECT_EQ(MethodExt::to_string(CommsRequestMethod::Get), "Get");
    EXPECT_EQ(MethodExt::to_string(CommsRequestMethod::Post), "Post");

    for (const std::string text : {"get", "GET", "post", "POST", "", "Post "})
        EXPECT_EQ(thrownNix([&] { MethodExt::parse(text); }),
                  (Thrown{METHOD_FAILS + text, METHOD_PARSE_WHERE}));
    EXPECT_EQ(
        thrownNix([] { MethodExt::to_string(static_cast<CommsRequestMethod>(2)); }),
        (Thrown{"[0xb040621] CommsRequestMethodExt::to_string failed to determine known "
                "type: 2",
                "types/CommsRequest[43] std::string "
                "nix::type::CommsRequestMethodExt::to_string(nix::type::CommsRequestMethod)"}));
}

TEST(CommsRequest, WritesTextsWhenNonEmptyAndTheMethodAlways) {
    EXPECT_EQ(written(POST), json::parse(POST_JSON));
    EXPECT_EQ(written(CommsRequest{}), json::parse(R"({"method": "Get"})"));

    // The texts are in the target before the method's text is made.
    json target;
    const CommsRequest bad{"1", "", "u", "", static_cast<CommsRequestMethod>(7)};
    EXPECT_EQ(thrownNix([&] { to_json(target, bad); }).what,
              "[0xb040621] CommsRequestMethodExt::to_string failed to determine known type: 7");
    EXPECT_EQ(target, json::parse(R"({"id": "1", "url": "u"})"));
}

TEST(CommsRequest, ReadsTheFourTextsAndThenTheMandatoryMethod) {
    struct Case {
        std::string document;
        std::string error;
        CommsRequest expected;
    };
    const CommsRequest before{"old", "h0", "", "", CommsRequestMethod::Post};
    const std::vector<Case> cases = {
        {POST_JSON, NOTHING_THROWN, POST},
        {R"({"method": "Get"})", NOTHING_THROWN, {"old", "h0", "", "", CommsRequestMethod::Get}},
        {R"({"id": "2", "url": "u"})",
         METHOD_FAILS,
         {"2", "h0", "u", "", CommsRequestMethod::Post}},
        {R"({"id": "2", "method": "post"})",
         METHOD_FAILS + "post",
         {"2", "h0", "", "", CommsRequestMethod::Post}},
        {"{}", METHOD_FAILS, before},
        {R"(["Get"])", METHOD_FAILS, before},
        {"null", METHOD_FAILS, before},
        {R"({"id": "2", "hostname": 1, "method": "Get"})",
         "type must be string, but is number",
         {"2", "h0", "", "", CommsRequestMethod::Post}},
        {R"({"method": 0})", "type must be string, but is number", before},
    };
    for (const auto& c : cases) {
        CommsRequest request = before;
        EXPECT_TRUE(endsWith(
            thrownWhat<std::exception>([&] { from_json(json::parse(c.document), request); }),
            c.error))
            << c.document;
        EXPECT_EQ(members(request), members(c.expected)) << c.document;
    }
}

TEST(CommsResult, WritesSuccessAlwaysAndReadsWhatIsPresent) {
    EXPECT_EQ(written(CommsResult{}), json::parse(R"({"success": false})"));
    EXPECT_EQ(written(CommsResult{true, "7", "done"}),
              json::parse(R"({"success": true, "id": "7", "result": "done"})"));

    CommsResult result{true, "7", "r"};
    from_json(json::parse(R"({"success": false, "result": "s"})"), result);
    EXPECT_EQ(members(result), members(CommsResult{false, "7", "s"}));
    from_json(json("text"), result);
    EXPECT_EQ(members(result), members(CommsResult{false, "7", "s"}));
    EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] {
                             from_json(json::parse(R"({"id": "8", "success": 1})"), result);
                         }),
                         "type must be boolean, but is number"));
    EXPECT_EQ(members(result), members(CommsResult{false, "7", "s"}));
}

TEST(CommsMultiRequest, WritesByAppendingToWhatTheTargetHolds) {
    struct Case {
        json target;
        CommsMultiRequest batch;
        std::string error;
        json after;
    };
    const json post = json::parse(POST_JSON);
    const json get = json::parse(R"({"method": "Get"})");
    const std::vector<Case> cases = {
        {json(), {}, NOTHING_THROWN, json()},
        {json(), {"b", {}}, NOTHING_THROWN, json::parse(R"({"id": "b"})")},
        {json(), {"", {POST, CommsRequest{}}}, NOTHING_THROWN, json{{"requests", {post, get}}}},
        {json::parse(R"({"requests": [1], "x": 2})"),
         {"b", {POST, CommsRequest{}}},
         NOTHING_THROWN,
         json{{"id", "b"}, {"requests", {1, post, get}}, {"x", 2}}},
        {json::parse(R"({"requests": null})"),
         {"", {POST}},
         NOTHING_THROWN,
         json{{"requests", {post}}}},
        {json::parse(R"({"requests": "t"})"),
         {"b", {POST}},
         "cannot use push_back() with string",
         json::parse(R"({"id": "b", "requests": "t"})")},
        {json::array(),
         {"", {POST}},
         "cannot use operator[] with a string argument with array",
         json::array()},
        // A failing request leaves the member, created as null, and the requests before it.
        {json(),
         {"b", {CommsRequest{"x", "", "", "", static_cast<CommsRequestMethod>(2)}}},
         "CommsRequestMethodExt::to_string failed to determine known type: 2",
         json::parse(R"({"id": "b", "requests": null})")},
        {json(),
         {"", {POST, CommsRequest{"", "", "", "", static_cast<CommsRequestMethod>(2)}}},
         "CommsRequestMethodExt::to_string failed to determine known type: 2",
         json{{"requests", {post}}}},
    };
    for (auto c : cases) {
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { to_json(c.target, c.batch); }), c.error));
        EXPECT_EQ(c.target, c.after);
    }
}

TEST(CommsMultiRequest, ReadsByAppendingAFreshRequestPerItem) {
    struct Case {
        std::string document;
        std::string error;
        CommsMultiRequest expected;
    };
    const CommsRequest kept{"k", "", "", "", CommsRequestMethod::Post};
    const CommsRequest get{"", "", "", "", CommsRequestMethod::Get};
    const CommsMultiRequest before{"old", {kept}};
    const std::vector<Case> cases = {
        {std::string(R"({"id": "b", "requests": [)") + POST_JSON + R"(, {"method": "Get"}]})",
         NOTHING_THROWN,
         {"b", {kept, POST, get}}},
        {R"({"requests": null})", NOTHING_THROWN, before},
        {R"({"requests": []})", NOTHING_THROWN, before},
        {R"({"requests": {"y": {"method": "Get"}, "x": {"id": "1", "method": "Post"}}})",
         NOTHING_THROWN,
         {"old", {kept, {"1", "", "", "", CommsRequestMethod::Post}, get}}},
        // One request not wrapped in an array: its member values are taken as requests.
        {R"({"id": "b", "requests": {"id": "1", "method": "Post"}})", METHOD_FAILS, {"b", {kept}}},
        {R"({"requests": [{"method": "Get"}, {"id": "2"}, {"method": "Post"}]})",
         METHOD_FAILS,
         {"old", {kept, get}}},
        {R"({"requests": "Get"})", METHOD_FAILS, before},
        {R"([{"id": "b"}])", NOTHING_THROWN, before},
    };
    for (const auto& c : cases) {
        CommsMultiRequest batch = before;
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { from_json(json::parse(c.document), batch); }),
                     c.error))
            << c.document;
        EXPECT_EQ(members(batch), members(c.expected)) << c.document;
    }
}

TEST(CommsMultiResult, WritesByAppendingToWhatTheTargetHolds) {
    EXPECT_EQ(written(CommsMultiResult{}), json::parse(R"({"success": false})"));
    EXPECT_EQ(written(CommsMultiResult{"b", true, {CommsResult{}, {true, "1", "r"}}}),
              json::parse(R"({"id": "b", "success": true, "results": [
                  {"success": false}, {"success": true, "id": "1", "result": "r"}]})"));

    json target = json::parse(R"({"results": [{"success": true}]})");
    to_json(target, CommsMultiResult{"", false, {CommsResult{}}});
    EXPECT_EQ(target, json::parse(R"({"success": false,
                                      "results": [{"success": true}, {"success": false}]})"));

    json text = json::parse(R"({"results": 5})");
    EXPECT_TRUE(endsWith(thrownWhat<std::exception>([&] {
                             to_json(text, CommsMultiResult{"b", true, {CommsResult{}}});
                         }),
                         "cannot use push_back() with number"));
    EXPECT_EQ(text, json::parse(R"({"id": "b", "success": true, "results": 5})"));
}

TEST(CommsMultiResult, ReadsByAppendingAFreshResultPerItem) {
    struct Case {
        std::string document;
        std::string error;
        CommsMultiResult expected;
    };
    const CommsResult kept{true, "k", ""};
    const CommsMultiResult before{"old", true, {kept}};
    const std::vector<Case> cases = {
        {R"({"id": "b", "success": false, "results": [{"success": true, "id": "1"}, 5]})",
         NOTHING_THROWN,
         {"b", false, {kept, {true, "1", ""}, {}}}},
        {R"({"results": "done"})", NOTHING_THROWN, {"old", true, {kept, {}}}},
        {R"({"results": {"success": true, "id": "1", "result": "r"}})",
         NOTHING_THROWN,
         {"old", true, {kept, {}, {}, {}}}},
        {R"({"results": null})", NOTHING_THROWN, before},
        {"7", NOTHING_THROWN, before},
        {R"({"success": false, "results": [{"id": "1"}, {"id": 2}]})",
         "type must be string, but is number",
         {"old", false, {kept, {false, "1", ""}}}},
    };
    for (const auto& c : cases) {
        CommsMultiResult batch = before;
        EXPECT_TRUE(
            endsWith(thrownWhat<std::exception>([&] { from_json(json::parse(c.document), batch); }),
                     c.error))
            << c.document;
        EXPECT_EQ(members(batch), members(c.expected)) << c.document;
    }
}

TEST(CommsBatches, ReadingTheSameDocumentTwiceDoublesTheLists) {
    const json requests = json::parse(R"({"id": "b", "requests": [{"method": "Post"}]})");
    CommsMultiRequest batch;
    from_json(requests, batch);
    from_json(requests, batch);
    const CommsRequest post{"", "", "", "", CommsRequestMethod::Post};
    EXPECT_EQ(members(batch), members(CommsMultiRequest{"b", {post, post}}));

    const json results = json::parse(R"({"results": [{"id": "r"}]})");
    CommsMultiResult resultBatch;
    from_json(results, resultBatch);
    from_json(results, resultBatch);
    EXPECT_EQ(members(resultBatch),
              members(CommsMultiResult{"", false, {{false, "r", ""}, {false, "r", ""}}}));
}

}  // namespace
