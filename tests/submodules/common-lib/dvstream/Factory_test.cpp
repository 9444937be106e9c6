#include "dvstream/Factory.h"

#include <cstdint>
#include <sstream>

#include <boost/locale/encoding_errors.hpp>
#include <gtest/gtest.h>

#include "DvStreamTestUtil.h"
#include "dvstream/DvStreamError.h"
#include "utl/Exception.h"

using dvstream_test::Bytes;
using dvstream_test::InBytes;

namespace
{
struct Project
{
    int mnId = 0;
};

// A filter built for a project, registered under its own name and found also
// under the misspelt stored name "PLuginTransform".
class PluginLike : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    explicit PluginLike(std::shared_ptr<const Project> p) : mpProject(std::move(p)) {}
    std::shared_ptr<const Project> mpProject;
    std::int32_t mnValue = 0;
};
DV_USTREAMABLE_DEFINE_DATA(PluginLike, 1, "PLT");
bool PluginLike::UStreamableWrite(std::ostream& os)
{
    return WriteFourBytes(&mnValue, 1, os);
}
bool PluginLike::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadFourBytes(&mnValue, 1, is);
}

UStreamBase* PluginLikeObjectCreator(const boost::any& arg)
{
    return new PluginLike(boost::any_cast<std::shared_ptr<const Project>>(arg));
}
FactoryRepository<UStreamBase*> PluginLikeCreatorRegistrator(FactoryTypeName<PluginLike>(), "PluginTransform",
                                                             &PluginLikeObjectCreator);

// A class that ignores the argument; its creator may also decline.
class Segment : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
    std::string mstrName;
};
DV_USTREAMABLE_DEFINE_DATA(Segment, 1, "SEG");
bool Segment::UStreamableWrite(std::ostream& os)
{
    return WriteBinaryString(mstrName, os);
}
bool Segment::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadBinaryString(mstrName, is);
}
bool gbDecline = false;
FactoryRepository<UStreamBase*> SegmentCreatorRegistrator(FactoryTypeName<Segment>(), "ScaleSegment",
                                                          [](const boost::any&) -> UStreamBase* {
                                                              return gbDecline ? nullptr : new Segment;
                                                          });

// A class whose read raises the stream error of a required member.
class Throwing : public UStreamBase
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
};
DV_USTREAMABLE_DEFINE_DATA(Throwing, 1, "THR");
bool Throwing::UStreamableWrite(std::ostream&)
{
    return true;
}
bool Throwing::UStreamableRead(std::istream&)
{
    throw DvStreamError(ExceptionMessage("Error when reading from stream."));
}
FactoryRepository<UStreamBase*> ThrowingCreatorRegistrator(FactoryTypeName<Throwing>(), "Throwing",
                                                           [](const boost::any&) -> UStreamBase* {
                                                               return new Throwing;
                                                           });

class Unregistered : public UStreamBase
{};

// A second base with its own repository.
class Info : public UStreamBase
{};
class QualInfo : public Info
{
public:
    DV_USTREAMABLE_DECLARE(UStreamBase)
};
DV_USTREAMABLE_DEFINE_DATA(QualInfo, 1, "QI");
bool QualInfo::UStreamableWrite(std::ostream&)
{
    return true;
}
bool QualInfo::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is);
}
FactoryRepository<Info*> QualInfoCreatorRegistrator(FactoryTypeName<QualInfo>(), "QualitativeVariableInfo",
                                                    [](const boost::any&) -> Info* { return new QualInfo; });

class NoRepositoryBase : public UStreamBase
{};

std::string ProductName(const std::string& name)
{
    std::ostringstream os(std::ios::binary);
    WriteBinaryString(name, os);
    return os.str();
}

std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return "no exception";
}
} // namespace

TEST(Factory, WriteAndReadBackByProductName)
{
    auto project = std::make_shared<const Project>();
    auto filter = std::make_shared<PluginLike>(project);
    filter->mnValue = 77;
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(WriteObjectToStream(filter, os));
    const std::string expected =
        ProductName("PluginTransform") + Bytes({3, 0, 'P', 'L', 'T', 1, 0, 3, 0, 'U', 'S', 'B', 1, 0, 77, 0, 0, 0});
    EXPECT_EQ(os.str(), expected);

    auto is = InBytes(expected);
    std::unique_ptr<UStreamBase> back(
        ReadObjectFromStream<UStreamBase*>(is, boost::any(std::shared_ptr<const Project>(project))));
    auto* p = dynamic_cast<PluginLike*>(back.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mnValue, 77);
    EXPECT_EQ(p->mpProject, project);
    EXPECT_TRUE(is.good());

    // Lists: several objects one after another, each with its own name.
    Segment seg;
    seg.mstrName = "s";
    std::ostringstream os2(std::ios::binary);
    WriteObjectToStream(&seg, os2);
    std::unique_ptr<Info> pInfo(new QualInfo);
    WriteObjectToStream(pInfo, os2);
    auto is2 = InBytes(os2.str());
    std::unique_ptr<UStreamBase> s1(ReadObjectFromStream<UStreamBase*>(is2, boost::any()));
    ASSERT_NE(dynamic_cast<Segment*>(s1.get()), nullptr);
    EXPECT_EQ(static_cast<Segment*>(s1.get())->mstrName, "s");
    std::unique_ptr<Info> s2(ReadObjectFromStream<Info*>(is2, boost::any()));
    EXPECT_NE(dynamic_cast<QualInfo*>(s2.get()), nullptr);
}

