// One check over every registered filter kind: the 17 defaults of the
// registry and a compiled plug-in (the smoothing test plug-in). Each row
// gives a kind's definition with settings other than the defaults; every
// kind then has to keep its settings and its output bits on every road a
// filter takes:
//  1. definition -> fitted filter -> definition -> fitted filter: the same
//     settings and bit-equal output;
//  2. the stored stream of the chain, and a project holding the filtered
//     dataset, saved and reopened;
//  3. a chain of the kind with every other kind that may follow it, set up,
//     described again and stored;
//  4. rows with missing values and an all-missing row;
//  5. one thread and all threads;
//  6. a selection too small for the kind, and a refused setting.
// A new kind gets the whole check by adding its row to Kinds().
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/dataset.h"
#include "nc/analyses/FilterListExtractor.h"
#include "nc/project/Project.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

#include "GasolineChain.h"
#include "ProjectTestSupport.h"
#include "submodules/nc-lib/nc/spectral/FilterFixtures.h"

namespace kr_test_FilterKindConformanceTest
{
namespace
{
using namespace ProjectTest;
using D = SpectralFilterDefines;
namespace fs = std::filesystem;

constexpr int kRows = 40;
constexpr int kX = 64;
constexpr float kMis = -99.0f;

// The smoothing test plug-in (a copy of its input) in a folder of its own,
// registered for the life of the object.
struct SmoothPlugin
{
    std::string mFolder;
    SmoothPlugin()
    {
        char sz[] = "/tmp/kr_conformance_XXXXXX";
        mFolder = ::mkdtemp(sz);
        ::chmod(mFolder.c_str(), 0755);
        const fs::path built =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "spectral" / "plugins" / "smooth.so";
        const std::string target = mFolder + "/smooth.so";
        fs::copy_file(built, target, fs::copy_options::overwrite_existing);
        ::chmod(target.c_str(), 0755);
        SpectralFilterLoader::Instance().SetCPluginPath(mFolder.c_str());
    }
    ~SmoothPlugin()
    {
        auto& loader = SpectralFilterLoader::Instance();
        loader.SetCPluginPath("");
        loader.Clear();
        (void)SpectralFilterLoader::Instance();
        fs::remove_all(mFolder);
    }
    static std::string LongName()
    {
        for (const auto& pFilter : SpectralFilterLoader::Instance().mFilters)
            if (pFilter->GetFilterType() == SpectralModel::ePlugin)
                return pFilter->GetTransformName(SpectralModel::eLongName);
        return {};
    }
};

// One registered kind: its definition with settings of its own, a refused
// setting with its text (none for kinds without settings), and whether an
// all-missing row is refused with the wavelet filters' text.
struct Kind
{
    std::string mName;
    std::function<D()> mDefinition;
    std::function<void(D&)> mRefused;
    std::string mRefusal;
    bool mbRefusesMissingRow = false;
};

std::vector<Kind> Kinds()
{
    const std::string points = "The number of points to include in the sub-models has to be odd and >= 5.";
    return {
        {"Derivative",
         [] {
             D d(D::Derivative);
             d.SetDerivativeOrder(D::Second);
             d.SetPolynomialOrder(Derivate<float>::Cubic);
             d.SetSubModelPoints(9);
             d.SetDistanceBetweenPoints(0.5f);
             return d;
         },
         [](D& d) { d.SetSubModelPoints(4); }, points},
        {"MSC", [] { return D(D::MSC); }, nullptr, ""},
        {"SNV", [] { return D(D::SNV); }, nullptr, ""},
        {"RowCenter", [] { return D(D::RowCenter); }, nullptr, ""},
        {"SavitzkyGolay",
         [] {
             D d(D::SavitzkyGolay);
             d.SetPolynomialOrder(Derivate<float>::Quartic);
             d.SetSubModelPoints(11);
             return d;
         },
         [](D& d) { d.SetSubModelPoints(6); }, points},
        {"EWMA",
         [] {
             D d(D::EWMA);
             d.SetLambda(0.3); // not a float: the lambda must stay a double
             d.SetEWMAType(ControlChartEnum::Predictive);
             d.mbSymmetricEWMA = true;
             d.mbFirstValueAsTarget = true;
             return d;
         },
         [](D& d) { d.SetLambda(1.5); }, "The lambda value must be between 0 and 1."},
        {"WCS",
         [] {
             D d(D::WCS);
             d.mWaveletOptions.SetDetrend(Wavelet::DetrendNone);
             d.mWaveletOptions.SetWaveletFunction(Wavelet::Symmlet);
             d.mWaveletOptions.SetWaveletOrder(2);
             d.mWaveletOptions.SetUsePadding(false);
             d.miNumCoefficients = 12;
             return d;
         },
         nullptr, "", true},
        {"WDS",
         [] {
             D d(D::WDS);
             d.mWaveletOptions.SetDetrend(Wavelet::DetrendLinearMode);
             d.mWaveletOptions.SetWaveletFunction(Wavelet::Coiflet);
             d.mWaveletOptions.SetWaveletOrder(1);
             d.mWaveletOptions.SetIsCoefficientsByDetails(true);
             d.mSelectedDetails = NCIntVector{4, 5};
             return d;
         },
         nullptr, "", true},
        {"OSC", [] { return D(D::OSC); }, nullptr, ""},
        {"MovingAverage",
         [] {
             D d(D::MovingAverage);
             d.SetIsMovingMedian(true);
             d.SetWindowSize(4);
             return d;
         },
         [](D& d) { d.SetWindowSize(0); }, "The window size has to be larger than 1."},
        {"PeakHeight",
         [] {
             D d(D::PeakHeightNormalization);
             d.SetSpectralIDIndices(0, 0); // variables, filled in per project
             d.SetSpectralID(1);
             d.mbAsLSBaseline = true;
             d.SetLambdaAsLS(500);
             d.SetP(0.05);
             return d;
         },
         [](D& d) { d.SetP(0.0); }, "The p value must be larger than 0 and smaller than 1."},
        {"PeakArea",
         [] {
             D d(D::PeakAreaNormalization);
             d.SetNormalizationType(PeakNormalizationModel::PeakArea);
             d.SetSpectralID(1);
             return d;
         },
         nullptr, ""},
        {"PeakAbsArea",
         [] {
             D d(D::PeakAreaNormalization);
             d.SetNormalizationType(PeakNormalizationModel::PeakAbsArea);
             d.SetSpectralID(1);
             return d;
         },
         nullptr, ""},
        {"AsLSCorrection",
         [] {
             D d(D::AsLSCorrection);
             d.SetLambdaAsLS(200);
             d.SetP(0.1);
             return d;
         },
         [](D& d) { d.SetLambdaAsLS(0); }, "The lambda value must be larger than 1."},
        {"AsLSSmoothing",
         [] {
             D d(D::AsLSSmoothing);
             d.SetLambdaAsLS(300);
             d.SetP(0.2);
             return d;
         },
         [](D& d) { d.SetLambdaAsLS(0); }, "The lambda value must be larger than 1."},
        {"OffsetCorrection",
         [] {
             D d(D::OffsetCorrection);
             d.SetBaselineCorrectionType(BaselineCorrectionModel::ManualOffset);
             d.SetSpectralID(1);
             return d;
         },
         nullptr, ""},
        {"LinearCorrection",
         [] {
             D d(D::LinearCorrection);
             d.SetBaselineCorrectionType(BaselineCorrectionModel::LinearCorrection);
             d.SetSpectralID(1);
             return d;
         },
         nullptr, ""},
        {"Plugin",
         [] {
             D d(D::Plugin);
             d.SetPluginName(SmoothPlugin::LongName());
             d.SetPluginOptions("window=7");
             return d;
         },
         nullptr, ""},
    };
}

// Every setting of a definition, as text.
std::string Describe(const D& d)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os.precision(17);
    const WaveletOptions& w = d.mWaveletOptions;
    os << "type " << d.meFilterType << " derivative " << d.meDerivativeOrder << " polynomial " << d.mePolynomialOrder
       << " points " << d.miSubModelPoints << " window " << d.miWindowSize << " coefficients " << d.miNumCoefficients
       << " median " << d.mbIsMovingMedian << " distance " << d.mfDistanceBetweenPoints << " p " << d.mfP
       << " lambdaAsLS " << d.mulLambdaAsLS << " lambda " << d.mdLambda << " ewma " << d.meEWMAType << " baseline "
       << d.meBaselineCorrectionType << " normalization " << d.meNormalizationType << " aslsBaseline "
       << d.mbAsLSBaseline << " wavelet(" << w.GetDSCalc() << ' ' << w.GetDetrend() << ' ' << w.GetWaveletFunction()
       << ' ' << w.GetWaveletOrder() << ' ' << w.GetIsCoefficientsByDetails() << ' ' << w.GetIsBestBasis() << ' '
       << w.GetTargetVariable() << ' ' << w.GetIsFastPlot() << ' ' << w.GetUsePadding() << ") decimation "
       << d.miDecimationNumber << " details";
    for (const int l : d.mSelectedDetails)
        os << ' ' << l;
    os << " ids " << d.mSpectralID1 << ' ' << d.mSpectralID2 << ' ' << d.mSpectralID << " symmetric "
       << d.mbSymmetricEWMA << " firstAsTarget " << d.mbFirstValueAsTarget << " plugin '" << d.mstrPluginName
       << "' options '" << d.mstrPluginOptions << "'";
    return os.str();
}

std::string Describe(const SpectralFilterList::Chain& chain)
{
    std::string text;
    for (const D& d : chain)
        text += Describe(d) + "\n";
    return text;
}

// The same size and the same bits in every cell.
void ExpectSameBits(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b, const std::string& what)
{
    ASSERT_EQ(a.SizeRows(), b.SizeRows()) << what;
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns()) << what;
    for (int r = 1; r <= a.SizeRows(); ++r)
        for (int c = 1; c <= a.SizeColumns(); ++c) {
            const float x = a[r][c], y = b[r][c];
            ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << what << " (" << r << ", " << c << "): " << x << ", " << y;
        }
}

