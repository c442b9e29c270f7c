#include "types/SWDPackage.h"

#include "common/EnumTable.h"

namespace nix::type {

namespace {

constexpr detail::EnumTable<SWDAction, 4> s_actions{
    {"nix::type::SWDAction", "SWDActionExt", "types/SWDPackage", "58", "77"},
    {{{SWDAction::Unknown, "Unknown"},
      {SWDAction::InstallPackage, "InstallPackage"},
      {SWDAction::RemovePackage, "RemovePackage"},
      {SWDAction::RunScript, "RunScript"}}}};

}  // namespace

SWDAction SWDActionExt::parse(const std::string& text) {
    return s_actions.parse(text);
}

std::string SWDActionExt::to_string(SWDAction action) {
    return s_actions.toString(action);
}

SWDPackage::SWDPackage() noexcept = default;

void SWDPackage::clear() noexcept {
    number1 = 0;
    number2 = 0;
    flag = false;
    for (std::string* text :
         {&text1, &text2, &text3, &text4, &text5, &text6, &text7, &text8, &text9})
        text->clear();
    textList.clear();
}

}  // namespace nix::type
