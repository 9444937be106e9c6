#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

#include "ContainerTestUtil.h"
#include "dvstream/UStream.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using ctest::CountsExact;
using ctest::FV;
using ctest::Mat;
using ctest::Values;
using FM = NCDataMatrix<float>;
using Rows = std::vector<std::vector<float>>;
using IV = std::vector<int>;

using ctest::ColCounts;

TEST(DataMatrixReshape, InsertRowsInPlaceAndGrowing)
{
    for (bool bReserve : {true, false}) {
        FM m = Mat<float>({{1, 2}, {3, 4}, {5, 6}});
        if (bReserve)
            m.ReserveRows(5);
        m.InsertRows(2, 2);
        EXPECT_EQ(Values(m), (Rows{{1, 2}, {-99, -99}, {-99, -99}, {3, 4}, {5, 6}})) << bReserve;
        EXPECT_EQ(ColCounts(m), (IV{2, 2}));
        EXPECT_EQ(m.GetNumMisVal(), 4);
        EXPECT_TRUE(CountsExact(m));
    }
    FM a = Mat<float>({{1}, {2}, {3}});
    a.InsertRows(10, 1);
    EXPECT_EQ(Values(a), (Rows{{1}, {2}, {3}, {-99}}));
    a.InsertRows(1, 0);
    EXPECT_EQ(a.SizeRows(), 4);
    EXPECT_THROW(a.InsertRows(0, 1), PreconditionViolation);
    EXPECT_THROW(a.InsertRows(1, -1), PreconditionViolation);
}

namespace
{
std::string StreamBytes(const UStreamBase& o)
{
    std::ostringstream os;
    os << o;
    return os.str();
}

// Every value of the matrix as bits, row after row, each row followed by
// its count (a row's values copied at once).
std::vector<std::uint32_t> BitsAndRowCounts(const FM& m)
{
    const auto nCols = static_cast<size_t>(m.SizeColumns());
    std::vector<std::uint32_t> out(static_cast<size_t>(m.SizeRows()) * (nCols + 1));
    for (int i = 1; i <= m.SizeRows(); ++i) {
        std::uint32_t* pRow = out.data() + static_cast<size_t>(i - 1) * (nCols + 1);
        std::memcpy(pRow, m[i].GetBuffer() + 1, nCols * sizeof(float));
        pRow[nCols] = static_cast<std::uint32_t>(m[i].GetNumMisVal());
    }
    return out;
}
} // namespace

