// The library exception a call throws, for tests that check its class and
// its text rather than only that something was thrown.
#pragma once

#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "utl/Exception.h"

// The invariant text of the library exception f throws. A test failure when
// f throws nothing or an exception of another class than E exactly (a
// derived class too); other exceptions pass through to the test.
template <class E, class F>
std::string ThrownText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        if (typeid(e) != typeid(E))
            ADD_FAILURE() << "thrown: " << typeid(e).name() << " (" << e.GetInvariantText() << ")";
        return e.GetInvariantText();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}
