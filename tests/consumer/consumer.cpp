// Reads an agent setting, writes it back, converts scan-type codes and reaches the scheduler:
// enough to show that the installed headers, the library and its dependencies fit together.

#include <iostream>

#include <nlohmann/json.hpp>

#include "common/Exception.h"
#include "schedule/Schedule.h"
#include "types/AgentSetting.h"
#include "util/Log.h"

int main() {
    const auto setting = nlohmann::json::parse(R"({"type": "Inventory", "options": {"a": "1"}})")
                             .get<nix::type::AgentSetting>();
    const nlohmann::json written = setting;
    std::cout << written.dump() << "\n";
    for (const auto& name : nix::type::getScanTypes("08"))
        std::cout << name << "\n";
    try {
        nix::type::AgentSettingTypeExt::parse("inventory");
    } catch (const nix::Exception& e) {
        std::cout << e.what() << "\n";
    }
    // The scheduler's interface links too.
    std::cout << nix::Schedule::YYYYMMDD_FORMAT << "\n";
    return 0;
}
