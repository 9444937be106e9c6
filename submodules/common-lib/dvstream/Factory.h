// Polymorphic objects by class name. Concrete classes register a stable
// stored name (the product name) and a creator under the pointer type of
// their base (UStreamBase*, VarObsInfo*); WriteObjectToStream stores the
// product name as a binary string followed by the object's stream, and
// ReadObjectFromStream re-creates the object from it.
//
// Registration, in the class's .cpp file:
//
//     UStreamBase* ScaleSegmentObjectCreator(const boost::any&) { return new ScaleSegment; }
//     static FactoryRepository<UStreamBase*> ScaleSegmentCreatorRegistrator(
//         FactoryTypeName<ScaleSegment>(), "ScaleSegment", &ScaleSegmentObjectCreator);
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <boost/any.hpp>

#include "dvstream/BinaryIO.h"
#include "dvstream/UStream.h"

// The type-identification name used for registration and lookup; a leading
// '*' (the platform's mark for types local to one module) is dropped.
std::string FactoryTypeNameOf(const std::type_info& info);
template <class T>
std::string FactoryTypeName()
{
    return FactoryTypeNameOf(typeid(T));
}

namespace OBJCREAT_Details
{
class ProductFactoryBase
{
public:
    virtual ~ProductFactoryBase();

    // The product name registered for exactly this type name here, or "".
    std::string GetRealName(const std::string& strTypeName) const;
    void SetRealName(const std::string& strTypeName, const std::string& strProductName);

private:
    std::map<std::string, std::string> mTypeToProduct;
};

template <class BasePtr>
class ProductFactory : public ProductFactoryBase
{
public:
    using Creator = std::function<BasePtr(const boost::any&)>;

    void SetCreator(const std::string& strProductName, Creator creator)
    {
        mCreators[strProductName] = std::move(creator);
    }
    // The creator of a product name, or null.
    const Creator* FindCreator(const std::string& strProductName) const
    {
        const auto it = mCreators.find(strProductName);
        return it == mCreators.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Creator> mCreators;
};

class FactoryRepositoryBase
{
public:
    using FactoryMap = std::map<std::string, std::shared_ptr<ProductFactoryBase>>;

    // The process-wide registry, created empty on first use.
    static FactoryMap& GetNameToProductFactoryMap();
    // The factory registered under a base key, or null.
    static std::shared_ptr<ProductFactoryBase> GetFactory(const std::string& strBaseKey);
    // The product name of a type from whichever factory knows it (base keys in
    // ascending order); throws Exception when none does.
    static std::string GetRealName(const std::string& strTypeName);
};

// The base key of a base pointer type ("P11UStreamBase" for UStreamBase*).
template <class BasePtr>
std::string BaseKey()
{
    return typeid(BasePtr).name();
}

[[noreturn]] void ThrowNoFactory(const std::string& strBaseKey);
[[noreturn]] void ThrowNoFactoryMethod(const std::string& strProductName);
} // namespace OBJCREAT_Details

// One registration: an object without data whose constructor records the
// creator under the product name and the product name under the type name.
// A later registration of the same names replaces the earlier.
template <class BasePtr>
class FactoryRepository
{
public:
    using Creator = typename OBJCREAT_Details::ProductFactory<BasePtr>::Creator;

    FactoryRepository(const std::string& strTypeName, const std::string& strProductName, Creator creator)
    {
        using namespace OBJCREAT_Details;
        const std::string key = BaseKey<BasePtr>();
        auto factory = std::dynamic_pointer_cast<ProductFactory<BasePtr>>(FactoryRepositoryBase::GetFactory(key));
        if (!factory) {
            factory = std::make_shared<ProductFactory<BasePtr>>();
            FactoryRepositoryBase::GetNameToProductFactoryMap()[key] = factory;
        }
        factory->SetCreator(strProductName, std::move(creator));
        factory->SetRealName(strTypeName, strProductName);
    }
};

// Writes the product name of the object's dynamic class, then the object.
// A null pointer throws std::bad_typeid and an unregistered class throws
// Exception, both before anything is written.
template <class Ptr>
bool WriteObjectToStream(const Ptr& pObject, std::ostream& os)
{
    if (!pObject)
        throw std::bad_typeid();
    const auto& object = *pObject;
    const std::string strProduct =
        OBJCREAT_Details::FactoryRepositoryBase::GetRealName(FactoryTypeNameOf(typeid(object)));
    WriteBinaryString(strProduct, os);
    os << static_cast<const UStreamBase&>(object);
    return os.rdstate() == std::ios_base::goodbit;
}

// Reads one stored object and returns it as a new object owned by the caller.
// A stream that fails while the name is read gives null without throwing; a
// name in the legacy single-byte form with a byte that is no character throws
// the conversion error of ReadBinaryString; an unknown base or product name
// throws Exception. The object is returned even when its own data could not
// be read: the caller checks the stream.
template <class BasePtr>
BasePtr ReadObjectFromStream(std::istream& is, const boost::any& arg)
{
    using namespace OBJCREAT_Details;
    std::string strProduct;
    ReadBinaryString(strProduct, is);
    if (is.rdstate() != std::ios_base::goodbit)
        return nullptr;
    const std::string key = BaseKey<BasePtr>();
    const auto factory = std::dynamic_pointer_cast<ProductFactory<BasePtr>>(FactoryRepositoryBase::GetFactory(key));
    if (!factory)
        ThrowNoFactory(key);
    const auto* creator = factory->FindCreator(strProduct);
    if (!creator && strProduct == "PLuginTransform")
        creator = factory->FindCreator("PluginTransform");
    if (!creator)
        ThrowNoFactoryMethod(strProduct);
    // Owned here until returned, so that an exception raised while the object
    // reads its data does not leak it.
    std::unique_ptr<std::remove_pointer_t<BasePtr>> pObject((*creator)(arg));
    if (pObject)
        is >> static_cast<UStreamBase&>(*pObject);
    return pObject.release();
}
