#pragma once

#include <exception>
#include <string>

#include "common/Export.h"

// The one error code that every throw of nix::Exception passes.
inline constexpr unsigned int TYPE_ERROR_CODE = 0x0B040621;

namespace nix {

using ::TYPE_ERROR_CODE;

// The library's own exception: a message prefixed with the error code in hexadecimal, and the
// place it was thrown from (source file text, line text and the function's signature text).
class AGENTMODEL_EXPORT Exception : public std::exception {
  public:
    Exception(std::string message, unsigned int code, std::string function, std::string file,
              std::string line);
    ~Exception() override;

    const char* what() const noexcept override;
    virtual std::string where() const;

  private:
    std::string m_what;
    std::string m_function;
    std::string m_file;
    std::string m_line;
};

}  // namespace nix
