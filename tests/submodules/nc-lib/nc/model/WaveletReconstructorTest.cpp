// Model results on wavelet-compressed spectra mapped back to the spectral
// variables: the compressed block replaced by its inverse transform in
// values and names, weights divided first, VIP against numpy, and the
// caller errors.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "nc/model/WaveletReconstructor.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WaveletVarianceSelection.h"
#include "nc/mat/transform.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSOptions.h"
#include "nc/workset/WSSpec.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"
#include "nc/workset/ColumnTerm.h"
#include "submodules/nc-lib/nc/spectral/FilterFixtures.h"
#include "submodules/nc-lib/nc/spectral/SpectralTestProject.h"
#include "submodules/nc-lib/nc/workset/WorksetTestProject.h"

namespace kr_test_WaveletReconstructorTest
{

namespace
{
// A compression of the gasoline spectra (401 variables, 1001..1401) to 20
// coefficients (2001..2020).
struct Gasoline
{
    // Declared before wcs, so the model made from this project is released before the project
    // itself.
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    std::shared_ptr<WCSModel> wcs;
    Gasoline()
    {
        // Read inside the constructor: every Gasoline fixes its own compression, so a test can
        // change the ids on wcs without touching another test.
        const NCDataMatrix<float> X = FilterFixtures::ReadMatrix("gasoline_nir.txt");
        WaveletOptions o;
        // calc gets the address of o, and Create gets it again below, so o has to stay alive until
        // the constructor ends.
        WaveletVarianceCalc calc(&o, SpectralModel::eWCS, 20);
        // The second matrix is empty: the selection here works on the spectra alone, with no
        // responses beside them.
        calc.DoCalculations(X, NCDataMatrix<float>());
        calc.CalcBaseCompress();
        // The indices, basis and variance are read from calc only after both calculation steps
        // have run; 401 is the length of an uncompressed spectrum and must match the columns of X.
        wcs = WCSModel::Create(project, 401, calc.GetSelectedWCIndex(), calc.GetBestBasis(), &o, nullptr, nullptr,
                               calc.GetRetainedVariance());
        // Both vectors are filled from index 1, so orig(1) is 1001 and compressed(20) is 2020. The
        // ranges do not overlap, which lets a test tell from an id alone whether an element was
        // rebuilt.
        SpectralModel::IDVector orig(401), compressed(20);
        for (int k = 1; k <= 401; ++k)
            orig(k) = 1000u + static_cast<unsigned>(k);
        for (int k = 1; k <= 20; ++k)
            compressed(k) = 2000u + static_cast<unsigned>(k);
        wcs->SetOriginalIDs(orig);
        wcs->SetTransformedIDs(compressed, {1});
    }
    // [7, 8, the 20 coefficients, 9] and loadings over them.
    NCUIntVector Ids() const
    {
        NCUIntVector ids{7, 8};
        // Growing by one with a fill value appends an id. Coefficient k thus lands at position k +
        // 2, and the closing 9 at position 23; the tests rely on this offset.
        for (unsigned k = 1; k <= 20; ++k)
            ids.resize(ids.Size() + 1, 2000u + k);
        ids.resize(ids.Size() + 1, 9u);
        return ids;
    }
};
} // namespace

// Only plain X terms of compressed variables can be rebuilt on the spectral
// variables; any other use of one is refused with one message.
TEST(WaveletReconstructor, ModelsUsingCompressedVariablesOnlyAsPlainXTermsAreReconstructable)
{
    Gasoline g;
    // Variables A and B stand for the filter's coefficients, C and D for
    // other data.
    const wstest::DataProject data({"A", "B", "C", "D"}, wstest::Matrix(6, 4));
    // The ids follow the order of the names given to the project, counted from 0 here, unlike the
    // matrices and vectors.
    const unsigned int A = data.ids[0], B = data.ids[1], C = data.ids[2], D = data.ids[3];
    // The filter's 20 coefficients: A, B and 18 the workset does not use.
    SpectralModel::IDVector coefficients{A, B};
    // Ids 3001 to 3018 bring the list to the twenty coefficients of the compression. With fewer
    // the filter could not be inverted, and the assertion below would stop the test.
    for (unsigned k = 1; k <= 18; ++k)
        coefficients.resize(coefficients.Size() + 1, 3000u + k);
    // Replaces the ids 2001 to 2020 set by the fixture, so that A and B count as compressed
    // variables and C and D do not.
    g.wcs->SetTransformedIDs(coefficients, {1});
    ASSERT_TRUE(g.wcs->CanBackTransform());
    const NCVariables* pVars = &std::as_const(*data.project).GetVariables();
    // A lag of 0 gives an empty lag vector, so term({A}) is a plain term, term({C}, 2.0) a lagged
    // one and term({C, D}) a cross term.
    const auto term = [&](std::initializer_list<unsigned int> mothers, double lag = 0.0) {
        const NCUIntVector m(mothers);
        return new ModelTerm(&m, lag != 0.0 ? TermLagInfoVector{TermLagInfo(lag)} : TermLagInfoVector{}, pVars);
    };
    // Compared as a whole, closing newline included, so a change of the wording in the
    // reconstructor has to be made here too.
    const std::string kRefused = "Models containing expanded, transformed, or lagged terms based on wavelet compressed "
                                 "variables cannot be reconstructed, nor can models containing wavelet compressed "
                                 "variables in the Y block\n";
    // One workset to judge: build fills an empty specification, and what names the case in a
    // failure message.
    struct Case
    {
        const char* what;
        std::function<void(WorksetSpec&)> build;
        // Decides both expectations of the loop: the verdict, and whether the user is told
        // anything.
        bool bReconstructable;
    };
    // The builders capture term and the ids by reference, so the list may only be used inside this
    // test.
    const std::vector<Case> cases = {
        {"plain compressed terms",
         [&](WorksetSpec& w) {
             w.GetXBlock().AddModelTerm(term({A}));
             w.GetXBlock().AddModelTerm(term({B}));
             w.GetYBlock().AddModelTerm(term({D}));
         },
         true},
        {"other variables lagged, crossed and in Y",
         [&](WorksetSpec& w) {
             // A is the only coefficient used, and it is plain. The lag, the cross term and the Y
             // term involve only C and D, which the filter does not know, so they do not count
             // against the model.
             w.GetXBlock().AddModelTerm(term({A}));
             w.GetXBlock().AddModelTerm(term({C}, 2.0));
             w.GetXBlock().AddModelTerm(term({C, D}));
             w.GetYBlock().AddModelTerm(term({D}));
         },
         true},
        {"a cross term with a coefficient",
         [&](WorksetSpec& w) {
             // The plain term of A does not help: a single cross term holding B is enough to
             // refuse the whole model.
             w.GetXBlock().AddModelTerm(term({A}));
             w.GetXBlock().AddModelTerm(term({B, C}));
         },
         false},
        {"a lagged coefficient", [&](WorksetSpec& w) { w.GetXBlock().AddModelTerm(term({B}, 2.0)); }, false},
        {"a transformed coefficient",
         [&](WorksetSpec& w) {
             w.GetXBlock().AddModelTerm(term({A}));
             // The term of A is itself plain here; only the transform set on it makes the model
             // one that cannot be rebuilt.
             TransformStruct log;
             log.meType = TransformE::Log;
             log.mfConstants[0] = 1.0f;
             log.mfConstants[1] = 0.0f;
             w.SetTransform(1, &log);
         },
         false},
        {"a coefficient in Y",
         [&](WorksetSpec& w) {
             // The X block holds no coefficient at all, so the refusal can only come from A in the
             // Y block.
             w.GetXBlock().AddModelTerm(term({C}));
             w.GetYBlock().AddModelTerm(term({A}));
         },
         false},
    };
    for (const Case& c : cases) {
        NCWSOptions options;
        const auto pWorkset = WorksetSpec::Create(data.container, &options);
        c.build(*pWorkset);
        // Made anew for each case and before the call, so it collects the messages of this case
        // alone.
        UserCommSwitcher<MuteInformUserComm> sink;
        EXPECT_EQ(WaveletReconstructor::IsReconstructableModel(*g.wcs, pWorkset.get()), c.bReconstructable) << c.what;
        // Exact equality checks two things: an accepted model reports nothing, and a refused one
        // gives the message once, not once per offending term.
        EXPECT_EQ(sink.Get().GetInformUserMessages(Locales::GetInvariantLocale()), c.bReconstructable ? "" : kRefused)
            << c.what;
    }
}

TEST(WaveletReconstructor, CompressedBlockReplacedByTheInverseTransform)
{
    Gasoline g;
    const NCUIntVector ids = g.Ids();
    NCDataVector<float> p(23);
    // Runs from -0.9 to 1.3 in steps of 0.1, each element different, so a value put at the wrong
    // position shows up. None is near -99, which marks a missing value.
    for (int k = 1; k <= 23; ++k)
        p(k, static_cast<float>(0.1 * k - 1.0));
    // The result is a new vector that the caller owns. Its length is checked next: 23 elements
    // less 20 coefficients plus 401 spectral variables gives 404.
    std::unique_ptr<NCDataVector<float>> r(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::ePlain, &p, &ids, nullptr, nullptr));
    ASSERT_EQ(r->Size(), 2 + 401 + 1);
    NCDataVector<float> c(20);
    // Takes the block out by hand: elements 3 to 22 of p become coefficients 1 to 20.
    for (int k = 1; k <= 20; ++k)
        c(k, p[k + 2]);
    std::unique_ptr<NCDataVector<float>> b(g.wcs->BackwardTransform(&c));
    EXPECT_EQ((*r)[1], p[1]);
    EXPECT_EQ((*r)[2], p[2]);
    // The expected values come from the same inverse transform on the same coefficients, so they
    // are compared for equality, without a tolerance.
    for (int k = 1; k <= 401; ++k)
        EXPECT_EQ((*r)[k + 2], (*b)[k]) << k;
    // What followed the block moves behind the rebuilt one: element 23 becomes element 404.
    EXPECT_EQ((*r)[404], p[23]);
    // The names have the same length and order.
    std::unique_ptr<NCUIntVector> names(WaveletReconstructor::ReconstructVariableNames(*g.wcs, &ids, false));
    ASSERT_EQ(names->Size(), 404);
    EXPECT_EQ((*names)[2], 8u);
    EXPECT_EQ((*names)[3], 1001u);
    EXPECT_EQ((*names)[403], 1401u);
    EXPECT_EQ((*names)[404], 9u);