// Many rows appended to in one step, on 1, 2 and 8 threads, whichever road
// the rows take (a row array shared with another matrix, rows shared one by
// one, private rows that must grow, private rows with room): the values,
// every count and the stream bytes are those of InsertColumns and SetColumn
// of each column; the sharers keep their values and bytes; the widened rows
// take later edits and growth as any rows.
TEST(DataMatrixReshape, AppendColumnsToManyRowsAsInsertAndSetOnAnyThreadCount)
{
    using NCMultiThreading::ThreadingControl;
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    const int iSavedProcessors = ThreadingControl::GetNumberOfProcessors();
    // Rows enough for the widened rows of the block roads (K + 4 values) to
    // be made on the threads, in chunks of 4096 rows and a short last one.
    const int N = 12300, K = 7;
    ASSERT_GE(static_cast<long long>(N) * (K + 4), 2 * NCCVParallel::kTeamElements);
    ASSERT_NE(N % 4096, 0);
    // Missing values, NaN, infinities and a negative zero, in the old
    // columns and the new.
    const auto value = [](int i, int j) {
        if ((i * 3 + j) % 11 == 0)
            return -99.0f;
        if (i % 997 == 0)
            return j % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        return i % 1009 == 0 ? -0.0f : static_cast<float>((i * 37 + j * 11) % 101) / 10.0f - 3.0f;
    };
    // Rows with room for three more columns: taken off again.
    const auto make = [&] {
        FM m(N, K + 3, 0.0f);
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= K + 3; ++j)
                m(i, j, value(i, j));
        m.RemoveColumns(K + 1, 3);
        return m;
    };
    const FM source = make();
    std::vector<std::vector<float>> added(4, std::vector<float>(N + 1, 0.0f));
    for (int k = 0; k < 4; ++k)
        for (int i = 1; i <= N; ++i)
            added[static_cast<size_t>(k)][static_cast<size_t>(i)] = value(i, K + 1 + k + i % 3);
    const auto reference = [&](FM m, int iNum) {
        for (int k = 0; k < iNum; ++k) {
            m.InsertColumns(m.SizeColumns() + 1, 1);
            m.SetColumn(m.SizeColumns(), added[static_cast<size_t>(k)].data());
        }
        return m;
    };
    const auto pointers = [&](int iNum) {
        std::vector<const float*> p;
        for (int k = 0; k < iNum; ++k)
            p.push_back(added[static_cast<size_t>(k)].data());
        return p;
    };
    // The source as it was, for the checks that its sharers leave it so.
    const std::string strSourceBytes = StreamBytes(source);
    const auto sourceBits = BitsAndRowCounts(source);
    enum Road
    {
        kSharedArray,
        kSharedRows,
        kMustGrow,
        kRoom
    };
    for (const int nThreads : {1, 2, 8}) {
        ThreadingControl::SetNumberOfProcessors(nThreads);
        ThreadingControl::SetThreadingIsOn(nThreads > 1);
        for (const Road road : {kSharedArray, kSharedRows, kMustGrow, kRoom}) {
            const int iNum = road == kRoom ? 3 : 4;
            FM m;
            if (road == kRoom) {
                m = make();
                for (int i = 1; i <= N; ++i)
                    ASSERT_GE(m[i].Capacity(), K + iNum);
            } else if (road == kMustGrow) {
                m = source;
                m.ForceUnlink();
            } else if (road == kSharedArray) {
                m = source;
            } else {
                m = FM(N, K);
                for (int i = 1; i <= N; ++i)
                    m.SetRow(i, source[i]);
                m.RecountMisVal();
            }
            const FM expected = reference(m, iNum);
            const auto expectedBits = BitsAndRowCounts(expected);
            const float* pFirstRow = m[1].GetBuffer();
            m.AppendColumns(pointers(iNum));
            // Rows with room keep their buffers; the others are new.
            EXPECT_EQ(road == kRoom, m[1].GetBuffer() == pFirstRow);
            const std::string where = std::to_string(nThreads) + " threads, road " + std::to_string(road);
            EXPECT_TRUE(BitsAndRowCounts(m) == expectedBits) << where;
            EXPECT_EQ(ColCounts(m), ColCounts(expected)) << where;
            EXPECT_EQ(m.GetNumMisVal(), expected.GetNumMisVal()) << where;
            EXPECT_TRUE(CountsExact(m)) << where;
            EXPECT_TRUE(StreamBytes(m) == StreamBytes(expected)) << where;
            EXPECT_TRUE(BitsAndRowCounts(source) == sourceBits) << where;
            EXPECT_TRUE(StreamBytes(source) == strSourceBytes) << where;
            EXPECT_TRUE(CountsExact(source)) << where;

            // Later edits, growth and a copy of the widened rows.
            FM later = m, laterExpected = expected;
            for (FM* p : {&later, &laterExpected}) {
                (*p)(3, 2, -99.0f);
                (*p)(N, K + 1, 5.5f);
                p->InsertColumns(2, 1);
                p->SetColumn(2, added[1].data());
                p->AppendColumns(pointers(2));
                p->RemoveRows(10, 5);
            }
            EXPECT_TRUE(BitsAndRowCounts(later) == BitsAndRowCounts(laterExpected)) << where;
            EXPECT_EQ(ColCounts(later), ColCounts(laterExpected)) << where;
            EXPECT_TRUE(CountsExact(later)) << where;
            EXPECT_TRUE(BitsAndRowCounts(m) == expectedBits) << where;
            m = FM();
            EXPECT_TRUE(BitsAndRowCounts(source) == sourceBits) << where;
        }
    }
    ThreadingControl::SetNumberOfProcessors(iSavedProcessors);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
}

