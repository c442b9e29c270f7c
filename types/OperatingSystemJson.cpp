#include "types/OperatingSystem.h"

#include "common/Fields.h"

namespace nix::type {

namespace {

using detail::field;
using nlohmann::json;

// "isServer" comes before "rootFSName" both ways; on reading, that order decides which error a
// document with several wrong keys raises. The services follow the table.
const auto s_osFields = std::tuple{
    field("type", &OS::type),
    field("hostname", &OS::hostname),
    field("architecture", &OS::architecture),
    field("name", &OS::name),
    field("releaseName", &OS::releaseName),
    field("release", &OS::release),
    field("servicePack", &OS::servicePack),
    field("serialNumber", &OS::serialNumber),
    field("kernelVersion", &OS::kernelVersion),
    field("kernelBuild", &OS::kernelBuild),
    field("kernelBuildDate", &OS::kernelBuildDate),
    field("kernelIsSMP", &OS::kernelIsSMP),
    field("isServer", &OS::isServer),
    field("rootFSName", &OS::rootFSName),
    field("distribution", &OS::distribution),
    field("primaryUser", &OS::primaryUser),
    field("locale", &OS::locale),
    field("installDate", &OS::installDate),
    field("lastBootTime", &OS::lastBootTime),
};

const auto s_memoryFields = std::tuple{
    field("totalRamKB", &Memory::totalRamKB),
    field("freeRamKB", &Memory::freeRamKB),
    field("totalSwapKB", &Memory::totalSwapKB),
    field("freeSwapKB", &Memory::freeSwapKB),
};

// Services travel as an array of one-member objects, name -> text.
void writeServices(json& j, const TextPairs& services) {
    if (services.empty())
        return;
    json array = json::array();
    for (const auto& [name, text] : services) {
        json element = json::object();
        element[name] = text;
        array.push_back(std::move(element));
    }
    j["services"] = std::move(array);
}

// A services element gives its first member: the first value (a member's or element's, or the
// element itself for a scalar; null raises "cannot get value") must be a text, and the element
// must be an object to give a name ("cannot use key() for non-object iterators"; an empty array
// raises that at once). An empty object has no first member: it stands for itself, so it is
// refused as a non-text and nothing past its end is read.
std::pair<std::string, std::string> readService(const json& element) {
    std::string text;
    if (!(element.is_array() && element.empty())) {
        const json& first = element.is_object() && element.empty() ? element : *element.begin();
        text = first.get<std::string>();
    }
    std::string name = element.begin().key();
    return {std::move(name), std::move(text)};
}

}  // namespace

void to_json(json& j, const OS& os) {
    detail::writeFields(j, os, s_osFields);
    writeServices(j, os.services);
}

void from_json(const json& j, OS& os) {
    detail::readFields(j, os, s_osFields);
    if (const json* services = detail::findMember(j, "services")) {
        for (const json& element : *services)
            os.services.push_back(readService(element));
    }
}

void to_json(json& j, const Memory& memory) {
    detail::writeFields(j, memory, s_memoryFields);
}

void from_json(const json& j, Memory& memory) {
    detail::readFields(j, memory, s_memoryFields);
}

// Each variable is one member, written even when its value is empty; a later variable of the
// same name replaces the earlier one. No variables leave the target as it was.
void to_json(json& j, const Environment& environment) {
    for (const auto& [name, value] : environment.variables)
        j[name] = value;
}

// Every member of the document is a variable, in key order. A document that is not an object is
// walked all the same: null and an empty array add nothing, anything else fails at its first
// value, with the type error for a non-text and the key error for a text.
void from_json(const json& j, Environment& environment) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string value = it.value().get<std::string>();
        environment.variables.emplace_back(it.key(), std::move(value));
    }
}

}  // namespace nix::type
