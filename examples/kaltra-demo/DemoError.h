// The one error type of the example program: a message for standard error.
// main() prints it on one line and exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace demo
{
class DemoError : public std::runtime_error
{
public:
    explicit DemoError(const std::string& message) : std::runtime_error(message) {}
};
} // namespace demo