    // Weights divide the compressed elements first.
    NCDataVector<float> weights(23, 2.0f);
    // With weights of 2, element 3 goes into the transform as -0.35 instead of -0.7. Element 1
    // lies outside the block and must come back undivided, although it has a weight too.
    std::unique_ptr<NCDataVector<float>> w(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::eWeighted, &p, &ids, nullptr, &weights));
    for (int k = 1; k <= 20; ++k)
        c(k, p[k + 2] / 2.0f);
    b.reset(g.wcs->BackwardTransform(&c));
    EXPECT_EQ((*w)[1], p[1]);
    for (int k = 1; k <= 401; k += 50)
        EXPECT_EQ((*w)[k + 2], (*b)[k]) << k;
    // A missing compressed element stays missing: it is not divided.
    NCDataVector<float> withMissing(p);
    // Element 7 of the full vector is coefficient 5. Divided like the others it would become -49.5
    // and pass for a real value.
    withMissing(7, -99.0f);
    std::unique_ptr<NCDataVector<float>> wm(WaveletReconstructor::ReconstructVector(
        *g.wcs, WaveletReconstructor::eWeighted, &withMissing, &ids, nullptr, &weights));
    // The other coefficients in c still hold the divided values set above, so only this one has to
    // change.
    c(5, -99.0f);
    b.reset(g.wcs->BackwardTransform(&c));
    ASSERT_EQ(wm->Size(), 404);
    for (int k = 1; k <= 401; ++k)
        ASSERT_EQ((*wm)[k + 2], (*b)[k]) << k;

    // The column-term forms give the same, names as first-order terms.
    ColumnTerms terms;
    // The cast gives the null argument a pointer type, which the constructor call needs to tell
    // its forms apart.
    for (unsigned u : ids)
        terms.AppendTerm(ColumnTerm(NCUIntVector{u}, static_cast<const NCIntVector*>(nullptr), nullptr));
    std::unique_ptr<NCDataVector<float>> byTerms(WaveletReconstructor::ReconstructVector(
        *g.wcs, WaveletReconstructor::ePlain, &p, &terms, nullptr, nullptr, nullptr));
    for (int k = 1; k <= 404; ++k)
        ASSERT_EQ((*byTerms)[k], (*r)[k]) << k;
    std::unique_ptr<ColumnTerms> termNames(
        WaveletReconstructor::ReconstructVariableNames(*g.wcs, &terms, nullptr, false));
    ASSERT_EQ(termNames->Size(), 404);
    // Name 3 is the first rebuilt one, and its term has the single mother variable 1001.
    EXPECT_EQ((*(*termNames)[3].GetMotherVariables())[1], 1001u);

    // Without compressed variables, or a kind outside 0..2: the input, or nothing.
    const NCUIntVector plain{7, 8, 9};
    NCDataVector<float> three(3, 1.5f);
    std::unique_ptr<NCDataVector<float>> same(WaveletReconstructor::ReconstructVector(
        *g.wcs, WaveletReconstructor::ePlain, &three, &plain, nullptr, nullptr));
    EXPECT_EQ(same->Size(), 3);
    // The cast makes a value that is not one of the named kinds; the answer is a null pointer, not
    // an exception.
    EXPECT_EQ(WaveletReconstructor::ReconstructVector(*g.wcs, static_cast<WaveletReconstructor::RecVecType>(3), &three,
                                                      &plain, nullptr, nullptr),
              nullptr);
    // Caller errors.
    EXPECT_THROW(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::ePlain, &three, &ids, nullptr, nullptr),
        NCInternalError);
    EXPECT_THROW(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::eWeighted, &p, &ids, nullptr, nullptr),
        NCInternalError);
    EXPECT_THROW(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::eVIP, &p, &ids, nullptr, nullptr),
        NCInternalError);
}

