// Chains of filters: applied in order, named, summarised and stored as one.
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilterFixtures.h"
#include "FilterStreamTestUtil.h"
#include "QuietProgress.h"
#include "SpectralTestProject.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"

namespace
{
using FilterFixtures::Matrix;
using FilterFixtures::Row;
using Members = ChainedSModel::Members;

// Runs a filter over the whole matrix with no observation infos and a null progress, so tests that
// go through here cover the path where nothing can cancel. Transform takes the matrix by pointer
// and returns a new one, which lets calls be nested.
NCDataMatrix<float> Apply(const SpectralModel& filter, const NCDataMatrix<float>& X)
{
    return filter.Transform(&X, ObservationInfoVector(), false, nullptr);
}
} // namespace

// A chain without members is legal and acts as the identity: values pass through unchanged, the
// summary is empty and the minimum counts are 0, so it puts no demand on the data.
TEST(ChainedSModel, EmptyChain)
{
    auto project = SpectralTestProject::Make();
    const auto chain = ChainedSModel::Create(project, Members{}, {1});
    const auto X = Matrix({{1, 2, 4}, {3, -99, 5}});
    const auto Y = Apply(*chain, X);
    // Rows are counted from 1, so these two checks cover the whole matrix.
    EXPECT_EQ(Row(Y, 1), Row(X, 1));
    EXPECT_EQ(Row(Y, 2), Row(X, 2));
    // Naming has three cases: no member gives this fixed name, one member gives that member's
    // names, and more give a combined name. The other two are checked in the next test.
    EXPECT_EQ(chain->GetTransformName(SpectralModel::eLongName), "Raw model");
    EXPECT_EQ(chain->GetModelSummary(project, eHtml, true), "");
    EXPECT_EQ(chain->GetMinNumObservations(), 0);
    EXPECT_EQ(chain->GetMinNumXVariables(), 0);
    EXPECT_EQ(chain->GetMinNumYVariables(), 0);
    EXPECT_EQ(chain->GetFilterType(), SpectralModel::eChained);
    // Member positions start at 1. A position outside the chain, here both 0 and 1, gives null
    // instead of throwing, so callers have to test the pointer.
    EXPECT_EQ(chain->GetChainedModel(1), nullptr);
    EXPECT_EQ(chain->GetChainedModel(0), nullptr);
}

