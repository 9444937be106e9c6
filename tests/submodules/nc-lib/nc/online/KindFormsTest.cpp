// Every data vector and limit descriptor kind through its four forms (JSON,
// invariant text, stream, configuration key), names, order, creation
// rules and the summaries in key order.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <locale>
#include <sstream>
#include <string>

#include "dvstream/TypedStream.h"
#include "nc/online/DataVectorKinds.h"
#include "nc/online/LimitDescriptorKinds.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/util/NCError.h"
#include "utl/IniSection.h"
#include "utl/Precondition.h"
#include "utl/json_parser.h"

namespace
{
// The term shared by the kinds that take one. It has two mothers and lag information so that the
// round trips cover more than a bare column. Being a function-local static, it is built on first
// use and the returned reference stays valid for the whole run.
const ColumnTerm& Lagged()
{
    static const ColumnTerm term(NCUIntVector{12, 15}, TermLagInfoVector{TermLagInfo(7, 9, 1.5), TermLagInfo(2.0)},
                                 nullptr);
    return term;
}

// One object of each kind. The tests below rely on no kind appearing twice: equality is expected
// only for i == j, and the visitor sum counts each kind once. A new kind has to be added here, in
// Counter, and in the key and summary lists further down.
std::vector<DataVectorPtr> AllVectors()
{
    return {DModXDataVector::Create(),
            DModXPlusDataVector::Create(),
            PModXDataVector::Create(),
            PModXPlusDataVector::Create(),
            ScoreDataVector::Create(2),
            OrthogonalScoreDataVector::Create(1),
            T2RangeDataVector::Create(1, 3),
            XVarDataVector::Create(Lagged()),
            YVarDataVector::Create(Lagged()),
            YPredDataVector::Create(Lagged()),
            YPredConfIntPlusDataVector::Create(Lagged()),
            YPredConfIntMinusDataVector::Create(Lagged()),
            MaturityDataVector::Create(),
            ObsNumDataVector::Create()};
}

// The counterpart for limit descriptors. Several kinds get identical parameters, such as Lagged()
// or component 1, so only the kind itself can keep them unequal.
std::vector<LimitDescriptorPtr> AllDescriptors()
{
    return {DCritLimitDescriptor::Create(0.95f),
            TMeanLimitDescriptor::Create(1),
            TCritLimitDescriptor::Create(2, 0.95f),
            TStdDevLimitDescriptor::Create(3),
            ToMeanLimitDescriptor::Create(1),
            ToCritLimitDescriptor::Create(1, 0.99f),
            ToStdDevLimitDescriptor::Create(2),
            T2RangeCritLimitDescriptor::Create(1, 3, 0.95f),
            VarMeanLimitDescriptor::Create(Lagged()),
            VarStdDevLimitDescriptor::Create(Lagged()),
            DModXAverageBatchLimitDescriptor::Create(),
            DModXStdDevBatchLimitDescriptor::Create(),
            TAverageBatchLimitDescriptor::Create(1),
            TStdDevBatchLimitDescriptor::Create(2),
            ToAverageBatchLimitDescriptor::Create(1),
            ToStdDevBatchLimitDescriptor::Create(2),
            T2RangeAverageBatchLimitDescriptor::Create(1, 2),
            T2RangeStdDevBatchLimitDescriptor::Create(2, 3),
            YPredAverageBatchLimitDescriptor::Create(Lagged()),
            YPredStdDevBatchLimitDescriptor::Create(Lagged())};
}

// One Translate serves both bases, so the same object names data vectors and descriptors. It uses
// the first mother only, counted from 1, which makes Lagged() read as v12.
struct Names : DataVectorTranslator, LimitDescriptorTranslator
{
    std::string Translate(const ColumnTerm& term) const override { return 'v' + std::to_string(term.GetMother(1)); }
};

// The four forms of one object of either family, each read back equal.
template <class Family, class Ptr>
void ExpectFourForms(const Ptr& p, const char* szKey)
{
    // The invariant text is the reference for the other forms: JSON must print as exactly this
    // text, and the configuration key must store exactly this text.
    const std::string strText = Family::ToInvariantString(p);
    EXPECT_EQ(Family::ToJson(p).to_string(), strText);
    const Ptr fromJson = Family::FromJson(Family::ToJson(p));
    // Each result is asserted before it is dereferenced, since a failed read gives an empty
    // pointer. ASSERT leaves only this helper; the caller's loop goes on with the next kind.
    ASSERT_TRUE(fromJson) << strText;
    EXPECT_TRUE(*fromJson == *p) << strText;
    // White space around the text must be accepted by the parser, including the line end that a
    // text file would leave.
    const Ptr fromText = Family::ParseInvariantString(" \t" + strText + "\r\n");
    ASSERT_TRUE(fromText) << strText;
    EXPECT_TRUE(*fromText == *p) << strText;
    std::stringstream s;
    StreamWriter writer(s);
    Family::Write(p, writer);
    // Writer and reader share one stringstream, so the reader starts at the first byte written.
    StreamReader reader(s);
    const Ptr fromStream = Family::Read(reader);
    ASSERT_TRUE(fromStream) << strText;
    EXPECT_TRUE(*fromStream == *p) << strText;
    IniFileSection section;
    EXPECT_TRUE(Family::Save(p, section));
    std::string strStored;
    // The key name differs between the families and is fixed by the stored format, which is why
    // the caller passes it instead of having it derived.
    EXPECT_TRUE(section.ReadKey(szKey, strStored));
    EXPECT_EQ(strStored, strText);
    const Ptr fromSection = Family::Load(section);
    ASSERT_TRUE(fromSection) << strText;
    EXPECT_TRUE(*fromSection == *p) << strText;
    EXPECT_FALSE(*fromSection != *p);
    // For equal objects the four order operators must agree with ==. A Compare that returned
    // non-zero for equal parameters would show up here.
    EXPECT_TRUE(*fromSection <= *p && *fromSection >= *p && !(*fromSection < *p) && !(*fromSection > *p));
}
} // namespace