// Dataset 1: the first kX gasoline spectra columns and octane for nRows
// rows; a filter list over all of it, X columns 1..kX and Y the octane.
struct KindProject
{
    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject = NewMemoryProject(mpSource);
    std::shared_ptr<FullCompoundDataset> mpContainer;
    int mnRows;
    NCDataMatrix<float> mX;

    explicit KindProject(int nRows = kRows) : mnRows(nRows), mX(nRows, kX)
    {
        const auto spectra = GasolineChain::ReadRows("gasoline_nir.txt");
        const auto octane = GasolineChain::ReadRows("gasoline_octane.txt");
        std::vector<std::vector<float>> rows;
        for (int r = 0; r < mnRows; ++r) {
            std::vector<float> row(spectra[static_cast<size_t>(r)].begin(),
                                   spectra[static_cast<size_t>(r)].begin() + kX);
            for (int c = 0; c < kX; ++c)
                mX(r + 1, c + 1, row[static_cast<size_t>(c)]);
            row.push_back(octane[static_cast<size_t>(r)][0]);
            rows.push_back(row);
        }
        AddDataSetValues(*mpProject, 1, "spectra", rows);
        EXPECT_TRUE(mpProject->Save());
        mpContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
    }

    // The unique identifier of X variable c.
    int VarID(int c) const { return static_cast<int>(mpContainer->GetVarIDs()[c]); }

