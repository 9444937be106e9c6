// The variable source over a stored dataset: positions, identifiers, other
// datasets, qualitative settings and what it answers when something is not
// there.
#include <gtest/gtest.h>

#include "GenVarTestSupport.h"
#include "nc/mat/STRVEC.h"

using namespace GenVarTest;

TEST(DatasetVariableSource, PositionsIdentifiersAndOtherDatasets)
{
    Project data({{1, 2}, {3, 4}, {5, 6}});
    const auto other = data.mpProject->AddDataSet(2, {{7}, {8}});
    DatasetVariableSource source(data.mpDataSet);
    EXPECT_EQ(3, source.SizeTargetValues());
    EXPECT_EQ(2, source.SizeVariables());
    EXPECT_EQ(VariableSource::kNoVariable, source.GetVariableID(0, -1));
    EXPECT_EQ(VariableSource::kNoVariable, source.GetVariableID(3, -1));
    EXPECT_EQ(data.Id(1), source.GetVariableID(1, -1));
    EXPECT_EQ(other->GetVarIDs()[1], source.GetVariableID(1, 2));
    EXPECT_EQ(VariableSource::kNoVariable, source.GetVariableID(1, 9));
    EXPECT_FALSE(source.IsQualitative(1, -1));
    EXPECT_FALSE(source.IsQualitative(5, -1));
    EXPECT_EQ(1, source.SizeSettings(1));

    NCIntegralVector<int, -99> batches(1), phases(1);
    int numPhases = 7;
    EXPECT_FALSE(source.GetPhaseInfo(batches, phases, numPhases));
    EXPECT_EQ(1, batches.Size());
    EXPECT_EQ(7, numPhases);

    // One unknown identifier among known ones gives nothing.
    EXPECT_EQ(nullptr, source.GetIDVar({data.Id(1), 123456u}, -1));
    MatrixPtr m(source.GetIDVar({data.Id(2), data.Id(2)}, -1));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(2, m->miNumColumns);
    EXPECT_EQ((std::vector<float>{2, 4, 6}), Column(m.get(), 2));
    EXPECT_EQ(data.Vid(2), m->mpColumnNames[1]);
    MatrixPtr none(source.GetIDVar({}, -1));
    EXPECT_EQ(3, none->miNumRows);
    EXPECT_EQ(0, none->miNumColumns);

    // Another dataset: its own row count; the formula refuses the mismatch.
    MatrixPtr second(source.GetIDVar({other->GetVarIDs()[1]}, 2));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, second->miNumRows);
    EXPECT_EQ("D2:vid" + std::to_string(other->GetVarIDs()[1]), second->mpColumnNames[1]);
    const Evaluation e(source, "D2:V1");
    EXPECT_EQ(nullptr, e.mpResult);
    EXPECT_EQ((std::vector<std::string>{
                  "Generate Variables: Source and target datasets have different number of observations."}),
              e.mErrors);
}

TEST(DatasetVariableSource, QualitativeSettingsAndAProjectThatIsGone)
{
    auto project = std::make_shared<TestProject>();
    const unsigned int id = project->GenerateUniqueID();
    project->mVariables.AddVariable(
        std::make_unique<QualitativeVariableInfo>("q", id, NCStringVector(std::vector<std::string>{"a", "b", "c"}), ""),
        nullptr);
    NCIntegralVector<unsigned int, 0u> ids(1);
    ids(1) = id;
    ObservationInfoVector infos;
    infos.push_back(
        project->mObservations.Add(std::make_unique<ObservationInfo>("o1", project->GenerateUniqueID()), nullptr));
    NCDataMatrix<float> values(1, 1);
    values(1, 1, 2.0f);
    auto dataSet = NCDataSet::Create(project, "q", 1, &values, std::move(infos), &ids, {1}, {1}, nullptr);
    project->SaveDataSet(dataSet);
    DatasetVariableSource source(dataSet);
    EXPECT_EQ(3, source.SizeSettings(1));
    EXPECT_TRUE(source.IsQualitative(1, -1));
    EXPECT_NE(nullptr, source.GetProject());
    project.reset();
    EXPECT_EQ(nullptr, source.GetProject());
}

