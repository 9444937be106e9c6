/*
 * Checks how a selection of variables is sized, copied, cut down and turned into axis values, and
 * how rows of one table are paired with rows of another by identifier. The shuffler tests wrap
 * matrices in data sources, match two sources and then copy cells along the matches. Positions in
 * the library types count from 1, and -99 stands for a missing value or an unmatched row. The
 * matching is also compared with a plain reference search on random lists.
 */
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "SpectralTestProject.h"
#include "nc/spectral/DataShuffler.h"
#include "nc/spectral/PreprocessDataSelection.h"

namespace
{
std::vector<int> Std(const NCIntVector& v)
{
    return std::vector<int>(v.begin(), v.end());
}

// Runs from 1 to Size() inclusive because the vector counts from 1; an empty axis gives an empty
// result.
std::vector<float> Values(const NCDataVector<float>& v)
{
    std::vector<float> out;
    for (int i = 1; i <= v.Size(); ++i)
        out.push_back(v[i]);
    return out;
}
} // namespace

TEST(PreprocessDataSelection, AllocateAndRemove)
{
    PreprocessDataSelection s;
    EXPECT_EQ(s.mX.Size(), 0);
    s.Allocate(3, 1, 10);
    EXPECT_EQ(Std(s.mX), (std::vector<int>{-99, -99, -99}));
    EXPECT_EQ(s.mY.Size(), 1);
    EXPECT_EQ(s.mObs.Size(), 10);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(s.mXScale.GetType(i), NCScale::Center);
    EXPECT_EQ(s.mYScale.GetType(1), NCScale::UnitVariance);
    EXPECT_EQ(s.mXTransform.Size(), 3);
    EXPECT_EQ(s.mYTransform.Size(), 1);

    s.Allocate(4, 0, 0);
    s.mX = NCIntVector{5, 6, 7, 8};
    s.mXScale.SetType(4, NCScale::Pareto);
    // Copied before any removal, so a list shared by the two objects would show up as a changed
    // copy.mX.
    PreprocessDataSelection copy(s);
    s.RemoveVariables({});
    EXPECT_EQ(Std(s.mX), (std::vector<int>{5, 6, 7, 8}));
    // The arguments are positions in the list, not variable numbers: removing 2 and 3 from 5, 6,
    // 7, 8 leaves 5 and 8. The scales and transforms must shrink in step, so the Pareto scale set
    // at position 4 is then found at position 2.
    s.RemoveVariables({2, 3});
    EXPECT_EQ(Std(s.mX), (std::vector<int>{5, 8}));
    EXPECT_EQ(s.mXScale.GetType(2), NCScale::Pareto);
    EXPECT_EQ(s.mXTransform.Size(), 2);
    // The copy keeps its own lists.
    EXPECT_EQ(Std(copy.mX), (std::vector<int>{5, 6, 7, 8}));
    // Two variables are left, so position 3 is past the end.
    EXPECT_ANY_THROW(s.RemoveVariables({3}));
}