// Compares the chain with its members run by hand, then checks how names, prefixes, minimum counts
// and summaries are put together from the members.
TEST(ChainedSModel, MembersAppliedInOrderNamedAndSummarised)
{
    auto project = SpectralTestProject::Make();
    auto snv = SNVModel::Create(project);
    auto ma = MovingAverageModel::Create(project, false, 3);
    auto sg = SavitzkyGolayTransform::Create(project, Derivate<float>::Quadratic, 5, false, NCIntVector());
    const auto chain = ChainedSModel::Create(project, Members{snv, ma, sg}, {2, 5});
    const auto X = Matrix({{1, 3, 2, 6, 5, 9, 7, 8, 12}, {0.5f, 0.25f, 2, 1, 4, 3, 8, 2, 1}});
    // Reads from the inside out: SNV first, then the moving average, then Savitzky-Golay. The same
    // objects sit in the chain, so this checks the order and the handing on of results, not the
    // arithmetic of each filter.
    const auto expected = Apply(*sg, Apply(*ma, Apply(*snv, X)));
    const auto Y = Apply(*chain, X);
    // Stops the test on a different width, since comparing rows would then say nothing useful.
    ASSERT_EQ(Y.SizeColumns(), expected.SizeColumns());
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(Row(Y, i), Row(expected, i));
    // The members take the chain's datasets; the counts are the members' largest.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(chain->GetChainedModel(i)->GetDatasetNumbers(), (std::vector<int>{2, 5}));
    // The same pointer comes back: the chain shares the objects it was given and does not copy
    // them. That is why giving the chain datasets {2, 5} also changed the members the caller still
    // holds.
    EXPECT_EQ(chain->GetChainedModel(2), ma);
    EXPECT_EQ(chain->GetChainedModel(4), nullptr);
    // The largest minimum counts, not the sum.
    EXPECT_EQ(chain->GetMinNumXVariables(),
              std::max({snv->GetMinNumXVariables(), ma->GetMinNumXVariables(), sg->GetMinNumXVariables()}));
    // Prefixes are joined in the order of application, the first filter's prefix leftmost.
    EXPECT_EQ(chain->GetTransformedVariablePreefix(1), snv->GetTransformedVariablePreefix(1) +
                                                           ma->GetTransformedVariablePreefix(1) +
                                                           sg->GetTransformedVariablePreefix(1));

    auto msc = MSCModel::Create(project);
    const auto pair = ChainedSModel::Create(project, snv, msc, {1});
    EXPECT_EQ(pair->GetTransformName(SpectralModel::eLongName), "Chained filter (SNV, MSC)");
    // The short name leaves out the member list that the long name carries in brackets.
    EXPECT_EQ(pair->GetTransformName(SpectralModel::eShortName), "Chained filter");
    const std::string text = pair->GetModelSummary(project, ePlainText, false);
    // Each member gives its long name, a line break and its own summary. A further break goes only
    // between members, so nothing is added after the last one.
    EXPECT_EQ(text, "A combination of the following filters:\n" + snv->GetTransformName(SpectralModel::eLongName) +
                        "\n" + snv->GetModelSummary(project, ePlainText, false) + "\n" +
                        msc->GetTransformName(SpectralModel::eLongName) + "\n" +
                        msc->GetModelSummary(project, ePlainText, false));
    const std::string html = pair->GetModelSummary(project, eHtml, false);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this string and anything else gives npos.
    EXPECT_EQ(html.rfind("<p>A combination of the following filters:\n</p><h2>", 0), 0u);
    EXPECT_NE(html.find("</h2>"), std::string::npos);
    // Only a later member's heading can follow a line break, because the first heading comes
    // straight after the closing paragraph tag checked above.
    EXPECT_NE(html.find("<br><h2>"), std::string::npos);

    // A chain of one takes its member's names and has no introduction line.
    const auto one = ChainedSModel::Create(project, Members{snv}, {1});
    for (const auto eName : {SpectralModel::eLongName, SpectralModel::eShortName, SpectralModel::eAbbreviation})
        EXPECT_EQ(one->GetTransformName(eName), snv->GetTransformName(eName));
    EXPECT_EQ(one->GetModelSummary(project, ePlainText, false), snv->GetTransformName(SpectralModel::eLongName) + "\n" +
                                                                    snv->GetModelSummary(project, ePlainText, false));
}

namespace
{
// Progress that asks to stop and records the texts it was given.
struct StoppingProgress : QuietProgress
{
    // Static because the factory makes the object out of the test's reach. The list is therefore
    // shared by all instances and outlives them, and has to be cleared before use.
    static inline std::vector<std::string> texts;
    // Asks to stop at the very first poll, so how far a transform gets depends only on where it
    // polls.
    bool IsBreakPressed() override { return true; }
    void SetText(const std::string& strText) override { texts.push_back(strText); }
};
// Matches the signature the factory expects; the arguments have no influence on the object made.
NCProgressFactory::ProgressPtr MakeStopping(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return std::make_unique<StoppingProgress>();
}
} // namespace

namespace
{
// A member whose name carries markup characters.
class MarkupNamed : public SpectralModel
{
public:
    explicit MarkupNamed(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}
    // Ends in a line break so that the tests can see what each output format turns it into.
    std::string GetModelSummary(const SpectralProjectPtr&, SummaryFormat, bool) const override { return "body\n"; }
    std::string GetTransformedVariablePreefix(int) const override { return "M:"; }
    // Holds all three of the characters that markup must escape: the ampersand and both angle
    // brackets.
    std::string GetTransformName(FilterNameType) const override { return "Cut & <trim>"; }
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                  NCProgress*) const override
    {
        return *pX;
    }
    // Borrows the SNV code although the class is not an SNVModel.
    EFilterType GetFilterType() const override { return eSNV; }
};
} // namespace