// Every kind, VIP too, gives back a copy of its values when no compressed
// variable is listed or when the compression cannot be inverted: the model
// is then not needed.
TEST(WaveletReconstructor, VIPWithoutACompressedBlockOrInverseIsACopyOfTheValues)
{
    Gasoline g;
    const NCUIntVector plain{7, 8, 9};
    NCDataVector<float> three(3);
    three(1, 1.5f);
    three(2, -2.0f);
    three(3, 4.25f);
    const NCUIntVector ids = g.Ids();
    NCDataVector<float> p(23);
    for (int k = 1; k <= 23; ++k)
        p(k, static_cast<float>(0.1 * k - 1.0));

    // Takes ownership of the result. The ASSERT macros leave only this lambda, so a failed call
    // does not stop the calls after it.
    auto expectCopy = [](const NCDataVector<float>* pGot, const NCDataVector<float>& values) {
        ASSERT_NE(pGot, nullptr);
        std::unique_ptr<const NCDataVector<float>> got(pGot);
        ASSERT_EQ(got->Size(), values.Size());
        for (int k = 1; k <= values.Size(); ++k)
            EXPECT_EQ((*got)[k], values[k]) << k;
    };
    expectCopy(
        WaveletReconstructor::ReconstructVector(*g.wcs, WaveletReconstructor::eVIP, &three, &plain, nullptr, nullptr),
        three);

    // Nineteen of the twenty coefficients named: no inverse.
    SpectralModel::IDVector nineteen(19);
    for (int k = 1; k <= 19; ++k)
        nineteen(k) = 2000u + static_cast<unsigned>(k);
    // Only the filter forgets coefficient 2020; ids still lists all twenty.
    g.wcs->SetTransformedIDs(nineteen, {1});
    ASSERT_FALSE(g.wcs->CanBackTransform());
    // The weights and the model are null for every kind. With an invertible filter eWeighted and
    // eVIP throw on that, so here the check for an inverse has to come before the checks of these
    // arguments.
    for (const auto eKind : {WaveletReconstructor::eWeighted, WaveletReconstructor::ePlain, WaveletReconstructor::eVIP})
        expectCopy(WaveletReconstructor::ReconstructVector(*g.wcs, eKind, &p, &ids, nullptr, nullptr), p);
}

