// The text of the library exception a call throws, "(no error)" when it
// throws none; other exceptions pass through to the test.
#pragma once

#include <functional>
#include <string>

#include "utl/Exception.h"

inline std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "(no error)";
}
