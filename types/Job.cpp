// Temporary scaffolding so that the library links while the job-file operations are written.
#include <stdexcept>

#include "types/Job.h"

namespace nix::type {

Job::Job(AgentSetting, std::string) { throw std::logic_error("Job(AgentSetting) not built yet"); }
Job::Job(const std::string&) { throw std::logic_error("Job(path) not built yet"); }
void Job::cache(const std::string&) { throw std::logic_error("Job::cache not built yet"); }
int Job::accept(const std::string&) { throw std::logic_error("Job::accept not built yet"); }
int Job::acceptFile(const std::string&) { throw std::logic_error("not built yet"); }
bool Job::parseJSON(const std::string&) { throw std::logic_error("not built yet"); }
bool Job::parseFile(const std::string&) { throw std::logic_error("not built yet"); }

}  // namespace nix::type