// Escaping must happen exactly once, but at a different level for each format: per name in HTML,
// over the whole body in XAML, and not at all in plain text.
TEST(ChainedSModel, MemberNamesAreEscapedOnceInEveryMarkup)
{
    auto project = SpectralTestProject::Make();
    const auto chain =
        ChainedSModel::Create(project, SNVModel::Create(project), std::make_shared<MarkupNamed>(project), {1});
    // The line break after the name stays inside the heading, and the member's body follows the
    // closing tag directly.
    EXPECT_NE(chain->GetModelSummary(project, eHtml, false).find("<h2>Cut &amp; &lt;trim&gt;\n</h2>body\n"),
              std::string::npos);
    EXPECT_NE(chain->GetModelSummary(project, ePlainText, false).find("\nCut & <trim>\nbody\n"), std::string::npos);
    // The XAML body is escaped as a whole: the name once, like every other text.
    const std::string xaml = chain->GetTotalSummary(project, eXaml, "", false);
    // Each line break of the text has become a LineBreak element, including the one that ends the
    // member's body.
    EXPECT_NE(xaml.find("<LineBreak/>Cut &amp; &lt;trim&gt;<LineBreak/>body<LineBreak/>"), std::string::npos) << xaml;
    // Escaping the name a second time would turn its "&amp;" into "&amp;amp;", so this string is
    // the mark of a name escaped both by itself and with the body.
    EXPECT_EQ(xaml.find("&amp;amp;"), std::string::npos) << xaml;
}

// A stop request ends the chain with a CancelException before the next member is announced, so no
// half-filtered matrix is returned as a result.
TEST(ChainedSModel, CancelledAfterTheRunningMember)
{
    auto project = SpectralTestProject::Make();
    const auto chain =
        ChainedSModel::Create(project, SNVModel::Create(project), MovingAverageModel::Create(project, false, 3), {1});
    // Must come before the progress object below is made, since that is when the factory is asked
    // for its implementation. The factory is global, so the previous one is kept and put back at
    // the end.
    const auto previous = NCProgressFactory::SetFactory(&MakeStopping);
    StoppingProgress::texts.clear();
    {
        // The inner block destroys this object while the stopping factory is still installed,
        // before the previous one returns.
        NCProgress progress("", 0, 1, false, false, false, "");
        const auto X = Matrix({{1, 2, 4}, {3, 1, 5}});
        // An EXPECT and not an ASSERT: a failed ASSERT would leave the test at once and the
        // stopping factory would stay installed for later tests.
        EXPECT_THROW(chain->Transform(&X, ObservationInfoVector(), false, &progress), CancelException);
    }
    NCProgressFactory::SetFactory(previous);
    // Guards the call to front(), which is undefined on an empty vector.
    ASSERT_FALSE(StoppingProgress::texts.empty());
    EXPECT_EQ(StoppingProgress::texts.front(), "Transforming with filter Standard normal variate");
    // The second member's name must not turn up in any text, which shows that the chain stopped
    // before starting it.
    for (const auto& text : StoppingProgress::texts)
        EXPECT_EQ(text.find("Moving"), std::string::npos) << text;
}