TEST(WaveletReconstructor, VIPFromTheRebuiltWeights)
{
    Gasoline g;
    // No compressed variable: numpy's VIP of the weights as they are.
    const auto ref = FilterFixtures::ReadLines(std::string(KR_TEST_DATA_DIR) + "/model/vip_reference.txt");
    NCDataMatrix<float> W(2, 5);
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 5; ++k)
            W(a, k, static_cast<float>(ref[static_cast<size_t>(a - 1)][static_cast<size_t>(k - 1)]));
    NCDataVector<float> ssy(3);
    for (int i = 1; i <= 3; ++i)
        ssy(i, static_cast<float>(ref[2][static_cast<size_t>(i - 1)]));
    const NCUIntVector five{1, 2, 3, 4, 5};
    // Weights of 1 leave the elements as they are, so the division has no effect on the VIP
    // compared here.
    const NCDataVector<float> ones5(5, 1.0f), ones23(23, 1.0f);
    std::unique_ptr<NCDataVector<float>> vip(WaveletReconstructor::ReconstructVIP(*g.wcs, W, ssy, &five, &ones5));
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR((*vip)[k], ref[3][static_cast<size_t>(k - 1)], 1e-6) << k;

    // Over the rebuilt spectrum: one VIP per variable, their squares summing
    // to the variable count.
    const NCUIntVector ids = g.Ids();
    NCDataMatrix<float> Wc(2, 23);
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 23; ++k)
            Wc(a, k, static_cast<float>(std::sin(a * k * 0.7)));
    std::unique_ptr<NCDataVector<float>> spectral(WaveletReconstructor::ReconstructVIP(*g.wcs, Wc, ssy, &ids, &ones23));
    ASSERT_EQ(spectral->Size(), 404);
    // The mean of the squared VIP values is 1 by definition, so the sum equals the number of
    // variables: 404 after the rebuild, not the 23 that went in. Summed in double to keep rounding
    // well below the tolerance.
    double sum = 0.0;
    for (int k = 1; k <= 404; ++k)
        sum += static_cast<double>((*spectral)[k]) * (*spectral)[k];
    EXPECT_NEAR(sum, 404.0, 1e-3);
}

