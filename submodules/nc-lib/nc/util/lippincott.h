// Describes the exception being handled, for use inside a catch-all handler.
#pragma once

#include <string>

// "NCInternalError: ", "NCError: " or "Exception: " followed by the exception's
// own messages in the global locale; "std::runtime_error: " or
// "std::exception: " followed by what(); "Unknown Exception" for anything else;
// "Unexpected error, no active exception" outside a handler; "Unknown
// Exception 2" when building the text fails.
std::string lippincott();