// Checks the stored form against kept files: reading and writing back gives the same bytes,
// differing datasets are repaired, and damaged input is refused.
TEST(ChainedSModelStream, GoldenBytesRepairAndDamage)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    // Each call gives a fresh chain with no members and no datasets, so whatever a test finds
    // after reading came from the bytes.
    const auto make = [&] { return ChainedSModel::Create(project, Members{}, {}); };
    for (const char* file : {"chain_snv_ma_v1.bin", "chain_empty_v1.bin"}) {
        SCOPED_TRACE(file);
        auto chain = make();
        ASSERT_TRUE(Read(*chain, Golden(file)));
        EXPECT_EQ(Write(*chain), Golden(file));
        EXPECT_FALSE(chain->WasRepairedOnReading());
    }
    auto chain = make();
    ASSERT_TRUE(Read(*chain, Golden("chain_snv_ma_v1.bin")));
    ASSERT_EQ(chain->GetNumberOfMembers(), 2);
    EXPECT_EQ(chain->GetChainedModel(1)->GetFilterType(), SpectralModel::eSNV);
    // The cast shows that reading made an object of the right class, not merely one that reports
    // the right type code.
    const auto ma = std::dynamic_pointer_cast<MovingAverageModel>(chain->GetChainedModel(2));
    ASSERT_NE(ma, nullptr);
    EXPECT_EQ(ma->GetWindowSize(), 3);
    EXPECT_FALSE(ma->IsMedian());
    // The member read belongs to the same project as the chain it was read into.
    EXPECT_EQ(ma->GetProject(), project);

    // A member whose datasets differ from the chain's takes the chain's.
    auto repaired = make();
    // A mismatch does not make the read fail. The only sign of it is the repaired flag, which
    // stays false for the files read above.
    ASSERT_TRUE(Read(*repaired, Golden("chain_repaired_v1.bin")));
    EXPECT_TRUE(repaired->WasRepairedOnReading());
    EXPECT_EQ(repaired->GetChainedModel(1)->GetDatasetNumbers(), (std::vector<int>{3, 4}));

    // An unknown member class is named.
    try {
        // An unknown class is reported by an exception, whereas the impossible count at the end of
        // this test makes Read return false. Callers have to handle both.
        Read(*make(), Golden("chain_unknown_member.bin"));
        ADD_FAILURE() << "an unknown member was read";
    } catch (const Exception& e) {
        EXPECT_NE(e.GetInvariantText().find("'NoSuchFilter'"), std::string::npos) << e.GetInvariantText();
    }

    // A built chain round-trips byte for byte; every byte changed in turn
    // is read or refused cleanly.
    const auto built = ChainedSModel::Create(
        project,
        Members{SNVModel::Create(project),
                DerivateModel::Create(project, Derivate<float>::Cubic, 7, 2, 0.5f, false, NCIntVector())},
        {1});
    // Observations and variables given to the chain reach its members.
    built->SetObservationInfos(project->AddNumberedObservations(3, 700), {1});
    const auto vars = project->AddNumberedVariables(4);
    // Set on the chain only; the next check finds all 4 variables on the first member.
    built->SetTransformedIDs(vars, {1});
    EXPECT_EQ(built->GetChainedModel(1)->GetTransformedIDs()->Size(), 4);
    // The original IDs are set on the chain and on each member one by one. The first entry is
    // converted to the base pointer because a braced list needs a single element type.
    for (const std::shared_ptr<SpectralModel>& pFilter :
         {std::shared_ptr<SpectralModel>(built), built->GetChainedModel(1), built->GetChainedModel(2)})
        pFilter->SetOriginalIDs(vars);
    // The 3 observations given to the chain are found on its last member too.
    EXPECT_EQ(built->GetChainedModel(2)->GetObservationIDs().Size(), 3);
    const std::string bytes = Write(*built);
    auto back = make();
    ASSERT_TRUE(Read(*back, bytes));
    EXPECT_EQ(Write(*back), bytes);
    DamageSweep(Golden("chain_snv_ma_v1.bin"), make);

    // A count the bytes left cannot hold is refused before anything is made.
    std::string counted = Golden("chain_empty_v1.bin");
    // The count is the last four bytes of an empty chain. With the lowest byte first, the new ones
    // make 0x0FFFFFFF, or 268435455 members, with no bytes left behind them.
    counted.replace(counted.size() - 4, 4, std::string("\xff\xff\xff\x0f", 4));
    EXPECT_FALSE(Read(*make(), counted));
}