TEST(OnlineKinds, EveryDataVectorSurvivesItsFourForms)
{
    const auto all = AllVectors();
    for (const auto& p : all)
        ExpectFourForms<DataVector>(p, "DataVector");
    // Different kinds are never equal and are totally ordered.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j) {
            EXPECT_EQ(*all[i] == *all[j], i == j);
            if (i != j) {
                // Exactly one of the two directions may hold. Both true or both false would break
                // the strict order that sorted containers need.
                EXPECT_NE(*all[i] < *all[j], *all[j] < *all[i]);
            }
        }
}

TEST(OnlineKinds, EveryLimitDescriptorSurvivesItsFourForms)
{
    const auto all = AllDescriptors();
    for (const auto& p : all)
        ExpectFourForms<LimitDescriptor>(p, "LimitDescriptor");
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(*all[i] == *all[j], i == j);
}

TEST(OnlineKinds, TextsAndNames)
{
    const Names names;
    // Members are printed in key order, not in the order they were added, so "comp" and "term"
    // come before "type" in the texts below.
    EXPECT_EQ(DataVector::ToInvariantString(DModXDataVector::Create()), R"({"type":"DModX"})");
    EXPECT_EQ(DataVector::ToInvariantString(ScoreDataVector::Create(2)), R"({"comp":2,"type":"t"})");
    EXPECT_EQ(DataVector::ToInvariantString(T2RangeDataVector::Create(1, 3)),
              R"({"comp":{"from":1,"to":3},"type":"T2Range"})");
    EXPECT_EQ(DataVector::ToInvariantString(XVarDataVector::Create(Lagged())),
              R"({"term":"M12LXF83FT7S9M15L2","type":"XVar"})");
    // The level is stored as a float and written as a double, so 0.95f appears with the digits of
    // its nearest float. The display name further down rounds it back to 0.95.
    EXPECT_EQ(LimitDescriptor::ToInvariantString(TCritLimitDescriptor::Create(2, 0.95f)),
              R"({"comp":2,"level":0.949999988079071,"type":"TCrit"})");
    EXPECT_EQ(ScoreDataVector::Create(2)->GetName(names), "t[2]");
    EXPECT_EQ(T2RangeDataVector::Create(1, 3)->GetName(names), "T2Range[1-3]");
    // A range keeps its ends as given; it is not sorted, so 3 and 1 stay 3-1.
    EXPECT_EQ(T2RangeDataVector::Create(3, 1)->GetName(names), "T2Range[3-1]");
    EXPECT_EQ(DModXPlusDataVector::Create()->GetName(names), "DModX+");
    EXPECT_EQ(YPredDataVector::Create(Lagged())->GetName(names), "YPred(v12)");
    EXPECT_EQ(TCritLimitDescriptor::Create(2, 0.95f)->GetName(names), "TCrit[2](0.95)");
    EXPECT_EQ(T2RangeCritLimitDescriptor::Create(1, 3, 0.99f)->GetName(names), "T2RangeCrit[1-3](0.99)");
    EXPECT_EQ(DCritLimitDescriptor::Create(0.95f)->GetName(names), "DCrit(0.95)");
    EXPECT_EQ(VarMeanLimitDescriptor::Create(Lagged())->GetName(names), "VarMean(v12)");
    EXPECT_EQ(DataVector::GetColumnTermCompound(XVarDataVector::Create(Lagged()))->term, Lagged());
    // Kinds without a column term answer with a null pointer, so callers have to test the result
    // before using its term.
    EXPECT_EQ(DataVector::GetColumnTermCompound(ScoreDataVector::Create(1)), nullptr);
}

