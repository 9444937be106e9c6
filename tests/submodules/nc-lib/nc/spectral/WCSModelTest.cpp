// Wavelet compression of spectra: compression of new spectra, the mapping
// back to the original variables, names, summary and the stored record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <boost/locale/message.hpp>

#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/mat/wavelet/WaveletTransform.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletVarianceSelection.h"
#include "submodules/nc-lib/nc/mat/CvThreadsTestUtil.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

namespace
{
// Each row is a sine whose frequency grows with the row number, on an offset of 0.3 per row and a
// slope of 0.002 per column. Row 1, column 1 is sin(0.06) + 0.3 + 0.002, about 0.362. A value
// depends on its row and column but not on the matrix size, so a smaller matrix equals the corner
// of a larger one.
NCDataMatrix<float> Spectra(int rows, int cols)
{
    NCDataMatrix<float> m(rows, cols);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            m(i, j, static_cast<float>(std::sin(0.05 * j * (1 + 0.2 * i)) + 0.3 * i + 0.002 * j));
    return m;
}

// Chooses n coefficients from the variances in x and builds the filter from that choice, without a
// variable transformation or detail levels. The same options go to the selection and to the
// filter; if they differed, the chosen positions would refer to another transform than the one the
// filter runs.
std::shared_ptr<WCSModel> Fitted(const std::shared_ptr<SpectralTestProject>& project, const NCDataMatrix<float>& x,
                                 WaveletOptions& o, int n)
{
    WaveletVarianceCalc calc(&o, SpectralModel::eWCS, n);
    // The order matters: the variances are calculated first, CalcBaseCompress then makes the
    // selection, and the index, basis and retained variance are read after that.
    calc.DoCalculations(x, NCDataMatrix<float>());
    calc.CalcBaseCompress();
    return WCSModel::Create(project, x.SizeColumns(), calc.GetSelectedWCIndex(), calc.GetBestBasis(), &o, nullptr,
                            nullptr, calc.GetRetainedVariance());
}

// A catalogue that translates every text given with a context into
// "[context]text", so that a summary shows which texts went through it.
class MarkingCatalogue : public boost::locale::message_format<char>
{
public:
    // A text without a context gets null, which Boost.Locale takes as not found and answers with
    // the original text. A text with one comes back marked: context "Wavelet detrend mode" and
    // text "Mean" give "[Wavelet detrend mode]Mean".
    const char* get(int, const char* context, const char* id) const override
    {
        if (!context || !*context)
            return nullptr;
        // The returned pointer refers to a string kept in the map. A std::map does not move its
        // entries when others are added, so earlier pointers stay valid. The separator keeps pairs
        // such as "ab" with "c" and "a" with "bc" apart.
        std::string& text = mTexts[std::string(context) + '\x04' + id];
        text = std::string("[") + context + "]" + id;
        return text.c_str();
    }
    // The plural form ignores the count and gives the marked singular text.
    const char* get(int domain, const char* context, const char* id, int) const override
    {
        return get(domain, context, id);
    }
    int domain(const std::string&) const override { return 0; }
    // The message is returned unconverted, so the buffer offered for a conversion stays unused.
    const char* convert(const char* msg, std::string&) const override { return msg; }

private:
    // Mutable because the lookups are const in the base class but have to store the text they
    // return a pointer to.
    mutable std::map<std::string, std::string> mTexts;
};

// Swaps the global locale for the length of a scope. Restoring in the destructor also covers a
// failed ASSERT, which leaves the test early; otherwise the marked texts would leak into the tests
// that follow.
struct GlobalLocale
{
    explicit GlobalLocale(const std::locale& l) : previous(std::locale::global(l)) {}
    ~GlobalLocale() { std::locale::global(previous); }
    std::locale previous;
};

// Gives the stored record as a string, so that two filters can be compared by their bytes.
std::string Write(WCSModel& f)
{
    std::ostringstream os;
    os << f;
    return os.str();
}
} // namespace