// An exception from Read does not roll the chain back: members completed before the bad one stay,
// already brought into line with the chain's datasets.
TEST(ChainedSModelStream, AReadFailingPartWayKeepsTheMembersReadBefore)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    // Three SNV members; the first stored with datasets of its own, the
    // third under a class name no factory knows.
    const auto built = ChainedSModel::Create(
        project, Members{SNVModel::Create(project), SNVModel::Create(project), SNVModel::Create(project)}, {2, 5});
    built->SetObservationInfos(project->AddNumberedObservations(2, 800), {1});
    const auto vars = project->AddNumberedVariables(3);
    built->SetTransformedIDs(vars, {1});
    built->SetOriginalIDs(vars);
    for (int i = 1; i <= 3; ++i)
        built->GetChainedModel(i)->SetOriginalIDs(vars);
    // Has to come after Create, which gave every member the chain's {2, 5}. Only then do the
    // stored bytes hold a member that disagrees with its chain.
    built->GetChainedModel(1)->SetDatasetNumbers({7});
    std::string bytes = Write(*built);
    const std::string name = "SNVModel";
    // Finds the first occurrence; the loop then moves on twice, to the second and the third. It
    // stops on npos because npos + 1 wraps to 0 and would start the search over.
    std::size_t at = bytes.find(name);
    for (int i = 1; i < 3 && at != std::string::npos; ++i)
        at = bytes.find(name, at + 1);
    ASSERT_NE(at, std::string::npos);
    // The new name has the same 8 characters, so every length and position in the bytes stays
    // right and the name is the only thing wrong.
    bytes.replace(at, name.size(), "SNVModeX");

    // Declared outside the try block so that its state can be looked at after the exception.
    auto chain = ChainedSModel::Create(project, Members{}, {});
    try {
        Read(*chain, bytes);
        ADD_FAILURE() << "an unknown member was read";
    } catch (const Exception& e) {
        EXPECT_NE(e.GetInvariantText().find("'SNVModeX'"), std::string::npos) << e.GetInvariantText();
    }
    ASSERT_EQ(chain->GetNumberOfMembers(), 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(chain->GetChainedModel(i)->GetFilterType(), SpectralModel::eSNV);
        // The first member was stored with {7}, so finding {2, 5} shows that the repair had been
        // made by the time the exception arrived.
        EXPECT_EQ(chain->GetChainedModel(i)->GetDatasetNumbers(), (std::vector<int>{2, 5}));
    }
    // The flag survives the failed read as well.
    EXPECT_TRUE(chain->WasRepairedOnReading());
}

// Turns a chain back into the definitions that describe its filters, one definition per member in
// the order of application.
TEST(ChainedSModel, DescribedAgainAsAFilterList)
{
    auto project = SpectralTestProject::Make();
    const auto empty = ChainedSModel::Create(project, Members{}, {4})->GetSpectralFilterList();
    // An empty chain still gives one filter sequence, which is itself empty, rather than no
    // sequence at all.
    ASSERT_EQ(empty->mlstFilters.size(), 1u);
    EXPECT_TRUE(empty->mlstFilters[0].empty());

    const auto chain = ChainedSModel::Create(
        project, SNVModel::Create(project),
        DerivateModel::Create(project, Derivate<float>::Cubic, 7, 3, 2.0f, false, NCIntVector()), {2, 3});
    const auto list = chain->GetValidFilters();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->mlstFilters.size(), 1u);
    const auto& definitions = list->mlstFilters[0];
    // Stops here on a wrong size, because the lines below index both entries.
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0].meFilterType, SpectralFilterDefines::SNV);
    EXPECT_EQ(definitions[1].meFilterType, SpectralFilterDefines::Derivative);
    // The numbers given to DerivateModel come back in separate fields: 7 as the points, 3 as the
    // enum value Third, and 2.0 as the distance.
    EXPECT_EQ(definitions[1].meDerivativeOrder, SpectralFilterDefines::Third);
    EXPECT_EQ(definitions[1].miSubModelPoints, 7);
    EXPECT_EQ(definitions[1].mfDistanceBetweenPoints, 2.0f);
    EXPECT_EQ(list->mvecXDatasets, (std::vector<int>{2, 3}));
    EXPECT_EQ(list->mDataSelection.mX.Size(), 5);
    EXPECT_EQ(list->mDataSelection.mY.Size(), 5);
    EXPECT_EQ(list->mDataSelection.mObs.Size(), 5);
}

