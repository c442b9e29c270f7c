#include "types/Configuration.h"

namespace nix::type {

CustomCommand ConfigurationExt::findCommand(const std::string& text,
                                            const std::vector<CustomCommand>& commands) {
    for (const CustomCommand& command : commands) {
        if (command.path.find(text) != std::string::npos)
            return command;
    }
    return {};
}

}  // namespace nix::type