// Compares a lossy filter of 5 coefficients, where sizes and positions are checked, with one that
// keeps everything, where the values themselves must come back.
TEST(WCSModel, CompressesAndMapsBackToTheOriginalVariables)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(6, 100);
    for (bool pad : {true, false}) {
        WaveletOptions o;
        o.SetUsePadding(pad);
        auto f = Fitted(project, x, o, 5);
        const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
        ASSERT_EQ(r.SizeColumns(), 5);
        const auto idx = f->GetCompressedIndex();
        EXPECT_TRUE(std::is_sorted(idx->begin(), idx->end()));
        // With padding, 100 variables are extended to the next power of two, so positions run up
        // to 128. Without it, they end at the variable count.
        EXPECT_LE(*std::max_element(idx->begin(), idx->end()), pad ? 128 : 100);
        // BackwardTransform hands over a raw pointer that the caller has to delete, hence the
        // unique_ptr here and in the other tests.
        std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[1]));
        ASSERT_TRUE(back);
        // The result has the original variable count, so the padded tail is not part of it.
        EXPECT_EQ(back->Size(), 100);
    }
    // Keeping every coefficient without detrending gives the spectra back.
    WaveletOptions all;
    // Detrending takes something out of each spectrum before the transform. With it switched off
    // and all 128 coefficients of the padded length kept, nothing is lost but float rounding,
    // which the tolerance of 2e-5 below allows for.
    all.SetDetrend(Wavelet::DetrendNone);
    auto f = Fitted(project, x, all, 128);
    const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
    EXPECT_EQ(r.SizeColumns(), 128);
    for (int i = 1; i <= 6; ++i) {
        std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[i]));
        for (int j = 1; j <= 100; ++j)
            EXPECT_NEAR((*back)[j], x[i][j], 2e-5) << i << "," << j;
    }
    // One spectrum without a single value makes the whole call throw, although the other five rows
    // are complete. Scattered missing values are accepted, as the thread count test at the end
    // shows.
    NCDataMatrix<float> holes(x);
    for (int j = 1; j <= 100; ++j)
        holes(3, j, -99.0f);
    EXPECT_THROW(f->Transform(&holes, {}, false, nullptr), Exception);
}

// The best-basis transform always works on the length rounded up to a power
// of two, padding or not: the mapping back expands the kept coefficients to
// that length too, so that keeping them all gives the spectra back.
TEST(WCSModel, BestBasisMapsBackWithAndWithoutPadding)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(6, 100);
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padding" : "no padding");
        WaveletOptions o;
        o.SetUsePadding(pad);
        o.SetIsBestBasis(true);
        o.SetDetrend(Wavelet::DetrendNone);
        auto f = Fitted(project, x, o, 128);
        // A filled basis shows that the best-basis path is really the one under test; an empty one
        // would mean the plain transform.
        ASSERT_GT(f->GetBestBasis().Size(), 0);
        const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
        // 128 columns are expected in both rounds, where the plain transform without padding would
        // have 100 positions at most.
        ASSERT_EQ(r.SizeColumns(), 128);
        for (int i = 1; i <= 6; ++i) {
            std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[i]));
            ASSERT_TRUE(back) << i;
            ASSERT_EQ(back->Size(), 100);
            for (int j = 1; j <= 100; ++j)
                EXPECT_NEAR((*back)[j], x[i][j], 2e-5) << i << "," << j;
        }
    }
}