TEST(DataMatrixReshape, InsertRowAndColumn)
{
    FM m;
    NCDataVector<float> v = FV({1, -99, 3});
    m.InsertRow(1, v);
    EXPECT_EQ(m.SizeColumns(), 3);
    v(1, 8);
    EXPECT_EQ(m[1][1], 1);
    EXPECT_THROW(m.InsertRow(1, FV({1, 2})), PreconditionViolation);
    EXPECT_TRUE(CountsExact(m));

    FM c;
    c.InsertColumn(1, FV({-99, 2, -99}));
    EXPECT_EQ(Values(c), (Rows{{-99}, {2}, {-99}}));
    EXPECT_EQ(ColCounts(c), (IV{2}));
    c.InsertColumn(1, FV({4, 5, 6}));
    EXPECT_EQ(Values(c), (Rows{{4, -99}, {5, 2}, {6, -99}}));
    EXPECT_THROW(c.InsertColumn(1, FV({1})), PreconditionViolation);
    c.InsertColumns(2, 2);
    EXPECT_EQ(ColCounts(c), (IV{0, 3, 3, 2}));
    EXPECT_TRUE(CountsExact(c));
}

// Columns appended in one step hold what InsertColumns and SetColumn of
// each give, with the same counts; a matrix and rows shared with the one
// that grows keep their values.
TEST(DataMatrixReshape, AppendColumnsAsInsertAndSetOfEachColumn)
{
    const FM original = Mat<float>({{1, -99}, {3, 4}, {-99, -99}});
    const std::vector<float> a{0, 7, -99, 9}, b{0, -99, -99, 2};
    FM expected = original;
    for (const auto* p : {&a, &b}) {
        expected.InsertColumns(expected.SizeColumns() + 1, 1);
        expected.SetColumn(expected.SizeColumns(), p->data());
    }
    FM m = original;
    m.AppendColumns({a.data(), b.data()});
    EXPECT_EQ(Values(m), Values(expected));
    EXPECT_EQ(Values(m), (Rows{{1, -99, 7, -99}, {3, 4, -99, -99}, {-99, -99, 9, 2}}));
    EXPECT_EQ(ColCounts(m), ColCounts(expected));
    EXPECT_EQ(m.GetNumMisVal(), expected.GetNumMisVal());
    EXPECT_TRUE(CountsExact(m));
    EXPECT_EQ(Values(original), (Rows{{1, -99}, {3, 4}, {-99, -99}}));
    EXPECT_TRUE(CountsExact(original));
    m.AppendColumns({});
    EXPECT_EQ(m.SizeColumns(), 4);

    // A shared row that grows takes a buffer of its own; the sharer keeps
    // its values and count.
    NCDataVector<float> v = FV({1, -99, 3});
    NCDataVector<float> shared = v;
    v.InsertValues(2, 2, 5);
    EXPECT_EQ(Values(v), (std::vector<float>{1, 5, 5, -99, 3}));
    EXPECT_EQ(Values(shared), (std::vector<float>{1, -99, 3}));
    EXPECT_EQ(1, v.ShareCount());
    EXPECT_EQ(1, shared.ShareCount());
    EXPECT_TRUE(CountsExact(v));
    EXPECT_TRUE(CountsExact(shared));
}

TEST(DataMatrixReshape, RemoveRowsAndColumns)
{
    FM m = Mat<float>({{1, -99}, {2, 0}, {3, -99}, {4, 0}});
    FM copy(m);
    m.RemoveRows(NCIntVector{3, 1});
    EXPECT_EQ(Values(m), (Rows{{2, 0}, {4, 0}}));
    EXPECT_EQ(ColCounts(m), (IV{0, 0}));
    EXPECT_EQ(Values(copy)[0], (std::vector<float>{1, -99}));
    EXPECT_THROW(copy.RemoveRows(NCIntVector{2, 2}), PreconditionViolation);
    try {
        FM(copy).RemoveRows(NCIntVector{2, 2});
    } catch (const PreconditionViolation& e) {
        EXPECT_EQ(e.Condition(), "iRemove == pToRemove->size() || (*pToRemove)[iRemove] != (*pToRemove)[iRemove+1]");
    }
    FM r(copy);
    const int cap = r.RowCapacity();
    r.RemoveRows(2, 2);
    EXPECT_EQ(Values(r), (Rows{{1, -99}, {4, 0}}));
    EXPECT_EQ(r.RowCapacity(), cap);
    EXPECT_THROW(r.RemoveRows(2, 2), PreconditionViolation);
    r.RemoveRows(5, 0);
    EXPECT_TRUE(CountsExact(r));

    FM c = Mat<float>({{1, -99, 3}, {-99, -99, 6}});
    c.RemoveColumns(NCIntVector{2, 2, 7});
    EXPECT_EQ(Values(c), (Rows{{1, 3}, {-99, 6}}));
    EXPECT_EQ(ColCounts(c), (IV{1, 0}));
    EXPECT_EQ(c.GetNumMisVal(), 1);
    c.RemoveColumns(1, 1);
    EXPECT_EQ(Values(c), (Rows{{3}, {6}}));
    EXPECT_THROW(c.RemoveColumns(1, 2), PreconditionViolation);
    EXPECT_TRUE(CountsExact(c));
}

