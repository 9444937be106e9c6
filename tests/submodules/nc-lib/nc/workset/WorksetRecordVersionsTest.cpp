// The stored workset and pipe records: their bytes, pinned by digests, and
// the stored versions each one reads. A version outside a record's range is
// refused by the record walk before the reader runs, so the target keeps
// everything it held.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PipeTestUtil.h"
#include "WorksetTestUtil.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ExpandSegment.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PipeFrontFixedData.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/TransformSegment.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSOptions.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace kr_test_WorksetRecordVersionsTest
{

namespace
{
using PipeTest::Product;
using PipeTest::Term;

// One stored record: make(0) is the record, make(1) an object holding other data.
struct RecordKind
{
    // The name the record's stored bytes carry from offset 2 on. The first test compares exactly
    // that many characters, and the second passes the name on twice.
    const char* szMagic;
    // Stored version numbers for this record. Every entry keeps nOldest <= nFirstKept <= nCurrent.
    // In most the three are equal, while CT has 2, 3, 2 and ScaleSegment has 1, 2, 2, so the first
    // kept version may sit at either end of the range.
    std::uint16_t nOldest, nCurrent, nFirstKept;
    // Each call builds a fresh object that the caller owns. Changing a value used by make(0)
    // changes the bytes behind szDigest. The values of make(1) are not pinned, but they must stay
    // different from make(0), or a target that was overwritten would look like one left alone.
    std::function<std::unique_ptr<UStreamBase>(int)> make;
    // Compared as a whole string with what StoredVersionCheck::Digest returns for make(0).
    const char* szDigest;
    // False for a record that empties itself before it looks at the stored
    // version, so that a refused read leaves it empty.
    bool bUntouched = true;
};

// Sets elements 1 and 2 of the constants and leaves the others as the constructor set them. The
// result is handed over to AddTransform.
std::unique_ptr<TransformStruct> Transform(TransformE::Transform eKind, float a, float b)
{
    auto p = std::make_unique<TransformStruct>();
    p->meType = eKind;
    p->mfConstants[1] = a;
    p->mfConstants[2] = b;
    return p;
}

// Built on first use and kept until the program ends, because each ModelTerm is constructed with a
// pointer to it.
const NCVariables& Variables()
{
    static const std::unique_ptr<NCVariables> pVars = wstest::MakeVariables();
    return *pVars;
}

// The table is built anew for each test. Its lambdas capture nothing, so an entry stays usable
// after this function returns.
std::vector<RecordKind> Kinds()
{
    // Static so that the lambdas can name it without a capture, and so that its address, passed to
    // ExcludeStruct, stays valid after the return.
    static const ColumnTerm kA = wstest::Term({1});
    return {
        {"BlockData", 2, 2, 2,
         [](int v) {
             // The two blocks differ in shape, values, terms and the centered flag, so a partly
             // overwritten target differs from both.
             auto p = std::make_unique<BlockData>(v == 0 ? PipeTest::Block({{1, 2}, {3, -99}}, {Term(1), Term(2)})
                                                         : PipeTest::Block({{5}}, {Term(3)}));
             p->mbCentered = v == 0;
             return p;
         },
         "0d52b0263dc3144ad2a7d9f9649cc1aa:645"},
        {"CT", 2, 3, 2,
         [](int v) {
             return std::make_unique<ColumnTerm>(v == 0 ? wstest::Term({1, 2}, {0.0, 1.0}) : wstest::Term({3}));
         },
         "9aa938d03006b4919c8a02f025b473a6:306"},
        {"ColumnTerms", 2, 2, 2,
         [](int v) {
             return std::make_unique<ColumnTerms>(v == 0 ? PipeTest::Terms({Term(1), Term(2, 1.0)})
                                                         : PipeTest::Terms({Term(3)}));
         },
         "1c8523b630cdc9153537df2b661e60ca:373", false},
        {"ES", 1, 2, 1,
         [](int v) {
             // Only the observation list and the string set depend on v. The limits and their
             // kinds are the same in both objects.
             const NCIntVector obs = v == 0 ? NCIntVector{2, 4} : NCIntVector{1};
             return std::make_unique<ExcludeStruct>(&kA, 5.0f, 1.0f, 100.0f, 0.0f, -99.0f, 0.0f, ExcludeStruct::Value,
                                                    ExcludeStruct::Value, ExcludeStruct::Exclude, ExcludeStruct::Value,
                                                    &obs, 0, -1, -1,
                                                    v == 0 ? std::set<std::string>{"P1"} : std::set<std::string>{});
         },
         "5a8324fb9c664508b4187ea58884804a:404"},
        {"ExcludeValuesContainer", 2, 2, 2,
         [](int v) {
             auto p = std::make_unique<ExcludeValuesContainer>();
             // The two containers differ in a single number, 5 against 9. The observation list is
             // null here, unlike in the ES entry.
             p->AppendExcludedValues(ExcludeStruct(&kA, v == 0 ? 5.0f : 9.0f, 1.0f, 100.0f, 0.0f, -99.0f, 0.0f,
                                                   ExcludeStruct::Value, ExcludeStruct::Value, ExcludeStruct::Exclude,
                                                   ExcludeStruct::Value, nullptr, 0, -1, -1, std::set<std::string>{}));
             return p;
         },
         "e4bd923f3e0614575f3fcb5a8611ea19:757"},
        {"ExpandSegment", 2, 2, 2,
         [](int v) {
             auto p = std::make_unique<ExpandSegment>();
             p->AppendTerm(v == 0 ? Product({1, 2}) : Product({3, 3}));
             return p;
         },
         "065f3d6aa7d93144523e5019309d3031:219"},
        {"MT", 3, 4, 3,
         [](int v) {
             // make(0) pairs two ids with two lags, 0 and 2. make(1) has one id and an empty lag
             // list, which covers construction without lags.
             const NCUIntVector mothers = v == 0 ? NCUIntVector({20, 1}) : NCUIntVector({2});
             TermLagInfoVector lags;
             if (v == 0) {
                 lags.emplace_back(0.0);
                 lags.emplace_back(2.0);
             }
             auto p = std::make_unique<ModelTerm>(&mothers, lags, &Variables());
             p->AddClass(v == 0 ? 3 : 2);
             return p;
         },
         "d03a6d203a7f7ba2eead35c259f324fe:328"},
        {"PFFVD", 1, 1, 1,
         [](int v) {
             NCDataVector<float> values(v == 0 ? 3 : 1, 2.5f);
             // Index 1 has to exist in the one-element vector too, so elements count from 1:
             // make(0) holds -99, 2.5, 2.5 and make(1) holds just -99.
             values(1, -99.0f);
             return std::make_unique<PipeFrontFixedVectorData>(values);
         },
         "f88617b889b97142493c1d036a977df2:97"},
        {"PFFMD", 1, 1, 1,
         [](int v) {
             NCDataMatrix<float> values(2, v == 0 ? 3 : 1);
             // The cell (2, 1) lies inside both shapes, 2 by 3 and 2 by 1.
             values(2, 1, 4.0f);
             return std::make_unique<PipeFrontFixedMatrixData>(values);
         },
         "1d940a4c2aafedf1330d2cf819cdc877:328"},
        {"SS", 1, 1, 1,
         [](int v) {
             return v == 0 ? std::make_unique<ScaleStruct>(ScaleE::UnitVariance, CenterTypeE::Centered, 1.5f,
                                                           BlockScaleTypeE::InvSqrt, 2, 0.25f)
                           : std::make_unique<ScaleStruct>();
         },
         "6fa28f88976960adc8cbae80aaf3aa87:107"},
        {"PSS", 1, 1, 1,
         [](int v) {
             // The default-constructed object serves as the other data, so make(0) must set
             // something away from the defaults.
             return v == 0 ? std::make_unique<PipeScaleStruct>(std::make_unique<ColumnTerm>(Term(1, 1.0)), 2.0f, 3.0f)
                           : std::make_unique<PipeScaleStruct>();
         },
         "6a17dcf51d59878e944c946c249de55c:275"},
        {"ScaleSegment", 1, 2, 2,
         [](int v) {
             auto p = std::make_unique<ScaleSegment>(TestProject::Make(), ScaleSegment::MultiTermScaler);
             p->AddScale(std::make_unique<ColumnTerm>(Term(v == 0 ? 1 : 3)), 2.0f, 10.0f);
             if (v == 0)
                 p->AddScale(std::make_unique<ColumnTerm>(Term(2, 2.0)), 0.5f, -1.0f);
             return p;
         },
         "cb9622ff8ed92471661ccc6ad84b9f8b:522"},
        {"TransformSegment", 1, 2, 2,
         [](int v) {
             auto p = std::make_unique<TransformSegment>();
             // The first transform is Log for both objects, on term 1 or term 3. Only make(0) goes
             // on to add a second one, so the counts differ as well.
             p->AddTransform(Transform(TransformE::Log, 1.0f, 0.5f), Term(v == 0 ? 1 : 3));
             if (v == 0)
                 p->AddTransform(Transform(TransformE::Power, 2.0f, 1.0f), Term(2, 1.0));
             return p;
         },
         "7a7fccc117fe4582d255e91987a32835:576"},
        {"TrimPhasSpecs", 2, 2, 2,
         [](int v) {
             return v == 0 ? std::make_unique<TrimPhasSpecs>(TrimPhasSpecs::TrimByVar | TrimPhasSpecs::Downsample, 0, 0,
                                                             TrimPhasSpecs::OutsideRange, 1.0f, 4.0f, 101u, 3)
                           : std::make_unique<TrimPhasSpecs>();
         },
         "76868af234cdcfa4e7ff620f7f34e358:152"},
        {"TrimPhaseSpecsVector", 2, 2, 2,
         [](int v) {
             auto p = std::make_unique<TrimPhaseSpecsVector>();
             const TrimPhasSpecs a(TrimPhasSpecs::TrimFirst, 2, 0, TrimPhasSpecs::Less, -99.0f, -99.0f,
                                   UNIQUEID_UNKNOWN, 1);
             // The same specs object is added under 2 and then 5 for make(0), and once under 7 for
             // make(1), so the two vectors share no number.
             p->Add(&a, v == 0 ? 2 : 7);
             if (v == 0)
                 p->Add(&a, 5);
             return p;
         },
         "eaae836b87ba700b597c1efd781ad85f:385"},
        {"WSO", 1, 1, 1,
         [](int v) {
             auto p = std::make_unique<NCWSOptions>();
             // make(1) keeps the default options, so these three fields alone tell the two objects
             // apart.
             if (v == 0) {
                 p->mfObsMissingTolerance = 0.25f;
                 p->miMinDifferingValues = 5;
                 p->mbKeepLowVarianceVariables = true;
             }
             return p;
         },
         "81398f74a5a02430dd4b6c3231d6f6ff:111"},
    };
}
} // namespace

// Digests of the bytes each record wrote before its version check moved into
// the record walk: moving it changed no stored byte.
TEST(WorksetRecordVersions, RecordsKeepTheirStoredBytes)
{
    for (const RecordKind& k : Kinds()) {
        const std::unique_ptr<UStreamBase> p = k.make(0);
        const std::string bytes = StoredVersionCheck::Bytes(*p);
        // The name starts after two leading bytes: for "CT" the characters at offsets 2 and 3 are
        // compared. A mismatch ends the whole test, since a digest of some other record would mean
        // nothing.
        ASSERT_EQ(bytes.substr(2, std::string(k.szMagic).size()), k.szMagic);
        // A wrong digest is reported with the record's name and the loop goes on, so one run lists
        // every record whose bytes changed.
        EXPECT_EQ(StoredVersionCheck::Digest(*p), k.szDigest) << k.szMagic;
    }
}

TEST(WorksetRecordVersions, OnlyTheReadableRangeIsRead)
{
    for (const RecordKind& k : Kinds()) {
        const std::unique_ptr<UStreamBase> p = k.make(0);
        // The bytes come from make(0) while the lambda supplies targets from make(1), so a read
        // that took place can be told from a refused one. Capturing k by reference is enough as
        // long as the lambda is called before this loop step ends.
        StoredVersionCheck::ExpectReadableRange({k.szMagic, StoredVersionCheck::Bytes(*p), k.szMagic, k.nOldest,
                                                 k.nCurrent, k.nFirstKept, [&k] { return k.make(1); }, k.bUntouched});
    }
}
} // namespace kr_test_WorksetRecordVersionsTest