// GetSpectralFilterList describes a plug-in whatever its standing, while GetValidFilters gives a
// list only if the plug-in is both registered and trusted.
TEST(ChainedSModel, PluginMembersAreDescribedWithTheirSettingsAndTrust)
{
    auto project = SpectralTestProject::Make();
    // A script plug-in registered under its name; the chain holds a copy
    // whose settings were changed after it was made.
    const auto pPrototype =
        std::make_shared<PluginTransform>(project, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "width=3",
                                          "scaler", "", "sc:", false, "x = 1", "");
    // One loader serves the whole process, so the plug-in registered here stays until it is taken
    // out again further down.
    auto& loader = SpectralFilterLoader::Instance();
    loader.SetPythonPlugins({pPrototype}, nullptr);
    auto pMember = PluginTransform::Create(project, *pPrototype);
    // Changes the member alone; the registered prototype was made with "width=3". Finding
    // "width=5" in the definition shows that it describes the member and not the prototype.
    pMember->SetSettings("width=5");
    const auto chain = ChainedSModel::Create(project, Members{SNVModel::Create(project), pMember}, {1});

    const auto list = chain->GetSpectralFilterList();
    ASSERT_EQ(list->mlstFilters.at(0).size(), 2u);
    const SpectralFilterDefines& d = list->mlstFilters[0][1];
    EXPECT_EQ(d.meFilterType, SpectralFilterDefines::Plugin);
    // The long name is what ties the definition to a plug-in.
    EXPECT_EQ(d.mstrPluginName, pMember->GetTransformName(SpectralModel::eLongName));
    EXPECT_EQ(d.mstrPluginOptions, "width=5");

    // A script is not trusted unless the host says so: the list is of no use.
    EXPECT_EQ(chain->GetValidFilters(), nullptr);
    // The callback is static and so applies to every plug-in in the process.
    PluginTransform::SetIsTrustedCallback([](const PluginTransform&) { return true; });
    const auto trusted = chain->GetValidFilters();
    // Put back before the result is checked, so that a failed ASSERT cannot leave the permissive
    // callback in place for other tests.
    PluginTransform::SetIsTrustedCallback(&PluginTransform::DefaultIsTrusted);
    ASSERT_NE(trusted, nullptr);
    EXPECT_EQ(trusted->mlstFilters.at(0).at(1).mstrPluginOptions, "width=5");
    // No longer registered: no use either.
    loader.SetPythonPlugins({}, nullptr);
    // Trust is granted once more so that the missing registration is the only reason left for a
    // null list.
    PluginTransform::SetIsTrustedCallback([](const PluginTransform&) { return true; });
    EXPECT_EQ(chain->GetValidFilters(), nullptr);
    PluginTransform::SetIsTrustedCallback(&PluginTransform::DefaultIsTrusted);
}

namespace
{
// A filter of a kind that only older projects hold (read, never made): the
// combined wavelet and OSC filter.
class OlderKind : public SpectralModel
{
public:
    explicit OlderKind(const SpectralProjectPtr& pProject) : SpectralModel(pProject, {}, true) {}
    std::string GetModelSummary(const SpectralProjectPtr&, SummaryFormat, bool) const override { return {}; }
    std::string GetTransformedVariablePreefix(int) const override { return "WOSC:"; }
    std::string GetTransformName(FilterNameType) const override { return "WOSC"; }
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector&, bool,
                                  NCProgress*) const override
    {
        return *pX;
    }
    // This type code has no matching filter definition, which is what the next test relies on.
    EFilterType GetFilterType() const override { return eWOSC; }
};
} // namespace

// The same obstacle shows in two ways: GetValidFilters answers with null, while
// GetSpectralFilterList throws and names the member. One such member is enough, even beside an SNV
// that can be described.
TEST(ChainedSModel, AMemberNoDefinitionDescribesMakesTheListUnusable)
{
    auto project = SpectralTestProject::Make();
    const auto pOld = std::make_shared<OlderKind>(project);
    const auto chain = ChainedSModel::Create(project, Members{SNVModel::Create(project), pOld}, {1});
    EXPECT_EQ(chain->GetValidFilters(), nullptr);
    try {
        chain->GetSpectralFilterList();
        ADD_FAILURE() << "a member without a definition code was described";
    } catch (const Exception& e) {
        // The classic locale keeps the text independent of the machine's settings. The member's
        // long name is put in, giving "The WOSC filter cannot be described by a filter
        // definition."
        EXPECT_EQ(e.Why(std::locale::classic()), "The " + pOld->GetTransformName(SpectralModel::eLongName) +
                                                     " filter cannot be described by a filter definition.");
    }
}

