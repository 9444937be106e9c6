#include "utl/Locales.h"

#include <boost/locale/generator.hpp>

namespace Locales
{
const std::locale& GetInvariantLocale()
{
    static const std::locale sInvariantLocale = [] {
        boost::locale::generator gen;
        gen.add_messages_path(".");
        gen.add_messages_domain("messages");
        return gen("en_US.utf8");
    }();
    return sInvariantLocale;
}
} // namespace Locales
