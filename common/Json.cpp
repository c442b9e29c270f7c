#include "common/Json.h"

#include "common/Fields.h"

template <typename T>
void getValue(const nlohmann::json& j, const std::string& key, T& out) {
    nix::detail::readValue(j, key, out);
}

template <typename T, int Selector>
void setValue(nlohmann::json& j, const std::string& key, std::type_identity_t<T> value) {
    if (value.empty())
        return;
    j[key] = std::move(value);
}

template void getValue<std::string>(const nlohmann::json&, const std::string&, std::string&);
template void getValue<bool>(const nlohmann::json&, const std::string&, bool&);
template void getValue<unsigned int>(const nlohmann::json&, const std::string&, unsigned int&);
template void setValue<std::string, 0>(nlohmann::json&, const std::string&, std::string);