// Numbers in the list outside the rows match no row: exactly the listed rows
// that exist go, with their missing values, and the others stay in order.
TEST(DataMatrixReshape, RemoveRowsIgnoresNumbersOutsideTheRows)
{
    struct Case
    {
        const char* what;
        NCIntVector list;
        Rows want;
    };
    const Case cases[] = {
        {"one number past the rows", NCIntVector{2, 9}, Rows{{1, -99}, {3, 0}, {-99, -99}}},
        {"a number below 1", NCIntVector{0, 2}, Rows{{1, -99}, {3, 0}, {-99, -99}}},
        {"negative and past the end only", NCIntVector{5, -5}, Rows{{1, -99}, {2, -99}, {3, 0}, {-99, -99}}},
        {"the last row and numbers beyond it", NCIntVector{7, 4, 6}, Rows{{1, -99}, {2, -99}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FM m = Mat<float>({{1, -99}, {2, -99}, {3, 0}, {-99, -99}});
        m.RemoveRows(c.list);
        EXPECT_EQ(Values(m), c.want);
        EXPECT_TRUE(CountsExact(m));
    }
}

// A long list's rows join their shares on a team and leave them on a team:
// every source row's share count must follow exactly (a join or a leave
// lost or taken twice shows there, and as a leak or a double free under the
// address sanitizer), whatever the thread count.
TEST(DataMatrixReshape, ReduceRowsAndClearOnSeveralThreadsKeepEveryShareCount)
{
    using NCMultiThreading::ThreadingControl;
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    const int iSavedProcessors = ThreadingControl::GetNumberOfProcessors();
    const int iSavedDynamic = omp_get_dynamic();
    omp_set_dynamic(0);
    const int N = 20000, K = 3;
    FM source(N, K, 0.0f);
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= K; ++j)
            source(i, j, (i % 7 == 0 && j == 2) ? -99.0f : static_cast<float>(i * 10 + j));
    // All rows but every fifth, backwards in the second half, with row 3
    // listed four times and the last row twice.
    std::vector<int> list;
    for (int i = 1; i <= N / 2; ++i)
        if (i % 5 != 0)
            list.push_back(i);
    for (int i = N; i > N / 2; --i)
        if (i % 5 != 0)
            list.push_back(i);
    list.insert(list.end(), {3, 3, 3, N - 1});
    std::vector<int> uses(static_cast<size_t>(N) + 1, 0);
    for (int p : list)
        ++uses[static_cast<size_t>(p)];
    const NCDataVector<float> keep = source[10]; // a third owner of one row
    auto ExpectCounts = [&](bool bHeld, const char* szWhen, int nThreads) {
        int iWrong = 0;
        for (int i = 1; i <= N; ++i)
            iWrong += source[i].ShareCount() != 1 + (i == 10 ? 1 : 0) + (bHeld ? uses[static_cast<size_t>(i)] : 0);
        EXPECT_EQ(iWrong, 0) << szWhen << ", " << nThreads << " threads";
    };

    for (int nThreads : {1, 3, 8}) {
        ThreadingControl::SetNumberOfProcessors(nThreads);
        ThreadingControl::SetThreadingIsOn(nThreads > 1);
        FM reduced(source);
        reduced.ReduceRowsAt(list.data(), static_cast<int>(list.size()));
        ASSERT_EQ(reduced.SizeRows(), static_cast<int>(list.size()));
        int iMisVal = 0, iWrongRows = 0;
        for (size_t s = 0; s < list.size(); ++s) {
            const int p = list[s];
            iWrongRows += Values(reduced[static_cast<int>(s) + 1]) != Values(source[p]);
            iMisVal += p % 7 == 0 ? 1 : 0;
        }
        EXPECT_EQ(iWrongRows, 0) << nThreads;
        EXPECT_EQ(reduced.GetNumMisVal(), iMisVal) << nThreads;
        EXPECT_EQ(ColCounts(reduced), (IV{0, iMisVal, 0})) << nThreads;
        EXPECT_TRUE(CountsExact(reduced));
        ExpectCounts(true, "reduced", nThreads);

        // A matrix that shares the reduced row array keeps it whole.
        FM copy(reduced);
        reduced.ClearOnTeam();
        EXPECT_EQ(reduced.SizeRows(), 0);
        EXPECT_EQ(copy.SizeRows(), static_cast<int>(list.size()));
        ExpectCounts(true, "cleared beside a copy", nThreads);
        // A write to a kept row reaches neither the source nor the others.
        copy(1, 1, 5.0f);
        EXPECT_EQ(source[1][1], 11.0f);
        copy.ClearOnTeam();
        ExpectCounts(false, "cleared", nThreads);
        EXPECT_EQ(Values(keep), Values(source[10]));

        // In place, on the only owner of private rows: rows listed once are
        // private again, the repeated ones shared among themselves only.
        FM own(source);
        own.ForceUnlink();
        own.ReduceRowsAt(list.data(), static_cast<int>(list.size()));
        const int last = static_cast<int>(list.size());
        EXPECT_EQ(own[1].ShareCount(), 1);
        EXPECT_EQ(own[last].ShareCount(), 2);
        EXPECT_EQ(own[last - 1].ShareCount(), 4);
        EXPECT_EQ(Values(own[last - 1]), Values(source[3]));
        EXPECT_TRUE(CountsExact(own));
        own.ClearOnTeam();
        EXPECT_EQ(own.SizeRows(), 0);
        ExpectCounts(false, "a private matrix cleared", nThreads);

        // Refilled in place from one source with lists of other lengths, and
        // once while a copy shares the array (which keeps the rows it had).
        std::vector<int> shorter(list.begin() + 100, list.end() - 2);
        FM refill;
        refill.ReserveRows(static_cast<int>(list.size()));
        const std::vector<int>* pHeld = nullptr;
        FM held;
        int iStep = 0;
        for (const std::vector<int>* pList : {&list, &shorter, &list, &shorter, &list}) {
            // In place: the first fill, shrinking, growing; then shared.
            if (++iStep == 4) {
                held = refill;
                pHeld = &list;
            }
            refill.ShareRowsOf(source, pList->data(), static_cast<int>(pList->size()));
            ASSERT_EQ(refill.SizeRows(), static_cast<int>(pList->size()));
            int iWrong = 0, iMis = 0;
            for (size_t s = 0; s < pList->size(); ++s) {
                iWrong += Values(refill[static_cast<int>(s) + 1]) != Values(source[(*pList)[s]]);
                iMis += (*pList)[s] % 7 == 0 ? 1 : 0;
            }
            EXPECT_EQ(iWrong, 0) << nThreads << " threads, " << pList->size() << " rows";
            EXPECT_EQ(refill.GetNumMisVal(), iMis);
            EXPECT_TRUE(CountsExact(refill));
            std::vector<int> expected(static_cast<size_t>(N) + 1, 1);
            expected[10] += 1;
            for (const std::vector<int>* p : {pList, pHeld})
                if (p)
                    for (int i : *p)
                        ++expected[static_cast<size_t>(i)];
            int iWrongCounts = 0;
            for (int i = 1; i <= N; ++i)
                iWrongCounts += source[i].ShareCount() != expected[static_cast<size_t>(i)];
            EXPECT_EQ(iWrongCounts, 0) << nThreads << " threads, " << pList->size() << " rows";
            if (pHeld && pList == &list) {
                EXPECT_EQ(held.SizeRows(), static_cast<int>(list.size()));
                held.Clear();
                pHeld = nullptr;
            }
        }
        refill.ClearOnTeam();
        ExpectCounts(false, "refilled and cleared", nThreads);
    }
    ThreadingControl::SetNumberOfProcessors(iSavedProcessors);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    omp_set_dynamic(iSavedDynamic);
}

TEST(DataMatrixReshape, ReduceRowsAndColumns)
{
    FM m = Mat<float>({{1, 2, 3}, {4, -99, 6}});
    FM r(m);
    const std::vector<int> twice{2, 2};
    r.ReduceRows(twice.begin(), twice.end());
    EXPECT_EQ(Values(r), (Rows{{4, -99, 6}, {4, -99, 6}}));
    EXPECT_EQ(ColCounts(r), (IV{0, 2, 0}));
    r(1, 1, 9);
    EXPECT_EQ(r[2][1], 4);
    EXPECT_EQ(r.RowCapacity(), 2);
    const int rows[] = {1};
    r.ReduceRows(rows, rows + 1);
    EXPECT_EQ(Values(r), (Rows{{9, -99, 6}}));

    // A position outside the rows, first or after good ones, leaves the
    // matrix (shared or private) and its missing counts as they were.
    for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{2, 1, 3}, std::vector<int>{1, -1}}) {
        FM own = Mat<float>({{1, -99, 3}, {-99, 5, 6}});
        FM shared(own);
        for (FM* pm : {&own, &shared}) {
            EXPECT_THROW(pm->ReduceRows(bad.begin(), bad.end()), PreconditionViolation);
            EXPECT_EQ(Values(*pm), (Rows{{1, -99, 3}, {-99, 5, 6}}));
            EXPECT_EQ(ColCounts(*pm), (IV{1, 1, 0}));
            EXPECT_EQ(pm->GetNumMisVal(), 2);
            EXPECT_TRUE(CountsExact(*pm));
        }
    }

    FM full = Mat<float>({{1, 2, 3}, {4, 5, 6}});
    FM a(full), b(full);
    a.ReduceColumns(NCIntVector{3, 1});
    b.SafeReduceColumns(NCIntVector{3, 1});
    EXPECT_EQ(Values(a), (Rows{{3, 1}, {6, 4}}));
    EXPECT_EQ(Values(b), Values(a));
    EXPECT_EQ(ColCounts(a), (IV{0, 0}));
    FM s(full);
    s.SafeReduceColumns(NCIntVector{1, 5});
    EXPECT_EQ(Values(s), (Rows{{1, -99}, {4, -99}}));
    EXPECT_EQ(ColCounts(s), (IV{0, 2}));
    EXPECT_EQ(s.GetNumMisVal(), 2);
    FM mm(m);
    mm.ReduceColumns(NCIntVector{2, 2});
    EXPECT_EQ(ColCounts(mm), (IV{1, 1}));
    EXPECT_EQ(Values(full), (Rows{{1, 2, 3}, {4, 5, 6}}));
}