TEST(WCSModel, NamesSummaryAndTransformedVector)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(5, 32);
    WaveletOptions o;
    auto f = Fitted(project, x, o, 4);
    // The library's vectors count from 1, so this is the first kept coefficient. Names carry the
    // coefficient's position in the transform, not its rank among the kept ones.
    const int first = (*f->GetCompressedIndex())[1];
    EXPECT_EQ(f->GetTransformedVariablePreefix(first), "$WC_" + std::to_string(first));
    EXPECT_EQ(f->GetTransformName(SpectralModel::eLongName), "Wavelet Compression");
    // The static name has no leading dollar sign, unlike the prefix above.
    EXPECT_EQ(WCSModel::GetVarName(17), "WC_17");
    const std::string text = f->GetModelSummaryBody(false);
    EXPECT_NE(text.find("Wavelet function Daubechies"), std::string::npos) << text;
    EXPECT_NE(text.find("4 wavelet coefficients were used retaining"), std::string::npos) << text;

    o.SetIsBestBasis(true);
    auto bb = Fitted(project, x, o, 4);
    // A best-basis name has one more underscore than the plain "$WC_5" form, so the count tells
    // the two forms apart without fixing the numbers in them.
    const int c = (*bb->GetCompressedIndex())[2];
    const std::string name = bb->GetTransformedVariablePreefix(c);
    EXPECT_EQ(std::count(name.begin(), name.end(), '_'), 2) << name;

    // Detail levels are listed in the summary as "D2, D3", ended by a line break in plain text and
    // by a full stop and a break tag in HTML.
    NCIntVector levels{2, 3};
    // A retained variance of -99 means it is not known, and the summary then leaves out its
    // "Energy retained" line.
    auto det = WCSModel::Create(project, 32, f->GetCompressedIndex().get(), nullptr, &o, nullptr, &levels, -99.0);
    const std::string detText = det->GetModelSummaryBody(false);
    EXPECT_NE(detText.find("D2, D3\n"), std::string::npos) << detText;
    EXPECT_EQ(detText.find("Energy retained"), std::string::npos);
    EXPECT_NE(det->GetModelSummaryBody(true).find("D2, D3.</br>"), std::string::npos);

    // Gives the four kept coefficients the identifiers 11 to 14, in the order of the index.
    // GetTransformedVector below matches against these.
    f->SetTransformedIDs(SpectralModel::IDVector{11, 12, 13, 14}, {1});
    EXPECT_TRUE(f->CanBackTransform());
    NCDataVector<float> v(3);
    v(1, 1.0f);
    v(2, 2.0f);
    v(3, 3.0f);
    // Values are placed by identifier, not by position. The value 1 belongs to 14 and goes to
    // coefficient 4, the value 3 belongs to 12 and goes to coefficient 2, and the value 2 is
    // dropped because 99 is unknown. Coefficients 1 and 3 have no value and become 0.
    SpectralModel::IDVector ids{14, 99, 12};
    std::unique_ptr<NCDataVector<float>> t(f->GetTransformedVector(&v, &ids));
    EXPECT_EQ((*t)[1], 0.0f);
    EXPECT_EQ((*t)[2], 3.0f);
    EXPECT_EQ((*t)[3], 0.0f);
    EXPECT_EQ((*t)[4], 1.0f);
}

// Data of another shape than the filter's are refused: spectra of another
// variable count, a coefficient vector of another length, and identifiers at
// positions past the end of the vector (they count as absent).
TEST(WCSModel, DataOfAnotherShapeAreRefused)
{
    auto project = SpectralTestProject::Make();
    WaveletOptions o;
    auto f = Fitted(project, Spectra(5, 32), o, 4);
    // One variable fewer and one more than the 32 of the filter. Both would pad to a power of two,
    // so the count has to be compared before padding.
    for (const int nColumns : {31, 33}) {
        const NCDataMatrix<float> x = Spectra(2, nColumns);
        // Stays in place when nothing is thrown, so the comparison below fails with a readable
        // text instead of passing unnoticed.
        std::string strWhy = "no error";
        try {
            f->Transform(&x, {}, false, nullptr);
        } catch (const Exception& e) {
            // The classic locale gives the untranslated message, so the comparison does not depend
            // on the machine's language.
            strWhy = e.Why(std::locale::classic());
        }
        EXPECT_EQ(strWhy, "The data do not have the variables of the wavelet compression.") << nColumns;
    }
    // A coefficient vector of the wrong length gives null and does not throw, unlike spectra of
    // the wrong width. Callers have to check the pointer.
    for (const int n : {3, 5}) {
        const NCDataVector<float> v(n, 1.0f);
        EXPECT_EQ(std::unique_ptr<NCDataVector<float>>(f->BackwardTransform(&v)), nullptr) << n;
    }
    f->SetTransformedIDs(SpectralModel::IDVector{11, 12, 13, 14}, {1});
    // Two values face four identifiers: 13 and 11 take the two fives, and the rest have no value.
    // In the filter's order 11, 12, 13, 14 that makes 5, 0, 5, 0.
    const NCDataVector<float> v(2, 5.0f);
    const SpectralModel::IDVector ids{13, 11, 12, 14};
    std::unique_ptr<NCDataVector<float>> t(f->GetTransformedVector(&v, &ids));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Size(), 4);
    // Identifiers 12 and 14 stand at positions 3 and 4, past the vector's end.
    const float expected[] = {5.0f, 0.0f, 5.0f, 0.0f};
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ((*t)[k], expected[k - 1]) << "identifier " << 10 + k;
}