    // The kind's positions are variables of this project.
    D Positioned(D d) const
    {
        if (d.UseSpectralIDArgument() > 0)
            d.SetSpectralIDIndices(VarID(20), VarID(d.UseSpectralIDArgument() == 2 ? 44 : 20));
        return d;
    }

    std::shared_ptr<SpectralFilterList> List(const SpectralFilterList::Chain& chain, int nRows = -1) const
    {
        if (nRows < 0)
            nRows = mnRows;
        auto pList = std::make_shared<SpectralFilterList>();
        auto& S = pList->mDataSelection;
        S.Allocate(kX, 1, nRows);
        for (int c = 1; c <= kX; ++c)
            S.mX(c) = c;
        S.mY(1) = kX + 1;
        for (int r = 1; r <= nRows; ++r)
            S.mObs(r) = r;
        pList->mvecXDatasets = {1};
        pList->mlstFilters = {chain};
        return pList;
    }

    // Fits, in chain order, the OSC members and the wavelet calculators the
    // chain's wavelet definitions need (a calculator reads the output of the
    // OSC members before it), then the chain.
    std::shared_ptr<ChainedSModel> Setup(const std::shared_ptr<SpectralFilterList>& pList) const
    {
        FilterDataSourceAdapter adapter(mpContainer, pList, 0, "conformance", mpProject);
        for (auto& d : pList->mlstFilters[0])
            if (d.meFilterType == D::WCS || d.meFilterType == D::WDS)
                d.CreateWaveletFilter(mpProject, adapter);
            else if (d.meFilterType == D::OSC)
                d.CreateChainedOSModel(mpProject, adapter, *mpContainer);
        auto pFilter = ChainedSModel::SetupChainedFilter(pList, mpContainer, 0, "conformance", mpProject, nullptr);
        auto pChain = std::dynamic_pointer_cast<ChainedSModel>(pFilter);
        EXPECT_NE(pChain, nullptr);
        return pChain;
    }