TEST(DataMatrixReshape, Concatenation)
{
    FM a = Mat<float>({{1, 2, 3}, {4, 5, 6}});
    a.ConcatRows(Mat<float>({{-99, 8, 9}}));
    EXPECT_EQ(a.SizeRows(), 3);
    EXPECT_EQ(a.RowCapacity(), 3);
    EXPECT_EQ(ColCounts(a), (IV{1, 0, 0}));
    const FM before(a);
    try {
        a.ConcatRows(Mat<float>({{1, 2, 3, 4}}));
        FAIL();
    } catch (const NCInternalError&) {
    }
    EXPECT_EQ(Values(a), Values(before));
    FM e;
    e.ConcatRows(a);
    EXPECT_EQ(e.ShareCount(), 3);
    EXPECT_EQ(Values(e), Values(a));

    FM c = Mat<float>({{1}, {-99}});
    c.ConcatColumns(Mat<float>({{2, -99}, {3, -99}}));
    EXPECT_EQ(Values(c), (Rows{{1, 2, -99}, {-99, 3, -99}}));
    EXPECT_EQ(ColCounts(c), (IV{1, 0, 2}));
    EXPECT_EQ(c.GetNumMisVal(), 3);
    FM z;
    z.ConcatColumns(Mat<float>({{1}, {2}}));
    EXPECT_EQ(z.SizeRows(), 2);
    EXPECT_THROW(z.ConcatColumns(Mat<float>({{1}})), PreconditionViolation);
    EXPECT_TRUE(CountsExact(z));
}

