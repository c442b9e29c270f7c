#include "types/SoftwareDistributionPackage.h"

#include "common/EnumTable.h"

namespace nix::type {

namespace {

constexpr std::array<std::pair<SoftwareDistributionAction, std::string_view>, 4> s_actionTexts{{
    {SoftwareDistributionAction::None, "None"},
    {SoftwareDistributionAction::Install, "Install"},
    {SoftwareDistributionAction::Update, "Update"},
    {SoftwareDistributionAction::Remove, "Remove"},
}};

// The two messages name the enumeration differently: parse's names the companion,
// to_string's the enumeration itself, without "Ext". Hence one table per direction.
constexpr detail::EnumTable<SoftwareDistributionAction, 4> s_parseActions{
    {"nix::type::SoftwareDistributionAction", "SoftwareDistributionActionExt",
     "types/SoftwareDistributionPackage", "39", "59"},
    s_actionTexts};

constexpr detail::EnumTable<SoftwareDistributionAction, 4> s_writeActions{
    {"nix::type::SoftwareDistributionAction", "SoftwareDistributionAction",
     "types/SoftwareDistributionPackage", "39", "59"},
    s_actionTexts};

}  // namespace

SoftwareDistributionAction SoftwareDistributionActionExt::parse(const std::string& text) {
    return s_parseActions.parse(text);
}

std::string SoftwareDistributionActionExt::to_string(SoftwareDistributionAction action) {
    return s_writeActions.toString(action);
}

}  // namespace nix::type