TEST(WaveletReconstructor, MatricesRowByRowOrColumnByColumnThroughEveryFilter)
{
    Gasoline g;
    const NCUIntVector ids = g.Ids();
    ColumnTerms terms;
    for (unsigned u : ids)
        terms.AppendTerm(ColumnTerm(NCUIntVector{u}, static_cast<const NCIntVector*>(nullptr), nullptr));
    NCDataMatrix<float> rows(2, 23);
    for (int a = 1; a <= 2; ++a)
        for (int k = 1; k <= 23; ++k)
            rows(a, k, static_cast<float>(std::cos(0.3 * a * k)));
    // The same filter twice: the second sees the rebuilt variables, none
    // of them compressed, and leaves the rows as the first made them.
    const std::vector<std::shared_ptr<const SpectralModel>> filters{g.wcs, nullptr, g.wcs};
    const NCDataMatrix<float> R = WaveletReconstructor::ReconstructMatrix(rows, WaveletReconstructor::ePlain, false,
                                                                          false, filters, &terms, nullptr, nullptr);
    ASSERT_EQ(R.SizeRows(), 2);
    ASSERT_EQ(R.SizeColumns(), 404);
    for (int a = 1; a <= 2; ++a) {
        // Each row is rebuilt once more on its own as the reference; the two must agree exactly.
        const NCDataVector<float> row = rows[a];
        std::unique_ptr<NCDataVector<float>> one(WaveletReconstructor::ReconstructVector(
            *g.wcs, WaveletReconstructor::ePlain, &row, &ids, nullptr, nullptr));
        for (int k = 1; k <= 404; ++k)
            ASSERT_EQ(R[a][k], (*one)[k]) << a << "," << k;
    }
    // By columns, the first row kept aside and put back.
    NCDataMatrix<float> columns(rows);
    columns.Transpose();
    NCDataVector<float> head(2);
    head(1, 42.0f);
    head(2, 43.0f);
    // Inserted after the transpose, so it is an extra row above the variables with one value per
    // column. Taken for a variable it would shift the ids by one.
    columns.InsertRow(1, head);
    const NCDataMatrix<float> C = WaveletReconstructor::ReconstructMatrix(columns, WaveletReconstructor::ePlain, true,
                                                                          true, filters, &terms, nullptr, nullptr);
    // The 404 rebuilt variables plus the row kept aside.
    ASSERT_EQ(C.SizeRows(), 405);
    ASSERT_EQ(C.SizeColumns(), 2);
    EXPECT_EQ(C[1][2], 43.0f);
    // Variable k sits in row k + 1 below the head row, and column 2 matches row 2 of the result by
    // rows. The step of 37 samples k = 1, 38 and so on up to 371.
    for (int k = 1; k <= 404; k += 37)
        EXPECT_EQ(C[k + 1][2], R[2][k]) << k;
}
} // namespace kr_test_WaveletReconstructorTest