TEST(DataMatrixReshape, Transpose)
{
    const FM m = Mat<float>({{1, 2, -99}, {4, 5, 6}});
    FM t(m);
    t.Transpose();
    EXPECT_EQ(Values(t), (Rows{{1, 4}, {2, 5}, {-99, 6}}));
    EXPECT_EQ(t[3].GetNumMisVal(), 1);
    EXPECT_EQ(ColCounts(t), (IV{1, 0}));
    EXPECT_TRUE(CountsExact(t));
    t.Transpose();
    EXPECT_EQ(Values(t), Values(m));
    EXPECT_EQ(ColCounts(t), (IV{0, 0, 1}));
    EXPECT_EQ(Values(m), (Rows{{1, 2, -99}, {4, 5, 6}}));

    FM w(0, 4, -99);
    w.Transpose();
    EXPECT_EQ(w.SizeRows(), 4);
    EXPECT_EQ(w.SizeColumns(), 0);
    EXPECT_TRUE(CountsExact(w));
    FM h(3, 0, -99);
    h.Transpose();
    EXPECT_EQ(h.SizeRows(), 0);
    EXPECT_EQ(h.SizeColumns(), 3);
    EXPECT_TRUE(CountsExact(h));

    NCDataMatrix<double> d(2, 1, -99.0);
    d.Transpose();
    EXPECT_EQ(d.SizeRows(), 1);
    EXPECT_EQ(d.GetNumMisVal(), 2);
}