namespace
{
// Records the messages told to the user and the formula errors, in order.
class TellingSink : public RecordingSink
{
public:
    void InformUser(const UserCommMessage& message, const UserCommMessage& caption, unsigned) override
    {
        mErrors.push_back("inform: " + caption.ToString(std::locale::classic()) + ": " +
                          message.ToString(std::locale::classic()));
    }
};
} // namespace

// A model vector over a source whose project is gone: the vector's reader is
// told so first, then the formula fails with the builder's summary.
TEST(DatasetVariableSource, AModelVectorWithoutAProjectIsAnInvalidProject)
{
    auto project = std::make_shared<TestProject>();
    auto dataSet = project->AddDataSet(1, {{1}, {2}});
    DatasetVariableSource source(dataSet);
    project.reset();
    ASSERT_EQ(nullptr, source.GetProject());
    for (const bool bQuiet : {false, true}) {
        TellingSink sink;
        EXPECT_EQ(nullptr, GenerateVariable("M1:T1", source, bQuiet));
        std::vector<std::string> expected{"inform: Generate Variables: Invalid project."};
        if (!bQuiet)
            expected.push_back("Generate Variables: Could not obtain T number 1 for model 1.");
        EXPECT_EQ(expected, sink.mErrors) << bQuiet;
    }
}

// A reference by position is bound by the evaluated dataset's variable
// count, also when it names another dataset; a reference by identifier must
// name a project variable; a set of positions reads in ascending order.
TEST(VariableReferences, PositionsAreBoundByTheTargetAndIdentifiersByTheProject)
{
    Project data({{1, 2, 3}, {4, 5, 6}});
    data.mpProject->AddDataSet(2, {{7, 8, 9, 10}, {11, 12, 13, 14}});
    DatasetVariableSource source(data.mpDataSet);
    const std::string kNotObtained = "Generate Variables: Could not obtain selected variables.";
    // A position past the evaluated dataset's variables says how many it has.
    const auto noVariable = [&](int n) {
        return kNotObtained + " There is no variable " + std::to_string(n) + ": the dataset has 3 variables.";
    };
    struct Case
    {
        std::string formula;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"V0", {noVariable(0)}},
        {"V4", {noVariable(4)}},
        {"V[1,4]", {noVariable(4)}},
        // Dataset 2 has a fourth variable, but the evaluated dataset has three.
        {"D2:V4", {noVariable(4)}},
        {"VID123456", {kNotObtained}},
    };
    for (const Case& c : cases) {
        const Evaluation e(source, c.formula);
        EXPECT_EQ(nullptr, e.mpResult) << c.formula;
        EXPECT_EQ(c.errors, e.mErrors) << c.formula;
    }

    const Evaluation set(source, "V[3,1]");
    ASSERT_NE(nullptr, set.mpResult);
    ASSERT_EQ(2, set.mpResult->miNumColumns);
    EXPECT_EQ((std::vector<float>{1, 4}), Column(set.mpResult.get(), 1));
    EXPECT_EQ((std::vector<float>{3, 6}), Column(set.mpResult.get(), 2));
    EXPECT_EQ(data.Vid(1), set.mpResult->mpColumnNames[1]);
    EXPECT_EQ(data.Vid(3), set.mpResult->mpColumnNames[2]);
    // Another dataset with as many rows is read row by row.
    const Evaluation other(source, "D2:V2");
    ASSERT_NE(nullptr, other.mpResult);
    EXPECT_EQ((std::vector<float>{8, 12}), Column(other.mpResult.get(), 1));
    const Evaluation byId(source, "VID" + std::to_string(data.Id(2)));
    ASSERT_NE(nullptr, byId.mpResult);
    EXPECT_EQ((std::vector<float>{2, 5}), Column(byId.mpResult.get(), 1));

    // A negative identifier is refused before the project is asked.
    const Context context(source);
    RecordingSink sink;
    EXPECT_EQ(nullptr, GetVariableIDMatrix(-1, -1, context.Scanner()));
    EXPECT_EQ((std::vector<std::string>{"Generate Variables: Illegal variable ID"}), sink.mErrors);
}