    // The chain's own description set up again over the same selection.
    std::shared_ptr<ChainedSModel> Rebuild(const ChainedSModel& chain, SpectralFilterList::Chain* pDefinitions) const
    {
        const auto pDescribed = chain.GetSpectralFilterList();
        *pDefinitions = pDescribed->mlstFilters.at(0);
        return Setup(List(*pDefinitions));
    }

    NCDataMatrix<float> Apply(const SpectralModel& filter, const NCDataMatrix<float>& X) const
    {
        return filter.Transform(&X, mpContainer->GetObservationInfoVector(), false, nullptr);
    }

    // The chain written and read back as a stored stream.
    std::shared_ptr<ChainedSModel> Stored(ChainedSModel& chain) const
    {
        if (chain.GetObservationIDs().Size() == 0)
            chain.SetObservationInfos(mpContainer->GetObservationInfoVector(), {1});
        std::ostringstream os;
        os << chain;
        EXPECT_FALSE(os.fail());
        std::istringstream is(os.str());
        auto pBack = ChainedSModel::Create(mpProject, is);
        EXPECT_FALSE(is.fail());
        return pBack;
    }
};

std::string Refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Why(std::locale::classic());
    }
    return "accepted";
}

// Whether a chain of the two definitions is one the framework accepts:
// one filter of each kind, WCS and WDS counting as one.
bool MayFollow(const D& first, const D& second)
{
    const auto kind = [](const D& d) { return d.meFilterType == D::WDS ? D::WCS : d.meFilterType; };
    return kind(first) != kind(second);
}
} // namespace

class FilterKindConformance : public ::testing::Test
{
protected:
    SmoothPlugin mPlugin;
    MuteUserComm mSink;
    UserComm* mpOldSink = UserComm::SetUserComm(&mSink);
    ~FilterKindConformance() override { UserComm::SetUserComm(mpOldSink); }
};

TEST_F(FilterKindConformance, TheTableCoversEveryRegisteredKind)
{
    // Every registry entry, defaults and plug-in, has a row of its kind.
    std::multiset<int> registered, covered;
    for (const auto& pFilter : SpectralFilterLoader::Instance().mFilters)
        registered.insert(pFilter->GetFilterType());
    for (const Kind& kind : Kinds())
        covered.insert(D::ToModelType(kind.mDefinition().meFilterType));
    EXPECT_EQ(registered, covered);
    ASSERT_EQ(SpectralFilterLoader::Instance().mFilters.size(), 18u);
}

// Runs the check of one kind; a refusal where none belongs fails the kind.
void CheckKind(const Kind& kind);

TEST_F(FilterKindConformance, SettingsAndBitsSurviveEveryRoadAndThreadCount)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.mName);
        try {
            CheckKind(kind);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Why(std::locale::classic());
        }
    }
}