TEST(PreprocessDataSelection, XAxisOfTheSelectedVariables)
{
    auto project = SpectralTestProject::Make();
    const auto ids = project->AddVariables({"a", "b", "c", "d"}, {"400", "402", "text", "406"});
    auto info = project->AddDataset(1, "Spectra", ids);
    info->mVarAliases = {1, 2};
    PreprocessDataSelection s;
    s.Allocate(3, 0, 0);
    s.mX = NCIntVector{1, 2, 3};
    // The third selected variable reads "text", which is no number, so the numeric axis leaves it
    // out and is shorter than the selection.
    EXPECT_EQ(Values(s.GetXAxisVector(*info, 2, nullptr, false)), (std::vector<float>{400, 402}));
    auto labels = std::make_shared<std::vector<std::string>>();
    // Here the axis is the positions 1 to 3 and the texts go to labels, so an entry that is not a
    // number keeps its place.
    EXPECT_EQ(Values(s.GetXAxisVector(*info, 2, labels, true)), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(*labels, (std::vector<std::string>{"400", "402", "text"}));
    PreprocessDataSelection all;
    // An empty mX stands for the whole dataset: four variables give three values, the text being
    // dropped again.
    EXPECT_EQ(Values(all.GetXAxisVector(*info, 2, nullptr, false)), (std::vector<float>{400, 402, 406}));
    // The dataset has four variables, so 9 matches none of them; that throws, while a text entry
    // is merely skipped.
    s.mX = NCIntVector{1, 9};
    EXPECT_ANY_THROW(s.GetXAxisVector(*info, 2, nullptr, false));
}

TEST(DataShuffler, CircularMatchingByIdentifier)
{
    NCDataMatrix<float> m1(3, 1, 0.0f), m2(3, 1, 0.0f);
    const NCIntVector ids1{3, 1, 2}, ids2{1, 2, 3};
    NCMatrixDataSource s1(&m1, &ids1, nullptr), s2(&m2, &ids2, nullptr);
    DataShuffler shuffler(&s1, &s2);
    EXPECT_TRUE(shuffler.DS1HasAllObs());
    // Row 1 of the first source has identifier 3, which the second source holds in row 3;
    // identifier 1 is in its row 1 and identifier 2 in its row 2.
    EXPECT_EQ(shuffler.TranslateObsIndex1To2(1), 3);
    EXPECT_EQ(shuffler.TranslateObsIndex1To2(2), 1);
    EXPECT_EQ(shuffler.TranslateObsIndex1To2(3), 2);

    // Repeated identifiers are taken in turn; shuffled repeats too.
    struct Case
    {
        std::vector<int> a, b, expected;
        bool all;
    };
    // For {2, 1, 2, 1} against {1, 2, 1, 2}, 2 is found at row 2, 1 is sought from row 3 and found
    // there, 2 is at row 4, and the last 1 wraps round to row 1. In the second case the third 7
    // wraps back to row 2, so a row may be matched twice. An empty first list counts as fully
    // matched.
    for (const Case& c :
         {Case{{7, 7}, {1, 7, 2, 7}, {2, 4}, true}, Case{{7, 7, 7}, {1, 7, 2, 7}, {2, 4, 2}, true},
          Case{{2, 1, 2, 1}, {1, 2, 1, 2}, {2, 3, 4, 1}, true}, Case{{1, 5}, {1, 2, 3}, {1, -99}, false},
          Case{{4}, {}, {-99}, false}, Case{{}, {1}, {}, true}}) {
        NCIntVector a(static_cast<int>(c.a.size())), b(static_cast<int>(c.b.size()));
        for (size_t i = 0; i < c.a.size(); ++i)
            a(static_cast<int>(i) + 1) = c.a[i];
        for (size_t i = 0; i < c.b.size(); ++i)
            b(static_cast<int>(i) + 1) = c.b[i];
        NCDataMatrix<float> ma(a.Size(), 1, 0.0f), mb(b.Size(), 1, 0.0f);
        NCMatrixDataSource sa(&ma, &a, nullptr), sb(&mb, &b, nullptr);
        std::unique_ptr<NCIntVector> match;
        EXPECT_EQ(DataShuffler::BuildObsVector(sa, sb, match), c.all);
        EXPECT_EQ(Std(*match), c.expected);
    }
}

// The matches equal those of the plain walk round the other table (start
// after the previous match, wrap once) on shuffled lists with repeated and
// missing identifiers.
TEST(DataShuffler, IndexedSearchEqualsTheCircularWalk)
{
    // start is the row where the next search begins. With nB = 4 and start = 4, step 0 looks at
    // row 4 and step 1 at (4 - 1 + 1) % 4 + 1 = 1. A miss leaves start alone. An empty b skips
    // both the loop and the update, so no remainder by zero is taken.
    const auto walk = [](const std::vector<int>& a, const std::vector<int>& b) {
        std::vector<int> out;
        const int nB = static_cast<int>(b.size());
        int start = 1;
        for (const int id : a) {
            int found = -99;
            for (int step = 0; step < nB && found == -99; ++step) {
                const int v = (start - 1 + step) % nB + 1;
                if (b[static_cast<size_t>(v - 1)] == id)
                    found = v;
            }
            out.push_back(found);
            if (found != -99)
                start = found % nB + 1;
        }
        return out;
    };
    std::mt19937 rng(62);
    for (int round = 0; round < 200; ++round) {
        // With identifiers from 1 to 12, a list longer than 12 must hold repeats, while short
        // lists lack many identifiers; size 0 covers empty tables.
        std::uniform_int_distribution<int> size(0, 30), id(1, 12);
        std::vector<int> a(static_cast<size_t>(size(rng))), b(static_cast<size_t>(size(rng)));
        for (int& v : a)
            v = id(rng);
        for (int& v : b)
            v = id(rng);
        NCIntVector va(static_cast<int>(a.size())), vb(static_cast<int>(b.size()));
        for (size_t i = 0; i < a.size(); ++i)
            va(static_cast<int>(i) + 1) = a[i];
        for (size_t i = 0; i < b.size(); ++i)
            vb(static_cast<int>(i) + 1) = b[i];
        NCDataMatrix<float> ma(va.Size(), 1, 0.0f), mb(vb.Size(), 1, 0.0f);
        NCMatrixDataSource sa(&ma, &va, nullptr), sb(&mb, &vb, nullptr);
        std::unique_ptr<NCIntVector> match;
        const std::vector<int> expected = walk(a, b);
        EXPECT_EQ(DataShuffler::BuildObsVector(sa, sb, match),
                  std::find(expected.begin(), expected.end(), -99) == expected.end());
        EXPECT_EQ(Std(*match), expected) << round;
    }
}

TEST(DataShuffler, FillWritesOrKeepsUnmatchedRows)
{
    NCDataMatrix<float> target(2, 2, 5.0f);
    NCDataMatrix<float> origin(3, 2, 0.0f);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            origin(r, c, static_cast<float>(10 * r + c));
    const NCIntVector rows1{1, 5}, rows2{1, 2, 3};
    for (const bool bWrite : {true, false}) {
        // Fill1 writes through the source into the matrix, so each round works on a fresh copy of
        // target.
        NCDataMatrix<float> t(target);
        NCMatrixDataSource s1(&t, &rows1, nullptr), s2(&origin, &rows2, nullptr);
        DataShuffler shuffler(&s1, &s2);
        EXPECT_FALSE(shuffler.Fill1(bWrite));
        EXPECT_EQ(t[1][1], 11.0f);
        EXPECT_EQ(t[1][2], 12.0f);
        // The row with identifier 5 has no partner. With bWrite its two cells become -99 and count
        // as missing; without it they keep 5.0.
        EXPECT_EQ(t[2][1], bWrite ? -99.0f : 5.0f);
        EXPECT_EQ(t.GetNumMisVal(), bWrite ? 2 : 0);
    }
    // Without identifiers positions match; the identifier vectors decide the sizes.
    NCDataMatrix<float> a(2, 2, 0.0f), b(2, 2, 1.5f);
    NCMatrixDataSource sa(&a, nullptr, nullptr), sb(&b, nullptr, nullptr);
    DataShuffler plain(&sa, &sb);
    EXPECT_TRUE(plain.Fill1(true));
    EXPECT_EQ(a[2][2], 1.5f);
    // One identifier over a matrix of two rows limits the source to one observation, while the
    // null variable identifiers leave both columns.
    const NCIntVector one{4};
    NCMatrixDataSource shortIDs(&a, &one, nullptr);
    EXPECT_EQ(shortIDs.GetNumObs(), 1);
    EXPECT_EQ(shortIDs.GetNumVar(), 2);
}

TEST(DataShuffler, DatasetSourceIsIdentifiedByPosition)
{
    auto project = SpectralTestProject::Make();
    const auto ids = project->AddNumberedVariables(2);
    const auto rows = project->AddNumberedObservations(3);
    NCDataMatrix<float> values(3, 2, 2.5f);
    // A container of the dataset kind over the same values.
    struct Container : NCDataContainer
    {
        Container(DatasetProjectServices& p, const NCDataMatrix<float>& v, const ObservationInfoVector& r,
                  const NCIntegralVector<unsigned int, 0u>& i)
            : NCDataContainer(p), mv(v), mr(r), mi(i)
        {}
        int GetNumber() const override { return 1; }
        int GetDataType() const override { return eSpectral; }
        std::string GetName() const override { return "d"; }
        const ObservationInfoVector& GetObservationInfoVector() const override { return mr; }
        NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mi; }
        const std::vector<int>& GetUsedObsAliases() const override { return ma; }
        const std::vector<int>& GetUsedVarAliases() const override { return ma; }
        const std::string& GetVariableID(int, int) const override { return mn; }
        std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }
        NCDataMatrix<float> DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const override { return mv; }
        std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const override { return nullptr; }
        NCDataMatrix<float> mv;
        ObservationInfoVector mr;
        NCIntegralVector<unsigned int, 0u> mi;
        // Both alias getters return a reference to this vector, so it has to be a member and not a
        // local of the getter.
        std::vector<int> ma{1};
        std::string mn;
    };
    DataSetDataSource source(std::make_shared<Container>(*project, values, rows, ids));
    EXPECT_EQ(source.GetNumObs(), 3);
    EXPECT_EQ(source.GetNumVar(), 2);
    EXPECT_EQ(source.GetObsID(3), 3);
    EXPECT_EQ(source.GetVarID(2), 2);
    EXPECT_EQ(source.Get(2, 2), 2.5f);
    EXPECT_ANY_THROW(source.Set(1, 1, 0.0f));
    // Gathering the cells of rows 3 and 1, column 2 into a matrix.
    NCDataMatrix<float> gathered(2, 1, 0.0f);
    // Row 1 of the target asks for dataset row 3, row 2 for dataset row 1, and its one column for
    // column 2. The target must be the first source, because Fill1 writes into the first and a
    // dataset source throws on Set.
    const NCIntVector wantRows{3, 1}, wantCols{2};
    NCMatrixDataSource target(&gathered, &wantRows, &wantCols);
    DataShuffler shuffler(&target, &source);
    EXPECT_TRUE(shuffler.Fill1(true));
    EXPECT_EQ(gathered[1][1], 2.5f);
}