TEST(Factory, StoredNameVariants)
{
    const std::string body = Bytes({3, 0, 'P', 'L', 'T', 1, 0, 3, 0, 'U', 'S', 'B', 1, 0, 5, 0, 0, 0});
    const boost::any arg(std::shared_ptr<const Project>(std::make_shared<Project>()));
    auto alias = InBytes(ProductName("PLuginTransform") + body);
    std::unique_ptr<UStreamBase> p(ReadObjectFromStream<UStreamBase*>(alias, arg));
    EXPECT_NE(dynamic_cast<PluginLike*>(p.get()), nullptr);

    auto lower = InBytes(ProductName("plugintransform") + body);
    EXPECT_EQ(ExceptionText([&] { delete ReadObjectFromStream<UStreamBase*>(lower, arg); }),
              "Internal error: Could not find a factory method for 'plugintransform'.");

    // A format directive in a stored name is only ever an argument.
    auto odd = InBytes(ProductName("%s{1}{2}") + body);
    EXPECT_EQ(ExceptionText([&] { delete ReadObjectFromStream<UStreamBase*>(odd, arg); }),
              "Internal error: Could not find a factory method for '%s{1}{2}'.");
}

TEST(Factory, Failures)
{
    // A stream that ends before the product name: null, no exception.
    auto empty = InBytes(Bytes({9, 0, 0, 'a'}));
    EXPECT_EQ(ReadObjectFromStream<UStreamBase*>(empty, boost::any()), nullptr);
    // A legacy single-byte name with a byte that is no character (0x81 in
    // cp1252): the conversion error of the name's reading reaches the caller.
    auto undecodable = InBytes(Bytes({2, 0, 0x81, 'A', 'r'}));
    EXPECT_THROW(ReadObjectFromStream<UStreamBase*>(undecodable, boost::any()), boost::locale::conv::conversion_error);

    // No repository for the base type.
    auto none = InBytes(ProductName("X"));
    const std::string key = typeid(NoRepositoryBase*).name();
    EXPECT_EQ(ExceptionText([&] { ReadObjectFromStream<NoRepositoryBase*>(none, boost::any()); }),
              "Internal error: No factory found that produces '" + key + "'.");

    // A creator given the wrong argument fails with Boost.Any's error.
    auto wrongArg = InBytes(ProductName("PluginTransform"));
    EXPECT_THROW(ReadObjectFromStream<UStreamBase*>(wrongArg, boost::any(42)), boost::bad_any_cast);

    // Unregistered class: throws before anything is written.
    std::ostringstream os(std::ios::binary);
    Unregistered u;
    const std::string text = ExceptionText([&] { WriteObjectToStream(&u, os); });
    EXPECT_EQ(text, "'" + FactoryTypeName<Unregistered>() +
                        "' is not a registered type in "
                        "FactoryRepository.");
    EXPECT_TRUE(os.str().empty());
    std::unique_ptr<Segment> null;
    EXPECT_THROW(WriteObjectToStream(null, os), std::bad_typeid);

    // A creator that returns null gives null and reads nothing more.
    gbDecline = true;
    auto declined = InBytes(ProductName("ScaleSegment") + "rest");
    EXPECT_EQ(ReadObjectFromStream<UStreamBase*>(declined, boost::any()), nullptr);
    gbDecline = false;
    EXPECT_EQ(declined.get(), 'r');

    // Damaged object data: the object is returned and the stream is bad.
    auto damaged = InBytes(ProductName("ScaleSegment") + Bytes({3, 0, 'S', 'E', 'X', 1, 0}));
    std::unique_ptr<UStreamBase> obj(ReadObjectFromStream<UStreamBase*>(damaged, boost::any()));
    EXPECT_NE(obj, nullptr);
    EXPECT_TRUE(damaged.bad());

    // An exception of the object's own read passes through unchanged (and the
    // half-made object is released; the sanitizer build checks that).
    auto throwing = InBytes(ProductName("Throwing") + Bytes({3, 0, 'T', 'H', 'R', 1, 0}));
    EXPECT_THROW(ReadObjectFromStream<UStreamBase*>(throwing, boost::any()), DvStreamError);
}

TEST(Factory, RegistryLookups)
{
    using OBJCREAT_Details::FactoryRepositoryBase;
    EXPECT_EQ(FactoryRepositoryBase::GetRealName(FactoryTypeName<QualInfo>()), "QualitativeVariableInfo");
    EXPECT_EQ(FactoryRepositoryBase::GetFactory("no such key"), nullptr);
    // A later registration of the same type replaces the earlier product name.
    struct Temp : UStreamBase
    {};
    FactoryRepository<UStreamBase*> first(FactoryTypeName<Temp>(), "TempA",
                                          [](const boost::any&) -> UStreamBase* { return nullptr; });
    FactoryRepository<UStreamBase*> second(FactoryTypeName<Temp>(), "TempB",
                                           [](const boost::any&) -> UStreamBase* { return nullptr; });
    EXPECT_EQ(FactoryRepositoryBase::GetRealName(FactoryTypeName<Temp>()), "TempB");
    EXPECT_EQ(FactoryTypeNameOf(typeid(int)), "i");
}