// Wavelet definitions must carry the options and the selection of each member separately, so the
// two members are given different options.
TEST(ChainedSModel, WaveletMembersAreDescribedWithTheirSelection)
{
    auto project = SpectralTestProject::Make();
    WaveletOptions options;
    options.SetDetrend(Wavelet::DetrendNone);
    options.SetWaveletFunction(Wavelet::Symmlet);
    options.SetWaveletOrder(3);
    options.SetUsePadding(false);
    const NCIntVector kept{1, 2, 5, 9};
    const NCIntVector levels{2, 4};
    const auto pWCS = WCSModel::Create(project, 16, &kept, nullptr, &options, nullptr, nullptr, 80.0);
    // A copy, so the two changes below do not touch the options given to the WCS member, which is
    // still expected to have no detrending.
    WaveletOptions byDetails = options;
    byDetails.SetIsCoefficientsByDetails(true);
    byDetails.SetDetrend(Wavelet::DetrendLinearMode);
    const auto pWDS = WDSModel::Create(project, &kept, nullptr, &byDetails, 70.0f, &levels, {1});
    const auto chain = ChainedSModel::Create(project, Members{pWCS, pWDS}, {1});
    const auto list = chain->GetSpectralFilterList();
    ASSERT_EQ(list->mlstFilters.at(0).size(), 2u);
    const SpectralFilterDefines& wcs = list->mlstFilters[0][0];
    EXPECT_EQ(wcs.meFilterType, SpectralFilterDefines::WCS);
    EXPECT_EQ(wcs.mWaveletOptions.GetDetrend(), Wavelet::DetrendNone);
    EXPECT_EQ(wcs.mWaveletOptions.GetWaveletFunction(), Wavelet::Symmlet);
    EXPECT_EQ(wcs.mWaveletOptions.GetWaveletOrder(), 3);
    EXPECT_FALSE(wcs.mWaveletOptions.GetUsePadding());
    EXPECT_FALSE(wcs.mWaveletOptions.GetIsCoefficientsByDetails());
    // The number of entries in kept: {1, 2, 5, 9} gives 4.
    EXPECT_EQ(wcs.miNumCoefficients, 4);
    const SpectralFilterDefines& wds = list->mlstFilters[0][1];
    EXPECT_EQ(wds.meFilterType, SpectralFilterDefines::WDS);
    EXPECT_TRUE(wds.mWaveletOptions == byDetails);
    EXPECT_EQ(wds.mWaveletOptions.GetDetrend(), Wavelet::DetrendLinearMode);
    // Copied into a plain vector so that the selected levels can be compared with one.
    EXPECT_EQ(std::vector<int>(wds.mSelectedDetails.begin(), wds.mSelectedDetails.end()), (std::vector<int>{2, 4}));

    // The time-series denoising keeps its decimation, through the base.
    const QuantitativeVariableInfo target("flow", 7, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    // Held by a base pointer so that the call below goes through the virtual method, as it does
    // for a chain's members.
    const std::shared_ptr<SpectralModel> pWDTS =
        WDTSModel::Create(project, &kept, nullptr, &byDetails, 70.0f, &levels, 4, &target, {1});
    const SpectralFilterDefines wdts = pWDTS->GetSpectralFilterDefines();
    EXPECT_EQ(wdts.meFilterType, SpectralFilterDefines::WDTS);
    // The 4 passed to Create just after the levels.
    EXPECT_EQ(wdts.miDecimationNumber, 4);
    EXPECT_EQ(std::vector<int>(wdts.mSelectedDetails.begin(), wdts.mSelectedDetails.end()), (std::vector<int>{2, 4}));
}

// The result tells two cases apart: -1 means that the chain has no OSC member, and 0 that it has
// one without components.
TEST(ChainedSModel, ComponentsOfItsFirstOscMember)
{
    auto project = SpectralTestProject::Make();
    EXPECT_EQ(ChainedSModel::Create(project, Members{SNVModel::Create(project)}, {1})->GetComponents(), -1);
    EXPECT_EQ(ChainedSModel::Create(project, Members{}, {1})->GetComponents(), -1);
    // An OSC member not fitted yet has no components.
    const auto chain = ChainedSModel::Create(project, SNVModel::Create(project), OSCModel::Create(project), {1});
    // The OSC filter is second, so the search goes past members of other kinds instead of looking
    // at the first one only.
    EXPECT_EQ(chain->GetComponents(), 0);
}