TEST(DataMatrixReshape, ResizeAndSubMatrix)
{
    FM m = Mat<float>({{1, 2}, {3, 4}, {5, -99}, {7, 8}});
    const FM all = m.GetRowSubMatrix(1, 4);
    EXPECT_EQ(all.ShareCount(), 2);
    const FM sub = m.GetRowSubMatrix(2, 3);
    EXPECT_EQ(Values(sub), (Rows{{3, 4}, {5, -99}}));
    EXPECT_EQ(ColCounts(sub), (IV{0, 1}));
    EXPECT_EQ(sub[1].GetBuffer(), m[2].GetBuffer());
    EXPECT_TRUE(CountsExact(sub));
    // Bounds outside the rows are refused; an empty range gives no rows.
    for (const auto& bounds : {std::pair{0, 2}, {2, 5}, {0, 5}, {-1, 0}}) {
        const int first = bounds.first, last = bounds.second;
        SCOPED_TRACE(testing::Message() << first << " to " << last);
        EXPECT_EQ(ctest::FailedCheck([&] { (void)m.GetRowSubMatrix(first, last); }),
                  "iFirstRow >= 1 && iLastRow <= miNumRows @ DataMatrix");
    }
    const FM none = m.GetRowSubMatrix(3, 2);
    EXPECT_EQ(none.SizeRows(), 0);
    EXPECT_EQ(none.SizeColumns(), 2);
    EXPECT_TRUE(CountsExact(none));
    EXPECT_EQ(Values(m.GetRowSubMatrix(4, 4)), (Rows{{7, 8}}));

    m.Resize(2, 3);
    EXPECT_EQ(Values(m), (Rows{{1, 2, -99}, {3, 4, -99}}));
    m.Resize(3, 1);
    EXPECT_EQ(Values(m), (Rows{{1}, {3}, {-99}}));
    EXPECT_TRUE(CountsExact(m));
}

// The rows of a matrix made in one block give their storage back to the
// block when they join other rows' shares in place, when a reduction joins
// them into a new array, and when the array goes (the sanitizer builds fail
// on a block buffer or record freed as if allocated alone).
TEST(DataMatrixReshape, OneBlockRowsJoinAndLeaveSharesInPlace)
{
    const FM source = Mat<float>({{1, 2, 3}, {4, -99, 6}, {7, 8, 9}, {10, 11, 12}});
    const std::vector<int> pick{4, 2};
    FM refill(3, 3, 0.5f, FM::OneBlock{});
    refill.ShareRowsOf(source, pick.data(), static_cast<int>(pick.size()));
    EXPECT_EQ(Values(refill), (Rows{{10, 11, 12}, {4, -99, 6}}));
    EXPECT_EQ(refill.GetNumMisVal(), 1);
    EXPECT_TRUE(CountsExact(refill));
    EXPECT_EQ(source[4].ShareCount(), 2);

    FM reduced(4, 2, -99.0f, FM::OneBlock{});
    reduced(1, 1, 1.0f);
    reduced(3, 2, 3.0f);
    const NCDataVector<float> kept = reduced[3];
    const std::vector<int> order{3, 1, 3};
    reduced.ReduceRows(order.begin(), order.end());
    EXPECT_EQ(Values(reduced), (Rows{{-99, 3}, {1, -99}, {-99, 3}}));
    EXPECT_TRUE(CountsExact(reduced));
    reduced.ClearOnTeam();
    EXPECT_EQ(reduced.SizeRows(), 0);
    EXPECT_EQ(Values(kept), (std::vector<float>{-99, 3}));
}

