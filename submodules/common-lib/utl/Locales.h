// Process-wide locales: the invariant locale in which exception texts and
// user messages are rendered.
#pragma once

#include <locale>
#include <string>

namespace Locales
{
// One process-wide "en_US.utf8" locale made by the Boost.Locale generator with
// the messages path "." and the domain "messages", created on first call.
const std::locale& GetInvariantLocale();
} // namespace Locales
