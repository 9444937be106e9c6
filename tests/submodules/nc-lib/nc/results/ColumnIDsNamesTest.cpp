// Names of component and lag columns, and names and values of tables built
// on several threads at once over one project.
#include <gtest/gtest.h>

#include <thread>

#include "nc/model/ModelInfo.h"
#include "nc/results/ProjectData.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"

namespace
{
// Checks the names that ColumnIDs gives to components and lags, and that tables built at the same
// time over one project come out identical. Each test starts from its own project: two named
// variables, T and V, for the lag names, plus 50 variables and 50 observations for the tables.
// Model tests add their models through AddModel and then build column IDs against the project and
// a model number.
std::shared_ptr<TableTestProject> MakeProject()
{
    auto p = TableTestProject::Make();
    p->AddVariable(11, {"T"});
    p->AddVariable(12, {"V"});
    for (unsigned int i = 1; i <= 50; ++i) {
        p->AddVariable(100 + i, {"var" + std::to_string(i)});
        p->AddObservationWithID(1000 + i, {"obs" + std::to_string(i)});
    }
    return p;
}

// Stores the model's type and predictive component count under the same number that it registers,
// so column IDs built for iModel can find them.
void AddModel(TableTestProject& p, int iModel, std::uint16_t uType, int iPredictive)
{
    auto pInfo = std::make_shared<ModelInfo>();
    pInfo->meModelType = uType;
    pInfo->miNumPredictiveComponents = iPredictive;
    p.mModelInfos[iModel] = pInfo;
    p.AddModel(iModel, 0, {1}, {1});
}
} // namespace

TEST(ColumnIDsNamesTest, ComponentsOfOrthogonalModelsAreMarkedPredictiveOrOrthogonal)
{
    auto p = MakeProject();
    AddModel(*p, 1, 0x108, 2); // OPLS
    AddModel(*p, 2, 0x101, 2); // PCA
    AddModel(*p, 3, 0x310, 2); // O2PLS
    AddModel(*p, 4, 0x104, 1); // OPLS of older releases
    // With two predictive components, 1 and 2 get the suffix P and 3 gets O.
    const ColumnIDs opls(ColumnIDs::Component, UIDs({1, 2, 3}), *p, 1);
    EXPECT_EQ(opls.GetNumPredictiveComponents(), 2);
    EXPECT_EQ(*opls.GetNames(1), (std::vector<std::string>{"Comp[1]P", "Comp[2]P", "Comp[3]O"}));
    // The PCA model was also given a count of 2, yet it reports -1 and its names carry no suffix:
    // the model type decides whether the count applies.
    const ColumnIDs pca(ColumnIDs::Component, UIDs({1, 2}), *p, 2);
    EXPECT_EQ(pca.GetNumPredictiveComponents(), -1);
    EXPECT_EQ(*pca.GetNames(1), (std::vector<std::string>{"Comp[1]", "Comp[2]"}));
    EXPECT_EQ(ColumnIDs(ColumnIDs::Component, UIDs({1}), *p, 3).GetNumPredictiveComponents(), 2);
    // The suffix follows the component number, not the column: component 2 is in column 1 here,
    // but lies above the single predictive one.
    EXPECT_EQ(ColumnIDs(ColumnIDs::Component, UIDs({2}), *p, 4).GetName(1, 1), "Comp[2]O");
    EXPECT_EQ(pca.GetNames(2), nullptr);
    EXPECT_EQ(pca.GetName(1, 2), "");
    EXPECT_EQ(pca.GetIDName(1, false), "Comp No.");
    EXPECT_EQ(pca.GetIDName(2, false), "");
    EXPECT_EQ(pca.GetUsedAliases(), (std::vector<int>{1}));
}

TEST(ColumnIDsNamesTest, PlainAndDynamicLags)
{
    auto p = MakeProject();
    // Plain lags are shown as whole numbers: 1.95 becomes 2 but 1.85 becomes 1, so this is not
    // rounding to the nearest. Lags with variable IDs show the variable names, leaving out an
    // unknown one, and keep their decimals, as in 2.5.
    const std::vector<TermLagInfo> lags{TermLagInfo(2.0),           TermLagInfo(1.95),
                                        TermLagInfo(1.85),          TermLagInfo(UNIQUEID_UNKNOWN, 12u, 5.0),
                                        TermLagInfo(11u, 12u, 5.0), TermLagInfo(11u, UNIQUEID_UNKNOWN, 2.5)};
    const ColumnIDs ids(lags, *p, 0);
    EXPECT_EQ(*ids.GetNames(1),
              (std::vector<std::string>{"Lag[2]", "Lag[2]", "Lag[1]", "Lag(V)[5]", "Lag(T*V)[5]", "Lag(T)[2.5]"}));
    EXPECT_EQ(ids.GetNames(2), nullptr);
    EXPECT_EQ(ids.GetName(1, 2), "");
    EXPECT_EQ(ids.GetIDName(1, false), "Lag No.");
    EXPECT_FALSE(ids.IsIDNumeric(1));
    EXPECT_FLOAT_EQ(ids.GetFloatValue(1, 1), -99.0f);
}

TEST(ColumnIDsNamesTest, TablesBuiltOnSeveralThreadsNameAndRenderAlike)
{
    auto p = MakeProject();
    // Every call makes its own vectors, matrix and table, so the project is the only thing the
    // threads share.
    const auto build = [&p]() {
        NCIntegralVector<unsigned int, 0u> vars(50), obs(50);
        for (int i = 1; i <= 50; ++i) {
            vars(i) = 100u + static_cast<unsigned int>(i);
            obs(i) = 1000u + static_cast<unsigned int>(i);
        }
        NCFloatMatrix m(50, 50);
        for (int r = 1; r <= 50; ++r)
            for (int c = 1; c <= 50; ++c)
                m(r, c, static_cast<float>(r * 0.37 - c * 1.1));
        ProjectData d(RowIDs(obs, RowIDs::ObsDS, *p, {1}, "PS.%s", nullptr),
                      ColumnIDs(ColumnIDs::VarDS, vars, *p, std::vector<int>{1}), m);
        d.SetFloatFormat("%.3f");
        std::vector<std::string> out = *d.mColumnIDs.GetNames(1);
        const auto rows = d.mRowIDs.GetNames(1);
        out.insert(out.end(), rows->begin(), rows->end());
        d.SortByRows({3, 1}, true);
        for (int r = 1; r <= 50; ++r)
            for (int c = 1; c <= 50; ++c)
                out.push_back(d.GetDataAsString(r, c));
        // Names are read again after the sort, so the comparison also covers the order in which
        // the columns ended up.
        const auto sorted = d.mColumnIDs.GetNames(1);
        out.insert(out.end(), sorted->begin(), sorted->end());
        return out;
    };
    // Built once on this thread before the others start, as the result they must all match.
    const std::vector<std::string> expected = build();
    // Sized before any thread starts, so each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &build]() { r = build(); });
    // All threads must have finished before results is read.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
    EXPECT_EQ(expected[0], "var1");
    // The 50 variable names come first, so index 50 is the first row name, with "PS.%s" applied to
    // obs1.
    EXPECT_EQ(expected[50], "PS.obs1");
}
