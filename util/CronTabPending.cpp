// Temporary scaffolding so that the library links while the crontab editor and the command
// runner are written; removed when they land.
#include <stdexcept>

#include "util/CronTab.h"
#include "util/RunScript.h"

namespace nix {

CronTab::CronTab(std::string lockFile) : m_lockFile(std::move(lockFile)) {}
int CronTab::replace(const std::string&, const std::string&) {
    throw std::logic_error("CronTab::replace not built yet");
}
int CronTab::remove(const std::string&) {
    throw std::logic_error("CronTab::remove not built yet");
}
void CronTab::useFile(std::string) {
    throw std::logic_error("CronTab::useFile not built yet");
}
int runScript(std::string, std::string&, std::string&, unsigned int, bool) {
    throw std::logic_error("runScript not built yet");
}

}  // namespace nix