void CheckKind(const Kind& kind)
{
    {
        KindProject p;
        const D definition = p.Positioned(kind.mDefinition());

        // 1. Definition -> filter -> definition -> filter.
        const auto pList = p.List({definition});
        const auto pFirst = p.Setup(pList);
        ASSERT_NE(pFirst, nullptr);
        ASSERT_EQ(pFirst->GetNumberOfMembers(), 1);
        SpectralFilterList::Chain described, again;
        const auto pSecond = p.Rebuild(*pFirst, &described);
        ASSERT_NE(pSecond, nullptr);
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(Describe(described[0]), Describe(definition));
        p.Rebuild(*pSecond, &again);
        EXPECT_EQ(Describe(again), Describe(described));
        const NCDataMatrix<float> out = p.Apply(*pFirst, p.mX);
        ExpectSameBits(p.Apply(*pSecond, p.mX), out, "rebuilt from its definition");

        // 2. The stored stream, and the project saved and reopened.
        {
            FilterDataSourceAdapter adapter(p.mpContainer, pList, 0, "conformance", p.mpProject);
            SpectralProject creator(p.mpContainer);
            ASSERT_EQ(creator.CreateSpectralDataset(kind.mName.c_str(), p.mpProject, &adapter, pFirst, {1}, nullptr),
                      2);
        }
        // The definitions read back from the project for a new session: the
        // wavelet denoising's calculator keeps its detail levels.
        if (!pFirst->TransformsToNewVariables()) {
            const auto extracted = FilterListExtractor(p.mpProject, "").ExtractDatasets({2});
            ASSERT_NE(extracted.first, nullptr);
            const auto& chain = extracted.first->mlstFilters.at(0);
            EXPECT_EQ(Describe(chain), Describe(described));
            for (const D& d : chain)
                if (d.meFilterType == D::WDS) {
                    ASSERT_NE(d.mpWaveletCalc, nullptr);
                    d.mpWaveletCalc->CalcBaseCompress();
                    const auto* pKept = d.mpWaveletCalc->GetSelectedWCIndex();
                    const auto pOwn = pFirst->GetChainedModel(1)->GetCompressedIndex();
                    ASSERT_TRUE(pKept && pOwn);
                    EXPECT_EQ(std::vector<int>(pKept->begin(), pKept->end()),
                              std::vector<int>(pOwn->begin(), pOwn->end()));
                }
        }
        const auto pStored = p.Stored(*pFirst);
        ASSERT_NE(pStored, nullptr);
        EXPECT_EQ(Describe(pStored->GetSpectralFilterList()->mlstFilters.at(0)), Describe(described));
        ExpectSameBits(p.Apply(*pStored, p.mX), out, "read from its stream");
        ASSERT_TRUE(p.mpProject->Save());
        const auto pReopened =
            NCProject::GetProject(CopySource(*p.mpSource), EmptyConvertProjectFunc, false, FullProjectServices());
        ASSERT_NE(pReopened, nullptr);
        ASSERT_NE(pReopened->GetDataSet(2), nullptr);
        const auto pReread = std::dynamic_pointer_cast<ChainedSModel>(
            std::const_pointer_cast<SpectralModel>(pReopened->GetSpectralFilter(pFirst->GetFilterID(), false)));
        ASSERT_NE(pReread, nullptr);
        EXPECT_EQ(Describe(pReread->GetSpectralFilterList()->mlstFilters.at(0)), Describe(described));
        ExpectSameBits(p.Apply(*pReread, p.mX), out, "reopened with its project");

        // 4. Rows with missing values and an all-missing row.
        NCDataMatrix<float> gaps = p.mX;
        for (int r = 1; r <= kRows; r += 3)
            gaps(r, 1 + (7 * r) % kX, kMis);
        gaps(5, 30, kMis);
        gaps(5, 31, kMis);
        const NCDataMatrix<float> filled = p.Apply(*pFirst, gaps);
        EXPECT_EQ(filled.SizeRows(), kRows);
        for (int r = 1; r <= filled.SizeRows(); ++r)
            for (int c = 1; c <= filled.SizeColumns(); ++c)
                ASSERT_TRUE(std::isfinite(filled[r][c])) << r << ", " << c;
        NCDataMatrix<float> empty = gaps;
        for (int c = 1; c <= kX; ++c)
            empty(9, c, kMis);
        if (kind.mbRefusesMissingRow) {
            EXPECT_EQ(Refusal([&] { p.Apply(*pFirst, empty); }),
                      "One or more observations contain only missing values.");
        } else {
            const NCDataMatrix<float> withEmpty = p.Apply(*pFirst, empty);
            ASSERT_EQ(withEmpty.SizeRows(), kRows);
            for (int c = 1; c <= withEmpty.SizeColumns(); ++c)
                EXPECT_EQ(withEmpty[9][c], kMis) << c;
            // The other rows do not depend on it.
            for (int r = 1; r <= kRows; ++r) {
                if (r == 9)
                    continue;
                for (int c = 1; c <= withEmpty.SizeColumns(); ++c)
                    ASSERT_EQ(withEmpty[r][c], filled[r][c]) << r << ", " << c;
            }
        }

        // 5. One thread and all threads.
        for (const NCDataMatrix<float>* pX : {&p.mX, &gaps}) {
            NCDataMatrix<float> one, all;
            {
                FilterFixtures::ThreadCount threads(1);
                one = p.Apply(*pFirst, *pX);
            }
            {
                // Teams that are not dynamic, so that a loaded machine does
                // not shrink them to one thread.
                FilterFixtures::ThreadCount threads(8);
                const int iDynamic = omp_get_dynamic();
                omp_set_dynamic(0);
                all = p.Apply(*pFirst, *pX);
                omp_set_dynamic(iDynamic);
            }
            ExpectSameBits(one, all, "one thread and eight");
        }

        // 6. A selection too small for the kind, and a refused setting.
        {
            const int iRegistry = FilterDataSourceAdapter::RegistryIndexOf(definition);
            ASSERT_GE(iRegistry, 0);
            const auto& prototype = *SpectralFilterLoader::Instance().mFilters[static_cast<size_t>(iRegistry)];
            const int nMin = prototype.GetMinNumObservations();
            FilterDataSourceAdapter adapter(p.mpContainer, p.List({definition}, nMin - 1), 0, "conformance",
                                            p.mpProject);
            EXPECT_EQ(Refusal([&] {
                          definition.ValidateFilter(p.mpProject, adapter, D::ToModelType(definition.meFilterType),
                                                    definition.mstrPluginName);
                      }),
                      "SpectralFilter: The number of selected observations must be at least " + std::to_string(nMin) +
                          ".");
        }
        if (kind.mRefused) {
            D refused = definition;
            EXPECT_EQ(Refusal([&] { kind.mRefused(refused); }), kind.mRefusal);
            EXPECT_EQ(Describe(refused), Describe(definition));
        }
    }
}

