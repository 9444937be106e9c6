/*
 * Holds the untemplated half of the object factory: one process-wide map from base key to factory,
 * and in each factory a map from type name to product name. Registrations fill both. Writing an
 * object calls GetRealName for the name to store; reading one calls GetFactory to reach the
 * creators.
 */
#include "dvstream/Factory.h"

#include "utl/Exception.h"

std::string FactoryTypeNameOf(const std::type_info& info)
{
    const char* szName = info.name();
    // Registration and lookup both strip the mark, so "*3Foo" and "3Foo" give the same key.
    if (*szName == '*')
        ++szName;
    return szName;
}

namespace OBJCREAT_Details
{
ProductFactoryBase::~ProductFactoryBase() = default;

std::string ProductFactoryBase::GetRealName(const std::string& strTypeName) const
{
    const auto it = mTypeToProduct.find(strTypeName);
    return it == mTypeToProduct.end() ? std::string() : it->second;
}

void ProductFactoryBase::SetRealName(const std::string& strTypeName, const std::string& strProductName)
{
    mTypeToProduct[strTypeName] = strProductName;
}

// Built on the first call, so registrators in different source files can run during static
// initialization in any order.
FactoryRepositoryBase::FactoryMap& FactoryRepositoryBase::GetNameToProductFactoryMap()
{
    // Never destroyed: calls made while the process exits use it.
    static FactoryMap& spNameToProductFactoryMap = *new FactoryMap();
    return spNameToProductFactoryMap;
}

std::shared_ptr<ProductFactoryBase> FactoryRepositoryBase::GetFactory(const std::string& strBaseKey)
{
    const auto& map = GetNameToProductFactoryMap();
    const auto it = map.find(strBaseKey);
    return it == map.end() ? nullptr : it->second;
}

std::string FactoryRepositoryBase::GetRealName(const std::string& strTypeName)
{
    for (const auto& [key, factory] : GetNameToProductFactoryMap()) {
        std::string strName = factory->GetRealName(strTypeName);
        // Empty means this factory lacks the type, so a type registered with an empty product name
        // is passed over too.
        if (!strName.empty())
            return strName;
    }
    throw Exception(ExceptionMessage("'{1}' is not a registered type in FactoryRepository.") % strTypeName);
}

void ThrowNoFactory(const std::string& strBaseKey)
{
    throw Exception(ExceptionMessage("Internal error: No factory found that produces '{1}'.") % strBaseKey);
}

void ThrowNoFactoryMethod(const std::string& strProductName)
{
    throw Exception(ExceptionMessage("Internal error: Could not find a factory method for '{1}'.") % strProductName);
}
} // namespace OBJCREAT_Details
