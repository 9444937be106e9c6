// Features whose subsystem is not built.
//
// Every place that reaches such a feature calls ThrowNotSupportedYet (today
// only the stub models of the tests do), so that the caller gets a
// clear error instead of a silent gap or a made-up result, and so that the
// places are easy to find with one search once the subsystem arrives.
// Through the C interface the error becomes code 1 with this text as the
// last error.
#pragma once

#include <string>

// Throws NCError (level 2) with the text "<strWhat> is not supported yet.".
[[noreturn]] void ThrowNotSupportedYet(const std::string& strWhat);