// The detrend mode's name and the "Compression method" label go through the
// catalogue in their contexts; the method's values are written as they are.
TEST(WCSModel, SummaryTextsGoThroughTheCatalogueInTheirContexts)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(5, 32);
    WaveletOptions o;
    // A mode is set explicitly so that the name to look for, "Mean", is known.
    o.SetDetrend(Wavelet::DetrendMeanMode);
    auto f = Fitted(project, x, o, 4);
    // The locale takes over the catalogue and deletes it with its last copy, so the plain new
    // needs no delete. The filter is made before the switch; the summary is written under it.
    const GlobalLocale marking(std::locale(std::locale::classic(), new MarkingCatalogue));
    for (bool bHtml : {false, true}) {
        const std::string text = f->GetModelSummaryBody(bHtml);
        EXPECT_NE(text.find("[Wavelet detrend mode]Mean"), std::string::npos) << text;
        EXPECT_NE(text.find("[DWT = Short for 'Discrete wavelet transform']Compression method"), std::string::npos)
            << text;
        // The value must follow without a bracketed mark. In plain text it stands on the label's
        // line, in HTML in a cell of its own.
        EXPECT_NE(text.find(bHtml ? "<td>DWT\n</tr>" : "Compression method DWT\n"), std::string::npos) << text;
    }
}

TEST(WCSModel, StoredRecordRoundTripsAndRefusesBadValues)
{
    auto project = SpectralTestProject::Make();
    // 20 variables round up to 32 for the best-basis transform, which is where the 31 basis
    // entries checked below come from: 1 + 2 + 4 + 8 + 16.
    const NCDataMatrix<float> x = Spectra(5, 20);
    WaveletOptions o;
    o.SetIsBestBasis(true);
    auto f = Fitted(project, x, o, 6);
    // Optional parts are filled in as well, so that the record carries the original variables and
    // two observations, named 900 and 901.
    f->SetUniqieOriginalVars(SpectralModel::IDVector{1, 2, 3});
    f->SetObservationInfos(project->AddNumberedObservations(2, 900), {1});
    const std::string bytes = Write(*f);
    // Reading needs an existing filter, so an empty one is made in the same project and filled
    // from the stream.
    auto back = WCSModel::Create(project);
    std::istringstream is(bytes);
    is >> *back;
    ASSERT_FALSE(is.fail());
    // A read-back filter writes itself again unchanged.
    const std::string again = Write(*back);
    // The second and third records are compared, both written by filters that were read from a
    // stream.
    auto third = WCSModel::Create(project);
    std::istringstream is3(again);
    is3 >> *third;
    ASSERT_FALSE(is3.fail());
    EXPECT_EQ(Write(*third), again);
    EXPECT_EQ(back->GetUniqieOriginalVars()->Size(), 3);
    EXPECT_EQ(back->GetBestBasis().Size(), 31);
    // Exact equality is meant: the same positions, basis and options must lead to the same floats,
    // with no tolerance for the trip through the record.
    const NCDataMatrix<float> a = f->Transform(&x, {}, false, nullptr);
    const NCDataMatrix<float> b = back->Transform(&x, {}, false, nullptr);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 6; ++j)
            EXPECT_EQ(a[i][j], b[i][j]);

    // Settings that cannot run are refused at construction.
    NCIntVector beyond{1, 40};
    EXPECT_THROW(WCSModel::Create(project, 20, &beyond, nullptr, &o, nullptr, nullptr, 0.0), Exception);
    // The same coefficient may not be kept twice.
    NCIntVector twice{3, 3};
    EXPECT_THROW(WCSModel::Create(project, 20, &twice, nullptr, &o, nullptr, nullptr, 0.0), Exception);
    // Coefficients in any order are kept in that order.
    NCIntVector unordered{3, 2};
    NCIntVector sorted{2, 3};
    const auto byGiven = WCSModel::Create(project, 20, &unordered, nullptr, &o, nullptr, nullptr, 0.0);
    const auto bySorted = WCSModel::Create(project, 20, &sorted, nullptr, &o, nullptr, nullptr, 0.0);
    // Small whole numbers that differ between columns, so that mixed-up coefficients show. Row 2,
    // column 5 holds 10 modulo 7, which is 3.
    NCDataMatrix<float> wide(2, 20, 0.0f);
    for (int r = 1; r <= 2; ++r)
        for (int j = 1; j <= 20; ++j)
            wide(r, j, static_cast<float>(r * j % 7));
    const NCDataMatrix<float> g = byGiven->Transform(&wide, {}, false, nullptr);
    const NCDataMatrix<float> s = bySorted->Transform(&wide, {}, false, nullptr);
    // Output columns follow the given index. Coefficient 3 is column 1 for the order 3, 2 and
    // column 2 for the order 2, 3, so the columns are compared crosswise.
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(g[r][1], s[r][2]);
        EXPECT_EQ(g[r][2], s[r][1]);
    }
}

