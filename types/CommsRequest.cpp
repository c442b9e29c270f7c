#include "types/CommsRequest.h"

#include "common/EnumTable.h"

namespace nix::type {

namespace {

constexpr detail::EnumTable<CommsRequestMethod, 2> s_methods{
    {"nix::type::CommsRequestMethod", "CommsRequestMethodExt", "types/CommsRequest", "27", "43"},
    {{{CommsRequestMethod::Get, "Get"}, {CommsRequestMethod::Post, "Post"}}}};

}  // namespace

CommsRequestMethod CommsRequestMethodExt::parse(const std::string& text) {
    return s_methods.parse(text);
}
std::string CommsRequestMethodExt::to_string(CommsRequestMethod method) {
    return s_methods.toString(method);
}

}  // namespace nix::type
