// Process-wide text environment: the C library and standard-library locales,
// the invariant locale, the user's decimal separator and message lookup.
#pragma once

#include <locale>
#include <string>
#include <vector>

namespace Locales
{
enum class DecSeparator
{
    Point = 0,
    Comma = 1
};

// Sets the C library's locale to localeName, generates the global standard
// library locale (with gettext catalogues under messagesPath/<lang>/LC_MESSAGES)
// and gives it the decimal separator of the user's environment. Call once at
// start-up, before any other use of locales. A localeName the machine does
// not have makes it throw nothing (the invariant locale stands in where the
// generator refuses the name); an environment (LANG, LC_*) that names a
// locale the machine does not have makes it throw the standard library's
// std::runtime_error, as std::locale("") does, and leaves the global locale
// as it was.
void InitLibraries(const std::string& messagesPath, const std::string& localeName);

// One process-wide "en_US.utf8" locale made by the Boost.Locale generator with
// the messages path "." and the domain "messages", created on first call and
// never destroyed.
const std::locale& GetInvariantLocale();

// Whether the C library's current locale writes 1.1 with a point or a comma.
// Any other separator counts as a point.
DecSeparator GetDecimalSeparator();

namespace Detail
{
// Numeric punctuation with a fixed decimal point and no digit grouping.
template <class CharT>
class CustomDecSep : public std::numpunct<CharT>
{
public:
    explicit CustomDecSep(CharT decimalPoint, size_t refs = 0) : std::numpunct<CharT>(refs), mDecimalPoint(decimalPoint)
    {}

protected:
    CharT do_decimal_point() const override { return mDecimalPoint; }
    CharT do_thousands_sep() const override { return CharT(0); }
    std::string do_grouping() const override { return std::string(); }

private:
    CharT mDecimalPoint;
};

// The message domains found for localeName under messagesPath: the stems of
// the ".mo" files (extension compared without regard to case) in
// messagesPath/<localeName without extension>/LC_MESSAGES, in listing order,
// each once, "messages" first when present. Empty when there is no catalogue.
std::vector<std::string> CollectMessageDomains(const std::string& messagesPath, const std::string& localeName);

// The decimal point used by std::locale("") (the user's environment); throws
// as std::locale("") does when the environment names a locale the machine
// does not have.
char GetUserDecimalPoint();
} // namespace Detail
} // namespace Locales

namespace dv3
{
// Translation of text through the message catalogue facet of loc. Without such
// a facet only the 7-bit characters of text are kept. Null or empty text gives
// an empty string.
template <class CharT = char>
std::basic_string<CharT> gettext(const CharT* text, const std::locale& loc = std::locale());

// As gettext, with a translation context.
template <class CharT = char>
std::basic_string<CharT> pgettext(const CharT* context, const CharT* text, const std::locale& loc = std::locale());

template <>
std::string gettext<char>(const char* text, const std::locale& loc);
template <>
std::string pgettext<char>(const char* context, const char* text, const std::locale& loc);

// The cross-validation label of principal-component models, translated in the
// context "CV = Cross-validation".
std::string pgettext_cv(const char* text, const std::locale& loc = std::locale());
} // namespace dv3