TEST(WCSModel, OriginalNamesReplaceTheCompressedBlock)
{
    auto project = SpectralTestProject::Make();
    project->AddNumberedVariables(8); // 101..108, named v1..v8
    WaveletOptions o;
    // Position 4 is valid for 3 variables because padding extends them to 4. The unpadded filter
    // further down uses 1 and 3 instead.
    NCIntVector index{1, 4};
    auto f = WCSModel::Create(project, 3, &index, nullptr, &o, nullptr, nullptr, -99.0);
    f->SetOriginalIDs(SpectralModel::IDVector{101, 102, 103});
    f->SetTransformedIDs(SpectralModel::IDVector{104, 105}, {1});
    // The compressed block, 104 and 105, stands between two foreign variables. It is replaced as a
    // whole by the three originals, so four identifiers give five names: v6, then v1 to v3, then
    // v7.
    const SpectralModel::IDVector ids{106, 104, 105, 107};
    // Takes ownership of the returned vector and frees it after copying the names into a standard
    // vector.
    auto names = [](NCStringVector* p) {
        std::unique_ptr<NCStringVector> own(p);
        std::vector<std::string> out;
        NCStringVector::Convert(*own, out);
        return out;
    };
    EXPECT_EQ(names(f->GetOriginalVarIDs(&project->GetVariables(), 1, &ids, nullptr)),
              (std::vector<std::string>{"v6", "v1", "v2", "v3", "v7"}));
    // Given names run parallel to the identifiers. Those outside the block are used, "a" and "d",
    // while "b" and "c" disappear together with the block they name.
    const NCStringVector given(std::vector<std::string>{"a", "b", "c", "d"});
    EXPECT_EQ(names(f->GetOriginalVarIDs(&project->GetVariables(), 1, &ids, &given)),
              (std::vector<std::string>{"a", "v1", "v2", "v3", "d"}));
    // The unique original variables stand in for the stored ones when set.
    f->SetUniqieOriginalVars(SpectralModel::IDVector{108});
    EXPECT_EQ(names(f->GetOriginalVarIDs(&project->GetVariables(), 1, &ids, nullptr)),
              (std::vector<std::string>{"v6", "v8", "v7"}));
    // Without as many transformed variables as coefficients: the names as they are.
    f->SetTransformedIDs(SpectralModel::IDVector{104}, {1});
    EXPECT_EQ(names(f->GetOriginalVarIDs(&project->GetVariables(), 1, &ids, nullptr)),
              (std::vector<std::string>{"v6", "v4", "v5", "v7"}));

    // Values set on purpose before the filter is made, so that the definition can be seen to carry
    // each of them over.
    o.SetDetrend(Wavelet::DetrendNone);
    o.SetWaveletFunction(Wavelet::Symmlet);
    o.SetWaveletOrder(2);
    o.SetUsePadding(false);
    // Without padding there are three positions for three variables, so the 4 used above would be
    // out of range.
    NCIntVector within{1, 3};
    auto g = WCSModel::Create(project, 3, &within, nullptr, &o, nullptr, nullptr, -99.0);
    const SpectralFilterDefines d = g->GetSpectralFilterDefines();
    EXPECT_EQ(d.meFilterType, SpectralFilterDefines::WCS);
    EXPECT_EQ(d.mWaveletOptions.GetDetrend(), Wavelet::DetrendNone);
    EXPECT_EQ(d.mWaveletOptions.GetWaveletFunction(), Wavelet::Symmlet);
    EXPECT_EQ(d.mWaveletOptions.GetWaveletOrder(), 2);
    EXPECT_FALSE(d.mWaveletOptions.GetUsePadding());
    EXPECT_FALSE(d.mWaveletOptions.GetIsBestBasis());
    // How the coefficients were chosen goes with the definition, so that a
    // chain rebuilt from it keeps the same ones: by their count...
    EXPECT_FALSE(d.mWaveletOptions.GetIsCoefficientsByDetails());
    EXPECT_EQ(d.miNumCoefficients, 2);
    EXPECT_EQ(d.mSelectedDetails.Size(), 0);
    // ...or by the detail levels they came from.
    const NCIntVector levels{2, 3};
    // Same coefficients as before, now with the levels they came from. The levels argument alone
    // switches the definition from a count to a selection by details.
    auto byDetail = WCSModel::Create(project, 3, &within, nullptr, &o, nullptr, &levels, -99.0);
    const SpectralFilterDefines e = byDetail->GetSpectralFilterDefines();
    EXPECT_TRUE(e.mWaveletOptions.GetIsCoefficientsByDetails());
    EXPECT_EQ(std::vector<int>(e.mSelectedDetails.begin(), e.mSelectedDetails.end()), (std::vector<int>{2, 3}));
}

