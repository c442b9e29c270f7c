#include "util/RunScript.h"

#include "util/Process.h"

namespace nix {

int runScript(std::string command, std::string& out, std::string& err, unsigned int timeoutSeconds,
              bool clearOutput) {
    if (clearOutput) {
        out.clear();
        err.clear();
    }
    return detail::runProcess({"/bin/sh", "-c", std::move(command)}, false, out, err,
                              timeoutSeconds);
}

}  // namespace nix
