/*
 * Checks how a dataset names the variables and observations added to it, and when it accepts a
 * series of variable names as spectral identifiers. The fixture builds a project and a dataset
 * with ten observations and no variables, and records audit messages and added counts as they are
 * signalled. Tests register variables in the project, bring them into a dataset by name or unique
 * id, then compare names, used aliases and recorded messages.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "nc/util/NCGeneralSignals.h"

namespace
{
// The slots are connected through free functions and not through ds, so the lists also receive
// what other datasets raise. The observation test relies on this to read the counts of its own
// second dataset.
struct Naming : ::testing::Test
{
    Naming()
    {
        ObservationInfoVector rows;
        for (int r = 1; r <= 10; ++r)
            rows.push_back(project->AddObservation({'o' + std::to_string(r)}));
        NCDataMatrix<float> values(10, 0, -99.0f);
        NCIntegralVector<unsigned int, 0u> none;
        ds = NCDataSet::Create(project, "D", 2, &values, std::move(rows), &none, {1}, {1}, nullptr);
        // Connected only after the dataset exists, so nothing signalled while it is created ends
        // up in the lists.
        audit = NCSignals::ConnectGeneralAudittrailMessage(
            [this](NCProjectBase&, const std::string& m, const std::string&) { messages.push_back(m); });
        added = NCSignals::ConnectVarObsAdded([this](NCDataSet&, int v, int o) { addedCounts.emplace_back(v, o); });
    }
    ~Naming() override
    {
        // Both slots write into members of this fixture. If one stayed connected, a signal raised
        // in a later test would write into a destroyed object.
        audit.disconnect();
        added.disconnect();
    }
    unsigned int AddProjectVariable(const std::string& name, std::vector<std::string> extra = {})
    {
        // The name goes in front so that it becomes ID series 1, the one the tests read back; the
        // extra names follow as further series.
        extra.insert(extra.begin(), name);
        // Each call draws a new id, so calling twice with the same name gives two distinct
        // variables. The spectral test uses that to get a duplicate 500.
        const unsigned int uid = project->GenerateUniqueID();
        project->GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>(extra, uid, VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
            nullptr);
        return uid;
    }
    std::shared_ptr<TestProject> project = TestProject::Make();
    std::shared_ptr<NCDataSet> ds;
    boost::signals2::connection audit, added;
    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> addedCounts;
};
} // namespace

TEST_F(Naming, AddVariablesReusesOrNumbersNames)
{
    // Adding zero variables still raises the added signal, with the counts (0, 0).
    ds->AddVariables(0, nullptr, true, false);
    EXPECT_EQ(ds->SizeVariables(), 0);
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_EQ(addedCounts, (std::vector<std::pair<int, int>>{{0, 0}}));

    const unsigned int t = AddProjectVariable("T");
    // The project already has T and the dataset does not, so the existing variable is used and its
    // id t shows up in the dataset.
    ds->AddVariables(1, "T", false, false);
    EXPECT_EQ(ToStd(ds->GetVarIDs()), (std::vector<unsigned int>{t}));
    ds->AddVariables(1, "T", false, false); // already in the dataset: a numbered new one
    EXPECT_EQ(ds->GetVariableID(2, 1), "T2");
    ds->AddVariables(1, "t", false, true);
    EXPECT_EQ(ds->GetVariableID(3, 1), "t3");
    // In these calls the suffix is the column count before the call plus one: 1 column gives T2, 2
    // give t3, and 3 give Fresh4, even though Fresh4 stands in column 5.
    ds->AddVariables(2, "Fresh", false, false);
    EXPECT_EQ(ds->GetVariableID(4, 1), "Fresh");
    EXPECT_EQ(ds->GetVariableID(5, 1), "Fresh4"); // never two variables of one name

    ds->AddVariables(NCStringVector(std::vector<std::string>{"Q"}), NCStringVector(std::vector<std::string>{"a", "b"}),
                     false, false, 1);
    const VariableInfo* q = ds->GetVariableInfo(6);
    ASSERT_NE(q->AsQualitativeVariableInfo(), nullptr);
    // The text B is stored as 2.0, the one-based position of class b in {a, b}, so the class
    // lookup ignores case.
    EXPECT_TRUE(ds->SetValue(1, 6, "B", false, false, false));
    EXPECT_EQ(ds->GetData(false, nullptr)[1][6], 2.0f);
}

TEST_F(Naming, NewObservationsGetFreeNamesAndTheRowNumber)
{
    // Takes the first generated name in the project. The name is not in the dataset built below,
    // yet numbering there has to start at New_Obs2.
    project->AddObservation({"New_Obs1"});
    project->GetObservations().AddSecondaryID("Time");
    // Show the second series.
    auto shown = NCDataSet::Create(project, "S", 3, nullptr, ObservationInfoVector(), nullptr, {1, 2}, {1}, nullptr);
    ObservationInfoVector ten;
    for (int r = 1; r <= 10; ++r)
        ten.push_back(ds->GetObservationInfo(r));
    shown->AddObservationInfos(ten, -1, false);
    shown->AddObservationInfos(2, true);
    EXPECT_EQ(shown->SizeObservations(), 12);
    EXPECT_EQ(shown->GetObservationID(11, 1), "New_Obs2");
    EXPECT_EQ(shown->GetObservationID(12, 1), "New_Obs3");
    EXPECT_EQ(shown->GetObservationID(11, 2), "11");
    // Both new rows read 11 in the second series: it is the 10 rows before the call plus one, not
    // each row's own position.
    EXPECT_EQ(shown->GetObservationID(12, 2), "11");
    EXPECT_EQ(addedCounts.back(), std::make_pair(0, 2));
}

TEST_F(Naming, SpectralIdentifiers)
{
    // Four calls give three messages, because setting the name it already has is not audited.
    ds->SetSpectralIDName("Spectral ID");
    ds->SetSpectralIDName("Spectral ID");
    ds->SetSpectralIDName("Wave");
    ds->SetSpectralIDName("");
    EXPECT_EQ(messages, (std::vector<std::string>{"Spectral ID name set to Spectral ID.",
                                                  "Spectral ID name changed from Spectral ID to Wave.",
                                                  "Spectral ID name removed."}));
    messages.clear();

    // Columns 2 and 3 are different variables with the same name, so series 1 is not unique and is
    // refused with Level3.
    NCIntegralVector<unsigned int, 0u> ids{AddProjectVariable("400"), AddProjectVariable("500"),
                                           AddProjectVariable("500")};
    ds->AddVariables(ids, -1, false);
    EXPECT_THROW(ds->SetSpectralID(2), NCError);
    try {
        ds->SetSpectralID(1);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetLevel(), NCError::Level3);
    }
    // Replacing column 3, the second 500, with 600 is the only change before the same call
    // succeeds.
    NCIntegralVector<int, -99> last{3};
    ASSERT_TRUE(ds->RemoveVariable(&last, false, true));
    ds->AddVariables(NCIntegralVector<unsigned int, 0u>{AddProjectVariable("600")}, -1, false);
    ds->SetSpectralID(1);
    NCVariables& vars = project->GetVariables();
    ASSERT_GT(vars.GetRawSpectralID(), 1);
    EXPECT_EQ(vars.GetIDLabelRaw(vars.GetRawSpectralID()), "Spectral ID");
    // The spectral series is shown as a second alias next to the primary one, which is why alias 2
    // of column 3 reads 600 below.
    EXPECT_EQ(ds->GetUsedVarAliases(), (std::vector<int>{1, vars.GetRawSpectralID()}));
    EXPECT_EQ(ds->GetVariableID(3, 2), "600");
    EXPECT_TRUE(vars.IsIDNumeral(vars.GetRawSpectralID()));
    // Exactly one message since the clear, so the two refused calls were not audited.
    EXPECT_EQ(messages, (std::vector<std::string>{"Spectral ID changed to Primary ID"}));
    ds->RemoveSpectralID();
    EXPECT_EQ(ds->GetUsedVarAliases(), (std::vector<int>{1}));

    // A name that is not a number makes the whole series unusable, although 400, 500 and 600 are
    // still valid.
    AddProjectVariable("word");
    ds->AddVariables(1, "word", false, false);
    EXPECT_THROW(ds->SetSpectralID(1), NCError);
}

// A column whose variable the project does not know has no spectral value, at
// whatever position it stands; the dataset and the project keep their series.
TEST_F(Naming, SpectralIdentifierOverAnUnknownVariableIsNotAValue)
{
    const unsigned int u400 = AddProjectVariable("400");
    const unsigned int u500 = AddProjectVariable("500");
    const unsigned int unknown = 999u;
    ASSERT_EQ(project->GetVariables().GetVariableInfo(unknown), nullptr);
    // The position matters because with the unknown id last, two good values come before the
    // failure, and nothing may be kept from them.
    const std::vector<std::vector<unsigned int>> cases{
        {unknown, u400, u500}, {u400, unknown, u500}, {u400, u500, unknown}};
    for (const auto& order : cases) {
        SCOPED_TRACE(testing::Message() << "unknown at column "
                                        << (std::find(order.begin(), order.end(), unknown) - order.begin() + 1));
        ObservationInfoVector rows;
        // The name is built from the first two ids, a pair that differs from case to case.
        rows.push_back(project->AddObservation({'r' + std::to_string(order[0]) + std::to_string(order[1])}));
        NCDataMatrix<float> values(1, 3, 1.0f);
        NCIntegralVector<unsigned int, 0u> ids{order[0], order[1], order[2]};
        auto spectral = NCDataSet::Create(project, "S", 3, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        const int rawBefore = project->GetVariables().GetRawSpectralID();
        // Drops whatever the setup recorded, so the final check covers SetSpectralID alone.
        messages.clear();
        try {
            spectral->SetSpectralID(1);
            FAIL() << "no error";
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetLevel(), NCError::Level2);
            // The classic locale keeps the expected text independent of the machine's settings.
            EXPECT_EQ(e.Why(std::locale::classic()), "Spectral ID must be a value.");
        }
        EXPECT_EQ(spectral->GetUsedVarAliases(), (std::vector<int>{1}));
        EXPECT_EQ(project->GetVariables().GetRawSpectralID(), rawBefore);
        EXPECT_TRUE(messages.empty());
    }
}