TEST_F(FilterKindConformance, EveryKindChainsWithEveryKindThatMayFollowIt)
{
    // Fewer rows than the kinds' own check: 302 chains are set up twice.
    KindProject p(12);
    const std::vector<Kind> kinds = Kinds();
    int nChains = 0;
    for (const Kind& first : kinds)
        for (const Kind& second : kinds) {
            const D a = p.Positioned(first.mDefinition()), b = p.Positioned(second.mDefinition());
            if (&first == &second || !MayFollow(a, b))
                continue;
            SCOPED_TRACE(first.mName + " then " + second.mName);
            const auto pChain = p.Setup(p.List({a, b}));
            ASSERT_NE(pChain, nullptr);
            ASSERT_EQ(pChain->GetNumberOfMembers(), 2);
            const NCDataMatrix<float> out = p.Apply(*pChain, p.mX);
            // The second member works on the first one's output.
            ExpectSameBits(p.Apply(*pChain->GetChainedModel(2), p.Apply(*pChain->GetChainedModel(1), p.mX)), out,
                           "member by member");
            SpectralFilterList::Chain described;
            const auto pRebuilt = p.Rebuild(*pChain, &described);
            ASSERT_NE(pRebuilt, nullptr);
            ASSERT_EQ(described.size(), 2u);
            EXPECT_EQ(Describe(described[0]), Describe(a));
            EXPECT_EQ(Describe(described[1]), Describe(b));
            ExpectSameBits(p.Apply(*pRebuilt, p.mX), out, "rebuilt from its definitions");
            const auto pStored = p.Stored(*pChain);
            ASSERT_NE(pStored, nullptr);
            ExpectSameBits(p.Apply(*pStored, p.mX), out, "read from its stream");
            ++nChains;
        }
    // 18 kinds, each followed by every other except itself, the two peak-area
    // kinds by each other and WCS and WDS by each other.
    EXPECT_EQ(nChains, 18 * 17 - 2 - 2);
}
} // namespace kr_test_FilterKindConformanceTest