TEST(WCSModel, LostValuesAreToldOncePerCall)
{
    auto project = SpectralTestProject::Make();
    const NCDataMatrix<float> x = Spectra(4, 16);
    WaveletOptions o;
    o.SetDetrend(Wavelet::DetrendNone);
    // Variables 2 and 5 carry a linear transformation that has no inverse.
    NCTransform t(16);
    for (int k : {2, 5}) {
        // The first constant is the factor and the second the offset, so every value becomes 0 * x
        // + 1 = 1. The original value cannot be worked out from that.
        t[k].meType = TransformE::Linear;
        t[k].mfConstants[1] = 0.0f;
        t[k].mfConstants[2] = 1.0f;
    }
    WaveletVarianceCalc calc(&o, SpectralModel::eWCS, 16);
    calc.DoCalculations(x, NCDataMatrix<float>());
    calc.CalcBaseCompress();
    // All 16 coefficients are kept and detrending is off, so a missing value in the result comes
    // from the variable transformation and not from compression.
    auto f = WCSModel::Create(project, 16, calc.GetSelectedWCIndex(), nullptr, &o, &t, nullptr, -99.0);
    // Collects messages from here to the end of the test instead of showing them, so it must be in
    // place before the transforms run.
    UserCommSwitcher<MuteInformUserComm> messages;
    const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
    EXPECT_EQ(r.SizeColumns(), 16);
    std::unique_ptr<NCDataVector<float>> back(f->BackwardTransform(&r[1]));
    ASSERT_TRUE(back);
    // The two variables that cannot be undone come back as missing, while their neighbours keep
    // real values.
    EXPECT_EQ((*back)[2], -99.0f);
    EXPECT_EQ((*back)[5], -99.0f);
    EXPECT_NE((*back)[1], -99.0f);
    const std::string text = messages.Get().GetInformUserMessages(Locales::GetInvariantLocale());
    const std::string lost = "Unable to back-transform wavelet compressed vector";
    // The second search starts one character after the first hit. Finding nothing there proves a
    // single message, although two variables were lost.
    ASSERT_NE(text.find(lost), std::string::npos) << text;
    EXPECT_EQ(text.find(lost, text.find(lost) + 1), std::string::npos) << text;
}

