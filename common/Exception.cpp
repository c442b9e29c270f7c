#include "common/Exception.h"

#include <sstream>

namespace nix {

namespace {

std::string formatCode(unsigned int code) {
    std::ostringstream out;
    out << std::hex << std::showbase << std::nouppercase << code;
    return out.str();
}

}  // namespace

Exception::Exception(std::string message, unsigned int code, std::string function, std::string file,
                     std::string line)
    : m_what("[" + formatCode(code) + "] " + std::move(message)),
      m_function(std::move(function)),
      m_file(std::move(file)),
      m_line(std::move(line)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    return m_what.c_str();
}

std::string Exception::where() const {
    return m_file + "[" + m_line + "] " + m_function;
}

}  // namespace nix
