#include "utl/Locales.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <sstream>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/localization_backend.hpp>
#include <boost/locale/message.hpp>

namespace Locales
{
namespace
{
// A generator on the ICU backend: its collators honour the strength levels
// and its converters fold case by the full Unicode rules.
boost::locale::generator MakeGenerator()
{
    boost::locale::localization_backend_manager mgr = boost::locale::localization_backend_manager::global();
    const std::vector<std::string> all = mgr.get_all_backends();
    if (std::find(all.begin(), all.end(), "icu") != all.end())
        mgr.select("icu");
    return boost::locale::generator(mgr);
}
} // namespace

const std::locale& GetInvariantLocale()
{
    // Never destroyed: an error text formed while the process exits needs it.
    static const std::locale& sInvariantLocale = *new std::locale([] {
        boost::locale::generator gen = MakeGenerator();
        gen.add_messages_path(".");
        gen.add_messages_domain("messages");
        return gen("en_US.utf8");
    }());
    return sInvariantLocale;
}

DecSeparator GetDecimalSeparator()
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", 1.1);
    return buf[1] == ',' ? DecSeparator::Comma : DecSeparator::Point;
}

namespace Detail
{
char GetUserDecimalPoint()
{
    std::ostringstream os;
    os.imbue(std::locale(""));
    os << 1.1;
    const std::string s = os.str();
    return s.size() > 1 ? s[1] : '.';
}

std::vector<std::string> CollectMessageDomains(const std::string& messagesPath, const std::string& localeName)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> domains;
    if (messagesPath.empty() || localeName.empty())
        return domains;
    fs::path folder = fs::path(messagesPath) / localeName;
    folder.replace_extension();
    folder /= "LC_MESSAGES";
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        return domains;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!boost::algorithm::iequals(p.extension().string(), ".mo"))
            continue;
        const std::string stem = p.stem().string();
        if (std::find(domains.begin(), domains.end(), stem) == domains.end())
            domains.push_back(stem);
    }
    const auto msg = std::find(domains.begin(), domains.end(), "messages");
    if (msg != domains.end())
        std::rotate(domains.begin(), msg, msg + 1);
    return domains;
}
} // namespace Detail

void InitLibraries(const std::string& messagesPath, const std::string& localeName)
{
    namespace fs = boost::filesystem;
    std::setlocale(LC_ALL, localeName.c_str());
    fs::path::imbue(GetInvariantLocale());

    const char decimalPoint = Detail::GetUserDecimalPoint();

    boost::locale::generator gen = MakeGenerator();
    const std::vector<std::string> domains = Detail::CollectMessageDomains(messagesPath, localeName);
    if (!domains.empty()) {
        gen.add_messages_path(messagesPath);
        for (const std::string& d : domains)
            gen.add_messages_domain(d);
    } else {
        gen.add_messages_path(".");
        gen.add_messages_domain("messages");
    }

    std::locale loc;
    try {
        loc = gen(localeName);
    } catch (const std::exception&) {
        loc = GetInvariantLocale();
    }
    loc = std::locale(loc, new Detail::CustomDecSep<char>(decimalPoint));
    loc = std::locale(
        loc, new Detail::CustomDecSep<wchar_t>(static_cast<wchar_t>(static_cast<unsigned char>(decimalPoint))));
    std::locale::global(loc);
    fs::path::imbue(loc);
}
} // namespace Locales

namespace dv3
{
namespace
{
std::string SevenBitOnly(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 1 && c <= 126)
            out += *p;
    }
    return out;
}
} // namespace

template <>
std::string gettext<char>(const char* text, const std::locale& loc)
{
    if (text == nullptr || *text == '\0')
        return std::string();
    if (!std::has_facet<boost::locale::message_format<char>>(loc))
        return SevenBitOnly(text);
    return boost::locale::gettext(text, loc);
}

template <>
std::string pgettext<char>(const char* context, const char* text, const std::locale& loc)
{
    if (text == nullptr || *text == '\0')
        return std::string();
    if (!std::has_facet<boost::locale::message_format<char>>(loc))
        return SevenBitOnly(text);
    return boost::locale::pgettext(context ? context : "", text, loc);
}

std::string pgettext_cv(const char* text, const std::locale& loc)
{
    return pgettext<char>("CV = Cross-validation", text, loc);
}
} // namespace dv3