// A display name writes its numbers as the global locale does: digit groups
// and the decimal separator of a host's locale appear in the name.
TEST(OnlineKinds, NamesFollowTheGlobalLocale)
{
    // Grouping "\3" means groups of three digits, counted from the right: 1234 becomes 1.234 and
    // 20000 becomes 20.000, while the decimal separator turns to a comma.
    struct Grouping : std::numpunct<char>
    {
        char do_thousands_sep() const override { return '.'; }
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const Names names;
    // Both descriptors are created before the locale is switched, so the grouped names can only
    // come from the moment GetName runs.
    const auto tcrit = TCritLimitDescriptor::Create(1234, 0.95f);
    const auto range = T2RangeCritLimitDescriptor::Create(1000, 20000, 0.5f);
    // The locale takes ownership of the facet passed with new and deletes it with its last copy,
    // so there is no delete here. The call returns the previous global locale, which is needed to
    // undo the change.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::string strTCrit = tcrit->GetName(names);
    const std::string strRange = range->GetName(names);
    // The old locale is restored before the checks, so neither their messages nor the tests that
    // follow are formatted with the grouping.
    std::locale::global(old);
    EXPECT_EQ(strTCrit, "TCrit[1.234](0,95)");
    EXPECT_EQ(strRange, "T2RangeCrit[1.000-20.000](0,5)");
    // The same object gives the plain name again, which shows that a name is built on each call
    // and not kept in the descriptor.
    EXPECT_EQ(tcrit->GetName(names), "TCrit[1234](0.95)");
}

TEST(OnlineKinds, ANameWithoutTypeIsAnError)
{
    const Names names;
    DefaultDataVectorNameDecomposer decomposer(names);
    // Only a component is added, no type, which is the case GetName must refuse.
    decomposer.AddComponent(DataVectorComponent{1});
    try {
        (void)decomposer.GetName();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const PreconditionViolation& e) {
        // Condition and source are compared literally, so rewording the message or changing the
        // source label in the library breaks this test.
        EXPECT_EQ(e.Condition(), "Invalid data vector.");
        EXPECT_EQ(e.Source(), "submodules/nc-lib/nc/online/DataVectorDecomposer");
    }
    // The failed call leaves the decomposer usable. Parts are joined in the order they were added,
    // hence "[1]t" and not "t[1]": a Decompose has to add its type first.
    decomposer.AddType("t");
    EXPECT_EQ(decomposer.GetName(), "[1]t");
}

namespace
{
// A descriptor that breaks the decomposition contract: no type key.
struct Untyped final : LimitDescriptor
{
    void Accept(LimitDescriptorVisitor&) const override {}
    void Decompose(LimitDescriptorDecomposer& d) const override { d.AddComponent(LimitDescriptorComponent{1}); }
    const LimitDescriptorFactory& GetFactory() const override { return TCritLimitDescriptor::GetClassFactory(); }
    int Compare(const LimitDescriptor&) const override { return 0; }
};

// The base constructor registers the type key. For a key already in use it throws, so the object
// never comes into being and DoCreate is there only to make the class concrete.
template <class Base, class Ptr>
struct SecondFactory final : Base
{
    explicit SecondFactory(const char* szType) : Base(szType) {}
    Ptr DoCreate(const std::vector<boost::any>&) const override { return nullptr; }
    json_value DoGetFactorySummary() const override { return {}; }
};
} // namespace

// A name without a type key and a type key registered twice are errors of
// the program, reported, not ended on; the registries stay as they were.
TEST(OnlineKinds, ContractBreachesAreInternalErrors)
{
    const Names names;
    // Runs f and expects a PreconditionViolation with exactly this condition and source. If f
    // returns normally, ADD_FAILURE reports it; an exception of another type passes through and
    // fails the test.
    const auto Breach = [](const std::function<void()>& f, const char* szCondition, const char* szSource) {
        SCOPED_TRACE(szCondition);
        try {
            f();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const PreconditionViolation& e) {
            EXPECT_EQ(e.Condition(), szCondition);
            EXPECT_EQ(e.Source(), szSource);
        }
    };
    Breach([&] { (void)Untyped().GetName(names); }, "Invalid limit descriptor.",
           "submodules/nc-lib/nc/online/LimitDescriptor");
    using SecondDescriptorFactory = SecondFactory<LimitDescriptorFactory, LimitDescriptorPtr>;
    using SecondVectorFactory = SecondFactory<DataVectorFactory, DataVectorPtr>;
    // The condition is the text of the checked expression itself, the same in both families.
    // Renaming GetFactoryMap or mstrType changes the expected string.
    const char* szDuplicate = "GetFactoryMap().find(mstrType) == GetFactoryMap().end()";
    Breach([] { SecondDescriptorFactory("TCrit"); }, szDuplicate, "submodules/nc-lib/nc/online/LimitDescriptor");
    Breach([] { SecondVectorFactory("DModX"); }, szDuplicate, "submodules/nc-lib/nc/online/DataVector");
    // Creation must still reach the first factory. Had the second one replaced it, its DoCreate
    // would return null and there would be nothing to compare.
    EXPECT_TRUE(*LimitDescriptorFactory::Create("TCrit", {LimitDescriptorComponent{2}, LimitDescriptorLevel{0.5f}}) ==
                *TCritLimitDescriptor::Create(2, 0.5f));
    EXPECT_TRUE(DataVectorFactory::Create("DModX", {}));
    // The count shows that the refused registration left no additional entry: one summary for each
    // of the 14 kinds.
    EXPECT_EQ(DataVectorFactory::GetFactorySummaries().get_array().size(), 14u);
}

TEST(OnlineKinds, ReadingBadContentGivesNothing)
{
    // Each text breaks one rule: no object, a type in the wrong case or not a string, trailing
    // characters, a missing type or parameter, a parameter of the wrong form, or one that the kind
    // does not take. The last rule is why DModX with "comp" is refused.
    for (const char* sz : {"", "null", "[1]", R"({"type":"dmodx"})", R"({"type":"DModX"} x)", R"({"comp":1})",
                           R"({"type":"t"})", R"({"type":"t","comp":"2"})", R"({"type":"DModX","comp":1})",
                           R"({"type":"XVar","term":"M1","comp":1})", R"({"comp":{"from":1},"type":"T2Range"})",
                           R"({"type":"T2Range","comp":2})", R"({"type":"XVar","term":"M-1"})", R"({"type":4})"})
        EXPECT_FALSE(DataVector::ParseInvariantString(sz)) << sz;
    // A TCrit needs both parameters in the right form: the level must be present and a number, and
    // a component range does not pass for a single component.
    for (const char* sz :
         {"", "null", "[1]", R"({"type":"TCrit","comp":2})", R"({"type":"TCrit","comp":2,"level":"1"})",
          R"({"type":"TCrit","comp":{"from":1,"to":2},"level":0.9})"})
        EXPECT_FALSE(LimitDescriptor::ParseInvariantString(sz)) << sz;
    // Extra members are ignored; components are truncated toward zero.
    EXPECT_TRUE(*DataVector::ParseInvariantString(R"({"type":"t","comp":1,"limits":[],"triggerLogic":{}})") ==
                *ScoreDataVector::Create(1));
    // 2.7 becomes 2. The next line settles the direction for negative values: -1.5 becomes -1,
    // where rounding down would give -2.
    EXPECT_TRUE(*DataVector::ParseInvariantString(R"({"type":"t","comp":2.7})") == *ScoreDataVector::Create(2));
    EXPECT_TRUE(*DataVector::ParseInvariantString(R"({"type":"t","comp":-1.5})") == *ScoreDataVector::Create(-1));
    // Descriptors are more lenient than data vectors: TMean takes no level and the
    // DModXAverageBatch below takes no component, yet the surplus parameter is passed over instead
    // of making the text invalid.
    EXPECT_TRUE(*LimitDescriptor::ParseInvariantString(R"({"type":"TMean","comp":1,"level":0.95})") ==
                *TMeanLimitDescriptor::Create(1));
    // An integer literal is accepted for the level; it need not be written as 1.0.
    EXPECT_TRUE(*LimitDescriptor::ParseInvariantString(R"({"type":"DCrit","level":1})") ==
                *DCritLimitDescriptor::Create(1.0f));
    EXPECT_TRUE(*LimitDescriptor::ParseInvariantString(R"({"type":"DModXAverageBatch","comp":3,"x":1})") ==
                *DModXAverageBatchLimitDescriptor::Create());
    // An empty pointer travels as an empty text.
    EXPECT_EQ(DataVector::ToInvariantString(nullptr), "");
    EXPECT_TRUE(DataVector::ToJson(nullptr).is_null());
    std::stringstream s;
    StreamWriter writer(s);
    DataVector::Write(nullptr, writer);
    StreamReader reader(s);
    EXPECT_FALSE(DataVector::Read(reader));
}

// The stream form takes a stored text of any length the stream holds: a
// descriptor's text padded past a mebibyte with the white space the text
// form allows reads back as the descriptor.
TEST(OnlineKinds, StoredTextsOfAnyLengthReadBack)
{
    // 1048576 + 7 characters, just past a mebibyte, so a reader with a limit or a buffer of that
    // size would fail. The padding stands on both sides, which makes the whole text longer than
    // two mebibytes.
    const std::string strPadding((std::size_t{1} << 20) + 7, ' ');
    const LimitDescriptorPtr pLimit = TCritLimitDescriptor::Create(2, 0.95f);
    std::stringstream limitStream;
    // The text is written directly as a string, the layout that Read expects, because Write would
    // store the descriptor's text without padding.
    StreamWriter(limitStream)
        .WriteStdString(strPadding + LimitDescriptor::ToInvariantString(pLimit) + "\r\n" + strPadding);
    StreamReader limitReader(limitStream);
    const LimitDescriptorPtr pLimitRead = LimitDescriptor::Read(limitReader);
    ASSERT_TRUE(pLimitRead);
    EXPECT_TRUE(*pLimitRead == *pLimit);

    const DataVectorPtr pVector = XVarDataVector::Create(Lagged());
    std::stringstream vectorStream;
    // The same for the other family, with a term-carrying vector so that parsing has a nested text
    // to recover after the long white space.
    StreamWriter(vectorStream).WriteStdString(strPadding + DataVector::ToInvariantString(pVector) + strPadding);
    StreamReader vectorReader(vectorStream);
    const DataVectorPtr pVectorRead = DataVector::Read(vectorReader);
    ASSERT_TRUE(pVectorRead);
    EXPECT_TRUE(*pVectorRead == *pVector);
}

TEST(OnlineKinds, CreationArityAndSearch)
{
    using Args = std::vector<boost::any>;
    EXPECT_TRUE(DataVectorFactory::Create("DModX", Args{}));
    // Data vectors check the number of arguments exactly, and an empty any still counts as one, so
    // a kind without parameters refuses it.
    EXPECT_FALSE(DataVectorFactory::Create("DModX", Args{boost::any()}));
    EXPECT_FALSE(DataVectorFactory::Create("t", Args{}));
    EXPECT_FALSE(DataVectorFactory::Create("t", Args{DataVectorComponent{1}, DataVectorComponent{2}}));
    // The argument's type must match exactly: a range is not taken for a component, and in the
    // next line a component is not taken for a range.
    EXPECT_FALSE(DataVectorFactory::Create("t", Args{DataVectorComponentRange{1, 2}}));
    EXPECT_FALSE(DataVectorFactory::Create("T2Range", Args{DataVectorComponent{1}}));
    EXPECT_FALSE(DataVectorFactory::Create("Unknown", Args{}));
    // Limit descriptors search the arguments by type instead of by position. The empty any and the
    // column term are skipped, the level may come before the component, and the first component
    // wins: 2, not 5.
    const auto tcrit = LimitDescriptorFactory::Create(
        "TCrit", Args{boost::any(), LimitDescriptorLevel{0.9f}, LimitDescriptorComponent{2},
                      LimitDescriptorComponent{5}, LimitDescriptorColumnTerm{Lagged()}});
    ASSERT_TRUE(tcrit);
    EXPECT_TRUE(*tcrit == *TCritLimitDescriptor::Create(2, 0.9f));
    // The search needs the exact record type, so a component range does not satisfy the component
    // that TCrit asks for.
    EXPECT_FALSE(
        LimitDescriptorFactory::Create("TCrit", Args{LimitDescriptorComponentRange{1, 2}, LimitDescriptorLevel{}}));
    EXPECT_FALSE(LimitDescriptorFactory::Create("TCrit", Args{}));
    // A descriptor kind without parameters has nothing to search for and accepts surplus
    // arguments, in contrast to DModX above.
    EXPECT_TRUE(LimitDescriptorFactory::Create("DModXStdDevBatch", Args{LimitDescriptorLevel{}}));
}

TEST(OnlineKinds, OrderWithinAKind)
{
    EXPECT_TRUE(*ScoreDataVector::Create(1) < *ScoreDataVector::Create(2));
    // Same parameter, different kind: the kind is part of equality.
    EXPECT_FALSE(*ScoreDataVector::Create(1) == *OrthogonalScoreDataVector::Create(1));
    // Ranges compare by their first end and only then by the second: (1,3) comes before (2,2)
    // although 3 is greater than 2.
    EXPECT_TRUE(*T2RangeDataVector::Create(1, 3) < *T2RangeDataVector::Create(2, 2));
    EXPECT_TRUE(*T2RangeDataVector::Create(2, 2) < *T2RangeDataVector::Create(2, 4));
    EXPECT_TRUE(*DModXDataVector::Create() == *DModXDataVector::Create());
    // Which of the two kinds comes first is left open. The loop requires only that the answer
    // stays the same whatever the components are, so that the kinds stay grouped when sorted.
    const bool bScoresFirst = *ScoreDataVector::Create(1) < *T2RangeDataVector::Create(1, 1);
    for (int c : {-5, 0, 7})
        EXPECT_EQ(*ScoreDataVector::Create(c) < *T2RangeDataVector::Create(9, 9), bScoresFirst);
    // The component is compared before the level: 1 with 0.99 precedes 2 with 0.95. Only for equal
    // components does the level decide, as the next line shows.
    EXPECT_TRUE(*TCritLimitDescriptor::Create(1, 0.99f) < *TCritLimitDescriptor::Create(2, 0.95f));
    EXPECT_TRUE(*TCritLimitDescriptor::Create(2, 0.95f) < *TCritLimitDescriptor::Create(2, 0.99f));
    EXPECT_TRUE(*T2RangeCritLimitDescriptor::Create(1, 3, 0.99f) < *T2RangeCritLimitDescriptor::Create(1, 4, 0.5f));
    EXPECT_TRUE(*DModXStdDevBatchLimitDescriptor::Create() == *DModXStdDevBatchLimitDescriptor::Create());
}

TEST(OnlineKinds, SummariesInKeyOrder)
{
    const json_value vectors = DataVectorFactory::GetFactorySummaries();
    // Keys are ordered by character code, so capitals come before small letters: "t" and "to"
    // follow "YVar". A key that begins another one comes first, as "DModX" before "DModX+".
    const std::vector<std::string> vectorKeys = {
        "DModX", "DModX+", "Maturity",          "ObsNum",           "PModX", "PModX+", "T2Range",
        "XVar",  "YPred",  "YPredConfIntMinus", "YPredConfIntPlus", "YVar",  "t",      "to"};
    ASSERT_EQ(vectors.get_array().size(), vectorKeys.size());
    for (std::size_t i = 0; i < vectorKeys.size(); ++i)
        EXPECT_EQ(vectors.get_child(i).get_child("properties").get_child("type").get_child("value").get_string(),
                  vectorKeys[i]);
    const json_value descriptors = LimitDescriptorFactory::GetFactorySummaries();
    // The same order as above; "TStdDevBatch" precedes "ToAverageBatch" because a capital S sorts
    // before a small o.
    const std::vector<std::string> descriptorKeys = {"DCrit",
                                                     "DModXAverageBatch",
                                                     "DModXStdDevBatch",
                                                     "T2RangeAverageBatch",
                                                     "T2RangeCrit",
                                                     "T2RangeStdDevBatch",
                                                     "TAverageBatch",
                                                     "TCrit",
                                                     "TMean",
                                                     "TStdDev",
                                                     "TStdDevBatch",
                                                     "ToAverageBatch",
                                                     "ToCrit",
                                                     "ToMean",
                                                     "ToStdDev",
                                                     "ToStdDevBatch",
                                                     "VarMean",
                                                     "VarStdDev",
                                                     "YPredAverageBatch",
                                                     "YPredStdDevBatch"};
    ASSERT_EQ(descriptors.get_array().size(), descriptorKeys.size());
    for (std::size_t i = 0; i < descriptorKeys.size(); ++i)
        EXPECT_EQ(descriptors.get_child(i).get_child("properties").get_child("type").get_child("value").get_string(),
                  descriptorKeys[i]);
    // A copy is handed out: changing it changes nothing.
    json_value copy = DataVectorFactory::GetFactorySummaries();
    // Emptying the copy would empty the next caller's result too if the summaries were handed out
    // as shared data.
    copy.put_array().clear();
    EXPECT_EQ(DataVectorFactory::GetFactorySummaries(), vectors);

    // Compared as whole texts, so a changed description, property or number format is noticed.
    // Consumers of the summaries see exactly these strings.
    EXPECT_EQ(
        DModXPlusDataVector::GetClassFactory().GetFactorySummary().to_string(),
        R"({"description":"Predicted distance to model, adjusted.","properties":{"type":{"description":"Atom for the data type.","type":"string","value":"DModX+"}},"type":"object"})");
    EXPECT_EQ(
        DModXAverageBatchLimitDescriptor::GetClassFactory().GetFactorySummary().to_string(),
        R"({"properties":{"type":{"description":"Atom for the data type.","type":"string","value":"DModXAverageBatch"}},"type":"object"})");
    EXPECT_EQ(
        LimitDescriptorComponentRange::GetCompoundSummary().to_string(),
        R"({"description":"Component range.","properties":{"from":{"description":"From component.","maximum":{"$else":1,"$if":[{"$ref":"#model.num_x_orthogonal_components"},{"$op":"=="},0],"$then":{"$ref":"#model.num_components"}},"minimum":1,"type":"integer"},"to":{"description":"To component.","maximum":{"$else":[{"$ref":"#model.num_components"},{"$op":"+"},{"$ref":"#model.num_x_orthogonal_components"}],"$if":[{"$ref":"#model.num_x_orthogonal_components"},{"$op":"=="},0],"$then":{"$ref":"#model.num_components"}},"minimum":{"$else":[{"$ref":"#model.num_components"},{"$op":"+"},{"$ref":"#model.num_x_orthogonal_components"}],"$if":[{"$ref":"#model.num_x_orthogonal_components"},{"$op":"=="},0],"$then":1},"type":"integer"}},"type":"object"})");
    EXPECT_EQ(LimitDescriptorLevel::GetCompoundSummary().to_string(),
              R"({"description":"Confidence level.","maximum":1,"minimum":0,"type":"number"})");
    // The maximum prints as 1, which the text comparison cannot tell from an integer, so its
    // stored type is checked separately.
    EXPECT_TRUE(LimitDescriptorLevel::GetCompoundSummary().get_child("maximum").is_float());
    EXPECT_EQ(LimitDescriptorColumnTerm::GetYColumnTermCompoundSummary().to_string(),
              R"({"description":"Y column term.","enum":{"$ref":"#model.y_terms"},"type":"string"})");
    EXPECT_EQ(
        XVarDataVector::GetClassFactory().GetFactorySummary().get_child("properties").get_child("term").to_string(),
        R"({"description":"Column Term.","enum":{"$ref":"#model.terms"},"type":"string"})");
    // The X and Y variable vectors differ in the list their term is chosen from: the model's terms
    // for one, its Y terms for the other.
    EXPECT_EQ(YVarDataVector::GetClassFactory()
                  .GetFactorySummary()
                  .get_child("properties")
                  .get_child("term")
                  .get_child("enum")
                  .to_string(),
              R"({"$ref":"#model.y_terms"})");
    // Orthogonal kinds describe their component with a summary of its own, not with the one used
    // for ordinary components.
    EXPECT_EQ(ToMeanLimitDescriptor::GetClassFactory().GetFactorySummary().get_child("properties").get_child("comp"),
              LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary());
}

// Every kind's summary: its description (data vectors only) and one
// property per parameter with the compound summary of its record, beside
// the type key the frame adds.
TEST(OnlineKinds, EveryKindDescribesItsParameters)
{
    // These values are referred to by address in the tables below, so they have to outlive them.
    // C, OC and R come from the descriptor records but also serve for the data vectors, which ties
    // the two families to the same texts.
    const json_value C = LimitDescriptorComponent::GetCompoundSummary();
    const json_value OC = LimitDescriptorComponent::GetOrthogonalComponentCompoundSummary();
    const json_value R = LimitDescriptorComponentRange::GetCompoundSummary();
    const json_value L = LimitDescriptorLevel::GetCompoundSummary();
    const json_value T = LimitDescriptorColumnTerm::GetCompoundSummary();
    const json_value YT = LimitDescriptorColumnTerm::GetYColumnTermCompoundSummary();
    // Spelled out because the data vectors word their term property in their own way: their Y
    // terms say "Column Term." where the descriptor summary says "Y column term.".
    const json_value VT = OnlineUtilities::ParseJsonText(
        R"({"description":"Column Term.","enum":{"$ref":"#model.terms"},"type":"string"})");
    const json_value VYT = OnlineUtilities::ParseJsonText(
        R"({"description":"Column Term.","enum":{"$ref":"#model.y_terms"},"type":"string"})");
    using Properties = std::vector<std::pair<const char*, const json_value*>>;
    // The summary as the frame leaves it: "type" "object", the type key
    // property, the kind's own description and properties.
    const auto Expected = [](const char* szType, const char* szDescription, const Properties& properties) {
        json_value summary;
        // A null description leaves the member out altogether; an empty string would put it into
        // the text.
        if (szDescription)
            summary.put_child("description") = szDescription;
        for (const auto& [szKey, pValue] : properties)
            summary.put_child("properties").put_child(szKey) = *pValue;
        summary.put_child("type") = "object";
        json_value& type = summary.put_child("properties").put_child("type");
        type.put_child("description") = "Atom for the data type.";
        type.put_child("type") = "string";
        type.put_child("value") = szType;
        return summary.to_string();
    };
    // Each row pairs a factory with its own description and parameters. The type key is not
    // repeated: it is taken from the factory, and the key list in the test before this one fixes
    // its spelling.
    const struct
    {
        const DataVectorFactory* pFactory;
        const char* szDescription;
        Properties properties;
    } vectors[] = {
        {&DModXDataVector::GetClassFactory(), "Predicted distance to model.", {}},
        {&DModXPlusDataVector::GetClassFactory(), "Predicted distance to model, adjusted.", {}},
        {&PModXDataVector::GetClassFactory(), "Predicted model membership probability.", {}},
        {&PModXPlusDataVector::GetClassFactory(), "Predicted model membership probability, adjusted.", {}},
        {&ScoreDataVector::GetClassFactory(), "Predicted scores.", {{"comp", &C}}},
        {&OrthogonalScoreDataVector::GetClassFactory(), "Predicted orthogonal scores.", {{"comp", &OC}}},
        {&T2RangeDataVector::GetClassFactory(), "Predicted Hotelling's T2 Range.", {{"comp", &R}}},
        {&XVarDataVector::GetClassFactory(), "Observed variable.", {{"term", &VT}}},
        {&YVarDataVector::GetClassFactory(), "Observed Y-variable.", {{"term", &VYT}}},
        {&YPredDataVector::GetClassFactory(), "Predicted Y-variable.", {{"term", &VYT}}},
        {&YPredConfIntPlusDataVector::GetClassFactory(),
         "Upper confidence interval for predicted Y-variable.",
         {{"term", &VYT}}},
        {&YPredConfIntMinusDataVector::GetClassFactory(),
         "Lower confidence interval for predicted Y-variable.",
         {{"term", &VYT}}},
        {&MaturityDataVector::GetClassFactory(), "Maturity.", {}},
        {&ObsNumDataVector::GetClassFactory(), "Observation number.", {}},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(v.pFactory->GetFactorySummary().to_string(),
                  Expected(v.pFactory->GetType().c_str(), v.szDescription, v.properties))
            << v.pFactory->GetType();
    // Limit descriptors have no description of their own, so the table has no column for it and
    // the loop passes nullptr.
    const struct
    {
        const LimitDescriptorFactory* pFactory;
        Properties properties;
    } descriptors[] = {
        {&DCritLimitDescriptor::GetClassFactory(), {{"level", &L}}},
        {&TMeanLimitDescriptor::GetClassFactory(), {{"comp", &C}}},
        {&TCritLimitDescriptor::GetClassFactory(), {{"comp", &C}, {"level", &L}}},
        {&TStdDevLimitDescriptor::GetClassFactory(), {{"comp", &C}}},
        {&ToMeanLimitDescriptor::GetClassFactory(), {{"comp", &OC}}},
        {&ToCritLimitDescriptor::GetClassFactory(), {{"comp", &OC}, {"level", &L}}},
        {&ToStdDevLimitDescriptor::GetClassFactory(), {{"comp", &OC}}},
        {&T2RangeCritLimitDescriptor::GetClassFactory(), {{"comp", &R}, {"level", &L}}},
        {&VarMeanLimitDescriptor::GetClassFactory(), {{"term", &T}}},
        {&VarStdDevLimitDescriptor::GetClassFactory(), {{"term", &T}}},
        {&DModXAverageBatchLimitDescriptor::GetClassFactory(), {}},
        {&DModXStdDevBatchLimitDescriptor::GetClassFactory(), {}},
        {&TAverageBatchLimitDescriptor::GetClassFactory(), {{"comp", &C}}},
        {&TStdDevBatchLimitDescriptor::GetClassFactory(), {{"comp", &C}}},
        {&ToAverageBatchLimitDescriptor::GetClassFactory(), {{"comp", &OC}}},
        {&ToStdDevBatchLimitDescriptor::GetClassFactory(), {{"comp", &OC}}},
        {&T2RangeAverageBatchLimitDescriptor::GetClassFactory(), {{"comp", &R}}},
        {&T2RangeStdDevBatchLimitDescriptor::GetClassFactory(), {{"comp", &R}}},
        {&YPredAverageBatchLimitDescriptor::GetClassFactory(), {{"term", &YT}}},
        {&YPredStdDevBatchLimitDescriptor::GetClassFactory(), {{"term", &YT}}},
    };
    for (const auto& d : descriptors)
        EXPECT_EQ(d.pFactory->GetFactorySummary().to_string(),
                  Expected(d.pFactory->GetType().c_str(), nullptr, d.properties))
            << d.pFactory->GetType();
}

namespace
{
// Each overload adds a different power of two, so the sum tells which ones were reached and not
// merely how many.
struct Counter : DataVectorVisitor
{
    int n = 0;
    void Visit(const DModXDataVector&) override { n += 1; }
    void Visit(const DModXPlusDataVector&) override { n += 2; }
    void Visit(const PModXDataVector&) override { n += 4; }
    void Visit(const PModXPlusDataVector&) override { n += 8; }
    void Visit(const ScoreDataVector&) override { n += 16; }
    void Visit(const OrthogonalScoreDataVector&) override { n += 32; }
    void Visit(const T2RangeDataVector&) override { n += 64; }
    void Visit(const XVarDataVector&) override { n += 128; }
    void Visit(const YVarDataVector&) override { n += 256; }
    void Visit(const YPredDataVector&) override { n += 512; }
    void Visit(const YPredConfIntPlusDataVector&) override { n += 1024; }
    void Visit(const YPredConfIntMinusDataVector&) override { n += 2048; }
    void Visit(const MaturityDataVector&) override { n += 4096; }
    void Visit(const ObsNumDataVector&) override { n += 8192; }
};
} // namespace

TEST(OnlineKinds, VisitorReachesEachKindOnce)
{
    Counter counter;
    for (const auto& p : AllVectors())
        p->Accept(counter);
    // Fourteen calls can add up to 16383, all fourteen bits set, only if each overload ran exactly
    // once. A kind that forwarded to another one's Visit would repeat one bit and miss its own.
    EXPECT_EQ(counter.n, (1 << 14) - 1);
}