// A one-block matrix whose rows are set on the team: the one-block matrix of
// one thread in values, counts and capacities, below and above the rows
// that take a team, on 1, 2, 3 and 8 threads. Cleared on the team, its rows
// that nothing else shares give their storage back there; a kept row, a
// row that grew out of the block and a copy of the whole matrix stay valid
// and writable (a matrix of the same size made next takes the storage given
// back: a block freed while a kept row lies in it is overwritten).
TEST(DataMatrixReshape, OneBlockSetOnTheTeamIsTheOneBlockAndOutlivesItsClearing)
{
    using NCMultiThreading::ThreadingControl;
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    const int iSavedProcessors = ThreadingControl::GetNumberOfProcessors();
    for (int nThreads : {1, 2, 3, 8}) {
        ThreadingControl::SetNumberOfProcessors(nThreads);
        ThreadingControl::SetThreadingIsOn(nThreads > 1);
        for (const auto& [rows, cols] : {std::pair{0, 0}, std::pair{3, 0}, std::pair{1, 1}, std::pair{8191, 3},
                                         std::pair{10000, 0}, std::pair{40000, 3}})
            for (const float value : {0.0f, -99.0f, 2.5f}) {
                FM team(rows, cols, value, FM::OneBlockOnTeam{});
                const FM one(rows, cols, value, FM::OneBlock{});
                ASSERT_EQ(team.SizeRows(), rows);
                ASSERT_EQ(team.SizeColumns(), cols);
                EXPECT_EQ(team.RowCapacity(), one.RowCapacity());
                EXPECT_EQ(Values(team), Values(one)) << rows << "x" << cols << " " << value << ", " << nThreads;
                EXPECT_TRUE(CountsExact(team));
                EXPECT_EQ(ColCounts(team), ColCounts(one));
                int iWrong = 0;
                for (int i = 1; i <= rows; ++i)
                    iWrong += team[i].Capacity() != one[i].Capacity() || team[i].ShareCount() != 1;
                EXPECT_EQ(iWrong, 0) << rows << "x" << cols << ", " << nThreads << " threads";
                if (rows < 3 || cols == 0)
                    continue;
                team(2, 1, 7.0f);
                const NCDataVector<float> kept = team[2];
                // a row that shares a vector of its own storage
                NCDataVector<float> outside(cols, 1.0f);
                outside(1, 5.0f);
                team.SetRow(rows, outside);
                outside.Clear();
                const NCDataVector<float> other = team[rows];
                std::unique_ptr<FM> pCopy = value == 0.0f ? std::make_unique<FM>(team) : nullptr;
                team.ClearOnTeam();
                EXPECT_EQ(team.SizeRows(), 0);
                EXPECT_EQ(team.GetNumMisVal(), 0);
                const FM next(rows, cols, 3.5f, FM::OneBlockOnTeam{});
                std::vector<float> want(static_cast<size_t>(cols), value);
                want[0] = 7.0f;
                EXPECT_EQ(Values(kept), want) << rows << "x" << cols << " " << value << ", " << nThreads;
                std::vector<float> wantOther(static_cast<size_t>(cols), 1.0f);
                wantOther[0] = 5.0f;
                EXPECT_EQ(Values(other), wantOther);
                if (pCopy) {
                    EXPECT_EQ((*pCopy)[rows / 2][1], value);
                    EXPECT_EQ(Values(*pCopy)[1], want);
                    EXPECT_EQ(Values(*pCopy)[static_cast<size_t>(rows) - 1], wantOther);
                    EXPECT_TRUE(CountsExact(*pCopy));
                    (*pCopy)(rows / 2, 1, -99.0f);
                    EXPECT_TRUE(CountsExact(*pCopy));
                }
            }
    }
    ThreadingControl::SetNumberOfProcessors(iSavedProcessors);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
}
