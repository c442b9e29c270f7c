#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Export.h"

namespace nix::type {

// The kinds of software-distribution work. Unknown is an ordinary value, not an error marker.
enum class SWDAction : std::uint32_t {
    Unknown = 0,
    InstallPackage = 1,
    RemovePackage = 2,
    RunScript = 3,
};

namespace SWDActionExt {
AGENTMODEL_EXPORT SWDAction parse(const std::string& text);
AGENTMODEL_EXPORT std::string to_string(SWDAction action);
}  // namespace SWDActionExt

// A software-distribution package as the host fills it; it has no JSON form. The library gives
// its members no meaning beyond their values after construction and clear().
class AGENTMODEL_EXPORT SWDPackage {
  public:
    SWDPackage() noexcept;

    // Back to the constructed values, keeping the storage of the texts and of the list, so that
    // refilling to the same sizes allocates nothing.
    void clear() noexcept;

    std::int32_t number1 = 0;
    std::string text1;
    std::int32_t number2 = 0;
    bool flag = false;
    std::string text2;
    std::string text3;
    std::string text4;
    std::string text5;
    std::string text6;
    std::string text7;
    std::string text8;
    std::string text9;
    std::vector<std::string> textList;
};

}  // namespace nix::type