TEST(WCSModel, GoldenRecordsVersionsAndDamage)
{
    using namespace FilterStreams;
    auto project = SpectralTestProject::Make();
    // Supplies a new empty filter as the base type on each call, so that the damage sweep can
    // start from an unused one.
    auto make = [&] { return std::static_pointer_cast<SpectralModel>(WCSModel::Create(project)); };
    for (const char* file : {"wcs_v3.bin", "wcs_v3_all_entries.bin"}) {
        SCOPED_TRACE(file);
        auto f = WCSModel::Create(project);
        // Reading and writing must give back the stored file byte for byte, so a change to the
        // record's layout or its defaults shows here.
        ASSERT_TRUE(Read(*f, Golden(file)));
        EXPECT_EQ(Write(*f), Golden(file));
        EXPECT_EQ(f->GetNumOrigVars(), 20);
        EXPECT_EQ(std::vector<int>(f->GetCompressedIndex()->begin(), f->GetCompressedIndex()->end()),
                  (std::vector<int>{3, 5, 9}));
        EXPECT_EQ(f->GetWaveletFunction(), Wavelet::Daubechies);
        EXPECT_EQ(f->GetRetainedVariance(), 87.5);
        EXPECT_EQ(f->GetTransformedVariablePreefix(5), "$WC_5");
        DamageSweep(Golden(file), make);
    }
    auto all = WCSModel::Create(project);
    ASSERT_TRUE(Read(*all, Golden("wcs_v3_all_entries.bin")));
    EXPECT_EQ(std::vector<int>(all->GetSelectedDetails()->begin(), all->GetSelectedDetails()->end()),
              (std::vector<int>{2, 3}));
    EXPECT_EQ(all->GetUniqieOriginalVars()->Size(), 3);
    // The list from GetWCSOriginalVarVec has two entries and the unique list has three, so the two
    // are stored apart and must not be merged.
    EXPECT_EQ(all->GetWCSOriginalVarVec(false)->Size(), 2);
    // Old versions belong to the old project format, converted before its
    // filters are read.
    for (const char* file : {"wcs_v1_refused.bin", "wcs_v2_refused.bin"}) {
        auto f = WCSModel::Create(project);
        ExpectNotConverted(*f, Golden(file));
        // A refused record leaves the new filter empty, with no coefficients taken over from the
        // part already read.
        EXPECT_EQ(f->GetCompressedIndex()->Size(), 0) << file;
    }
    // A family or order without filters and coefficients out of order are
    // read as stored; a transform with no filters is refused.
    for (const char* file : {"wcs_family_unknown.bin", "wcs_order_beyond.bin", "wcs_index_unordered.bin"}) {
        auto f = WCSModel::Create(project);
        ASSERT_TRUE(Read(*f, Golden(file))) << file;
        EXPECT_EQ(Write(*f), Golden(file)) << file;
    }
    // The unknown family passes the reading and fails when the filter is used. A caller must
    // therefore expect an exception from Transform even after a successful read.
    auto unknown = WCSModel::Create(project);
    ASSERT_TRUE(Read(*unknown, Golden("wcs_family_unknown.bin")));
    const NCDataMatrix<float> signals(2, 20, 1.5f);
    EXPECT_THROW(unknown->Transform(&signals, {}, false, nullptr), Exception);
    // Values the transforms would index outside the signals by are refused
    // and leave the filter as it was.
    for (const char* file :
         {"wcs_index_zero.bin", "wcs_index_beyond.bin", "wcs_basis_short.bin", "wcs_no_orig_count.bin"}) {
        auto f = WCSModel::Create(project);
        EXPECT_FALSE(Read(*f, Golden(file))) << file;
        EXPECT_EQ(f->GetCompressedIndex()->Size(), 0) << file;
        // The summary is still written after the refusal, so the filter remains usable in its
        // initial state.
        EXPECT_NE(f->GetModelSummaryBody(false).find("Wavelet order"), std::string::npos) << file;
    }
}

