// libFuzzer entry point for the object-stream readers: any byte string read
// as a persistent object with stream directories, as members of every kind,
// as a polymorphic object by class name or as a typed offset directory must
// either be read or be refused with the streaming layer's errors; it must
// never crash, hang or allocate by a stored count the data cannot back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/locale/encoding_errors.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/TypedStream.h"

namespace
{
enum class Kind : int
{
    A,
    B
};

class Inner : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    std::vector<std::string> mNames;
    std::map<int, std::vector<double>> mValues;
};
DV_USTREAMABLE_DEFINE_DATA(Inner, 1, "FZI");
bool Inner::UStreamableWrite(std::ostream&)
{
    return true;
}
bool Inner::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    InputStreamDirectory dir(is);
    ReadFromStreamDir(mNames, dir, 1, false);
    ReadFromStreamDir(mValues, dir, 2, true);
    dir.Close();
    return true;
}

class Outer : public virtual UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    std::set<int> mIds;
    std::vector<std::shared_ptr<Inner>> mInner;
    std::unique_ptr<Inner> mpOptional;
    std::map<boost::tuples::tuple<int, int, int>, float> mTriples;
    boost::uuids::uuid mId{};
    Kind meKind = Kind::A;
    std::vector<std::pair<std::pair<int, std::string>, float>> mPairs;
};
DV_USTREAMABLE_DEFINE_DATA(Outer, 2, "FZO");
bool Outer::UStreamableWrite(std::ostream&)
{
    return true;
}
bool Outer::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    InputStreamDirectory dir(is);
    ReadFromStreamDir(mIds, dir, 1, false);
    ReadFromStreamDir(mInner, dir, 2, false);
    SafeReadPointerFromStreamDir(mpOptional, dir, 3, false);
    ReadFromStreamDir(mTriples, dir, 4, false);
    ReadFromStreamDir(mId, dir, 5, false);
    ReadFromStreamDir(meKind, dir, 6, false);
    ReadFromStreamDir(mPairs, dir, 7, true);
    dir.Close();
    return true;
}

FactoryRepository<UStreamBase*> OuterCreatorRegistrator(FactoryTypeName<Outer>(), "Outer",
                                                        [](const boost::any&) -> UStreamBase* { return new Outer; });

void ReadAsObjects(const std::string& bytes)
{
    std::istringstream is(bytes, std::ios::in | std::ios::binary);
    Outer o;
    is >> o;
    is.clear();
    is.seekg(0);
    delete ReadObjectFromStream<UStreamBase*>(is, boost::any());
}

void ReadAsTypedDirectory(const std::string& bytes)
{
    std::istringstream is(bytes, std::ios::in | std::ios::binary);
    StreamReader reader(is);
    StreamDirectoryReader dir(reader);
    for (std::size_t i = 0; i < dir.GetStreamCount(); ++i)
        if (StreamReader* p = dir.GetStream(i, std::nothrow))
            (void)p->ReadStdString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        ReadAsObjects(bytes);
    } catch (const Exception&) {
    } catch (const boost::locale::conv::conversion_error&) {
    }
    try {
        ReadAsTypedDirectory(bytes);
    } catch (const StreamException&) {
    }
    return 0;
}