// A host's chain on a matrix large enough for the rows to go to threads:
// the filter keeps the whole transform's bits at its positions (the
// transform and the selection done apart), through a variable
// transformation on some variables, with missing values, padded and in the
// odd-length layout, on 1, 2, 3 and 8 threads alike.
TEST(WCSModel, KeptCoefficientsAreTheTransformsBitsOnAnyThreadCount)
{
    auto project = SpectralTestProject::Make();
    // 2048 is a power of two already, so padding has nothing to add there. 2047 runs unpadded and
    // is odd, which gives the other layout.
    for (const int nVars : {2048, 2047}) {
        const bool bPad = nVars == 2048;
        // Built in a lambda so that x can be const. Two values are missing in row 7, one of them
        // in the first column, and one at the very end of the last row.
        const NCDataMatrix<float> x = [&] {
            NCDataMatrix<float> m = Spectra(40, nVars);
            m(7, 1, -99.0f);
            m(7, 900, -99.0f);
            m(40, nVars, -99.0f);
            return m;
        }();
        WaveletOptions o;
        o.SetDetrend(Wavelet::DetrendNone);
        o.SetWaveletOrder(2);
        o.SetUsePadding(bPad);
        // 67 positions: a dense run of 64 at the start, then single ones at 100, at 1025, just
        // past the middle of 2048, and at the last variable.
        NCIntVector index;
        for (int k = 1; k <= 64; ++k)
            index.resize(index.Size() + 1, k);
        for (int k : {100, 1025, nVars})
            index.resize(index.Size() + 1, k);
        // Variables 3 and 700 scaled: the coefficients of the scaled data.
        NCTransform t(nVars);
        for (int k : {3, 700}) {
            t[k].meType = TransformE::Linear;
            t[k].mfConstants[1] = 2.0f;
            t[k].mfConstants[2] = 1.0f;
        }
        auto f = WCSModel::Create(project, nVars, &index, nullptr, &o, &t, nullptr, -99.0);
        // TransformMatrix changes its argument in place, so it works on a copy. The filter gets
        // the raw x below because it applies the same transformation itself; handing it the scaled
        // matrix would scale twice.
        NCDataMatrix<float> scaled(x);
        t.TransformMatrix(scaled);
        // Family and order must agree with the options given to the filter: order 2 is set above,
        // and Daubechies is the family the options start with.
        Wavelet::WaveletFilters pair = Wavelet::GetDecompositionFilter(Wavelet::Daubechies, 2);
        // Output pointers for the detrending terms. The test owns whatever is returned through
        // them; deleting is harmless if they stay null.
        NCDataVector<float>* pI = nullptr;
        NCDataVector<float>* pS = nullptr;
        const std::unique_ptr<NCDataMatrix<float>> all(
            Wavelet::ForwardTransformObswise(&scaled, pair, Wavelet::DetrendNone, pI, pS, nullptr, bPad));
        // The filter pair is released by an explicit call, which must come after the transform
        // that reads it.
        pair.CleanUp();
        delete pI;
        delete pS;
        ASSERT_NE(all, nullptr);
        // The expected matrix is computed once, outside the loop, so each thread count is held
        // against the same reference and not against another run of the filter.
        cv_test::ForEachThreadCount({1, 2, 3, 8}, [&](int n) {
            const NCDataMatrix<float> r = f->Transform(&x, {}, false, nullptr);
            ASSERT_EQ(r.SizeRows(), 40);
            ASSERT_EQ(r.SizeColumns(), index.Size());
            // Bit patterns are compared instead of floats, so even 0.0 against -0.0 counts as a
            // difference. Column j of the filter's result is column index[j] of the whole
            // transform.
            for (int i = 1; i <= 40; ++i)
                for (int j = 1; j <= index.Size(); ++j)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i][j]), std::bit_cast<std::uint32_t>((*all)[i][index[j]]))
                        << nVars << " variables, " << n << " threads, row " << i << ", coefficient " << index[j];
            // The input has three missing values, yet the coefficients have none: the gaps are
            // dealt with before the transform and do not spread into the result.
            EXPECT_EQ(r.GetNumMisVal(), 0);
        });
    }
}
