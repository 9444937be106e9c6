// Result tables for the caller: transposed once, stable views, caller-owned
// copies, alias names and codes, clearing and slot reuse.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CapiTestUtil.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRVectorDataClass.h"
#include "nc/results/ProjectData.h"
#include "nc/util/NCError.h"
#include "submodules/nc-lib/nc/project/TableTestProject.h"

using namespace capi_test;

namespace
{
// Gives each test a fresh project whose variables supply the names, and builds small result tables
// from it with values that tell their own position.
class VectorDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p = TableTestProject::Make();
        // Variables 101 to 105 get two names each: "v1" to "v5" under alias 1 and "w1" to "w5"
        // under alias 2.
        for (unsigned int u = 1; u <= 5; ++u)
            p->AddVariable(100 + u, {'v' + std::to_string(u), 'w' + std::to_string(u)});
    }

    // 3 result vectors over 5 variables named under aliases 1 and 2; value
    // (r, c) = 10 r + c.
    KR_VectorData Make(KR_VectorData* pSlot, std::vector<int> aliases = {1, 2})
    {
        // These ids must match the ones added in SetUp, since the column names are looked up in
        // the project by id. The vector is indexed from 1.
        NCIntegralVector<unsigned int, 0u> ids(5);
        for (int i = 1; i <= 5; ++i)
            ids(i) = 100u + static_cast<unsigned int>(i);
        ColumnIDs columns(ColumnIDs::VarDS, ids, *p, aliases);
        RowIDs rows(NCStringVector(std::vector<std::string>{"t1", "t2", "t3"}), *p, nullptr, nullptr, nullptr);
        NCFloatMatrix values(3, 5);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 5; ++c)
                values(r, c, static_cast<float>(10 * r + c));
        // The table takes over the data. Its handle is both returned and stored in the slot, where
        // it replaces and deletes a table the slot already held.
        return KRVectorDataClass::CreateVectorData(std::make_unique<ProjectData>(rows, columns, values), pSlot);
    }

    // Reads a string vector through the C calls without taking it over, so the caller still clears
    // h. If the count cannot be had, n stays 0 and the result is empty. Texts over 63 bytes would
    // be cut, far more than the names here need.
    static std::vector<std::string> Strings(KR_StringVector h)
    {
        int n = 0;
        KR_GetNumStringsInVector(h, &n);
        std::vector<std::string> out;
        for (int k = 1; k <= n; ++k) {
            char sz[64];
            KR_GetStringFromVector(h, k, sz, sizeof sz);
            out.push_back(sz);
        }
        return out;
    }

    // Rows and columns as the caller sees them. A failed call leaves -1, which no expected shape
    // can match.
    static std::pair<int, int> Shape(KR_FloatMatrix m)
    {
        int r = -1, c = -1;
        KR_GetNumRowsInFloatMatrix(m, &r);
        KR_GetNumColumnsInFloatMatrix(m, &c);
        return {r, c};
    }

    std::shared_ptr<TableTestProject> p;
};
} // namespace

TEST_F(VectorDataTest, ItemsAreRowsTransposedOnceWithStableViews)
{
    KR_VectorData t = nullptr;
    Make(&t);
    KR_FloatMatrix before = nullptr;
    // This copy is taken before a view has been asked for, and another one after. Both must be 5 x
    // 3, so a table turned twice, or not at all, would show.
    ASSERT_EQ(KR_GetDataMatrixCopy(t, &before), KR_OK);
    EXPECT_EQ(Shape(before), std::make_pair(5, 3));
    KR_FloatMatrix v1 = nullptr, v2 = nullptr;
    ASSERT_EQ(KR_GetDataMatrix(t, &v1), KR_OK);
    ASSERT_EQ(KR_GetDataMatrix(t, &v2), KR_OK);
    // The same handle comes back, so the view is made once and a host may keep it for as long as
    // the table lives.
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(Shape(v1), std::make_pair(5, 3));
    float f = 0;
    // Item 4 of vector 2 was stored at row 2, column 4 of the source: 10 * 2 + 4 = 24.
    KR_GetDataFromFloatMatrix(v1, 4, 2, &f);
    EXPECT_EQ(f, 24.0f);
    KR_FloatMatrix after = nullptr;
    ASSERT_EQ(KR_GetDataMatrixCopy(t, &after), KR_OK);
    EXPECT_EQ(Shape(after), std::make_pair(5, 3));
    KR_GetDataFromFloatMatrix(after, 4, 2, &f);
    EXPECT_EQ(f, 24.0f);
    // The view refuses transposition; clearing it only nulls the slot.
    EXPECT_EQ(KR_TransposeFloatMatrix(v1), KR_E_INVALID_HANDLE);
    // v1 and v2 hold the same handle, so deleting the view here would also have broken v1.
    EXPECT_EQ(KR_ClearFloatMatrix(&v2), KR_OK);
    EXPECT_EQ(v2, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(v1));
    // A copy into the slot that holds the view: the view lives on.
    KR_FloatMatrix slot = v1;
    ASSERT_EQ(KR_GetDataMatrixCopy(t, &slot), KR_OK);
    EXPECT_NE(slot, v1);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(v1));
    // The view into a slot that holds a copy: the copy is deleted.
    const KR_FloatMatrix copy = slot;
    ASSERT_EQ(KR_GetDataMatrix(t, &slot), KR_OK);
    EXPECT_EQ(slot, v1);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(copy));
    // Copies outlive the table; the views die with it.
    ASSERT_EQ(KR_ClearVectorData(&t), KR_OK);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(v1));
    // Read after the table is gone: item 5 of vector 3 is 10 * 3 + 5 = 35.
    KR_GetDataFromFloatMatrix(before, 5, 3, &f);
    EXPECT_EQ(f, 35.0f);
    KR_ClearFloatMatrix(&before);
    KR_ClearFloatMatrix(&after);
}

// A copy of a table larger than the tiles of the transposing copy, with
// missing values: each value lands at its transposed place, the missing
// counts are those of the values, and the table's own view agrees.
TEST_F(VectorDataTest, CopyOfALargeTableIsTheTransposeWithItsMissingValues)
{
    // The shapes are a large uneven one, a single row, a single column and a square. In the square
    // one swapped sizes cannot show, so only the values can reveal a missing transpose.
    for (const auto& [rows, items] : {std::pair{70, 45}, std::pair{1, 33}, std::pair{33, 1}, std::pair{64, 64}}) {
        std::vector<std::string> rowNames, itemNames;
        for (int r = 1; r <= rows; ++r)
            rowNames.push_back('r' + std::to_string(r));
        for (int c = 1; c <= items; ++c)
            itemNames.push_back('i' + std::to_string(c));
        NCFloatMatrix values(rows, items);
        int missing = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= items; ++c) {
                // The pattern is not symmetric, so swapped indices are noticed: row 1, column 5
                // gives 7 + 15 = 22 and is missing, while row 5, column 1 gives 35 + 3 = 38 and is
                // not.
                const bool bMissing = (r * 7 + c * 3) % 11 == 0;
                missing += bMissing ? 1 : 0;
                // -99 marks a missing value. The others name their place, such as 2003.25 for row
                // 2, column 3; with at most 64 columns no two are equal, and a float holds each of
                // them exactly, so the comparisons below can ask for equality.
                values(r, c, bMissing ? -99.0f : static_cast<float>(1000 * r + c) + 0.25f);
            }
        KR_VectorData t = nullptr;
        KRVectorDataClass::CreateVectorData(
            std::make_unique<ProjectData>(RowIDs(NCStringVector(rowNames), *p, nullptr, nullptr, nullptr),
                                          ColumnIDs(NCStringVector(itemNames), "", *p, ColumnIDs::String, 0), values),
            &t);
        KR_FloatMatrix copy = nullptr;
        ASSERT_EQ(KR_GetDataMatrixCopy(t, &copy), KR_OK);
        ASSERT_EQ(Shape(copy), std::make_pair(items, rows));
        // Goes behind the C calls to the matrix itself to reach the missing counts. The reference
        // points into the copy, so it must not be used once that is cleared.
        const NCDataMatrix<float>& m = *KRHandleBase::Find<KRFloatMatrix>(copy)->mpMatrix;
        EXPECT_EQ(m.GetNumMisVal(), missing);
        for (int c = 1; c <= items; ++c) {
            int rowMissing = 0;
            for (int r = 1; r <= rows; ++r) {
                ASSERT_EQ(m[c][r], values[r][c]) << rows << " x " << items << " at " << r << ", " << c;
                rowMissing += values[r][c] == -99.0f ? 1 : 0;
            }
            // A row of the copy is a column of the source, so its count is recounted value by
            // value down that column.
            EXPECT_EQ(m[c].GetNumMisVal(), rowMissing);
        }
        // The columns of the copy are the rows of the source, whose own counts can be compared
        // directly.
        for (int r = 1; r <= rows; ++r)
            EXPECT_EQ(m.GetNumColMisVal(r), values[r].GetNumMisVal());
        KR_FloatMatrix view = nullptr;
        ASSERT_EQ(KR_GetDataMatrix(t, &view), KR_OK);
        const NCDataMatrix<float>& v = *KRHandleBase::Find<KRFloatMatrix>(view)->mpMatrix;
        // The size is asserted first, so that the loops below do not index outside the view.
        ASSERT_EQ(v.SizeRows(), items);
        for (int c = 1; c <= items; ++c)
            for (int r = 1; r <= rows; ++r)
                ASSERT_EQ(v[c][r], m[c][r]);
        KR_ClearFloatMatrix(&copy);
        KR_ClearVectorData(&t);
    }
}

// A getter without a slot has nowhere to put its answer: a bad parameter
// that names the slot, and the table is left as it is, not even transposed.
TEST_F(VectorDataTest, NullSlotIsABadParameterAndDoesNothingNotEvenTheTranspose)
{
    KR_VectorData t = nullptr;
    Make(&t);
    EXPECT_EQ(KR_GetDataMatrix(t, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetDataMatrix()");
    // Looks inside the table, because the error code alone would not show whether the work was
    // done before the slot was tested.
    EXPECT_FALSE(KRHandleBase::Find<KRVectorDataClass>(t)->IsTransposed());
    EXPECT_EQ(KR_GetDataMatrixCopy(t, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetDataMatrixCopy()");
    EXPECT_EQ(KR_GetRowNames(t, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetRowNames()");
    EXPECT_EQ(KR_GetColumnNames(t, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetColumnNames()");
    EXPECT_EQ(KR_GetRowAliases(t, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetRowAliases()");
    // The slot is tested before the alias position.
    EXPECT_EQ(KR_GetRowNames2(t, 99, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(LastError(), "The argument pSlot is null.:In KR_GetRowNames2()");
    EXPECT_FALSE(KRHandleBase::Find<KRVectorDataClass>(t)->IsTransposed());
    KR_FloatMatrix copy = nullptr;
    // The table still answers a proper request after all the refused ones.
    KR_GetDataMatrixCopy(t, &copy);
    EXPECT_EQ(Shape(copy), std::make_pair(5, 3));
    KR_ClearFloatMatrix(&copy);
    KR_ClearVectorData(&t);
}

// A request that yields no table stores nothing and says so: the slot keeps
// its table.
TEST_F(VectorDataTest, NoTableIsRefusedAndTheSlotKept)
{
    KR_VectorData t = nullptr;
    const KR_VectorData before = Make(&t);
    // CreateVectorData reports failure by throwing, not by a code. If nothing were thrown this
    // text would stay empty and the comparison below would fail.
    std::string strWhat;
    try {
        KRVectorDataClass::CreateVectorData(std::unique_ptr<ProjectData>(), &t);
    } catch (const NCError& e) {
        strWhat = e.Why(std::locale::classic());
    }
    EXPECT_EQ(strWhat, "Could not create data.");
    // The old table may be deleted only once a new one is certain; otherwise the slot would be
    // left with a dead handle.
    EXPECT_EQ(t, before);
    KR_FloatMatrix copy = nullptr;
    ASSERT_EQ(KR_GetDataMatrixCopy(t, &copy), KR_OK);
    EXPECT_EQ(Shape(copy), std::make_pair(5, 3));
    KR_ClearFloatMatrix(&copy);
    KR_ClearVectorData(&t);
}

TEST_F(VectorDataTest, NamesAliasesAndTheirCodes)
{
    KR_VectorData t = nullptr;
    Make(&t);
    KR_StringVector rows = nullptr, rows2 = nullptr, columns = nullptr;
    ASSERT_EQ(KR_GetRowNames(t, &rows), KR_OK);
    ASSERT_EQ(KR_GetRowNames(t, &rows2), KR_OK);
    EXPECT_EQ(rows, rows2);
    // The caller's rows are the variables, which were the columns when the table was built; the
    // source rows "t1" to "t3" come out as column names in turn.
    EXPECT_EQ(Strings(rows), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5"}));
    EXPECT_EQ(KR_ClearStringVector(&rows2), KR_OK);
    EXPECT_EQ(Strings(rows).size(), 5u);
    ASSERT_EQ(KR_GetColumnNames(t, &columns), KR_OK);
    EXPECT_EQ(Strings(columns), (std::vector<std::string>{"t1", "t2", "t3"}));

    KR_StringVector aliases = nullptr, names = nullptr;
    ASSERT_EQ(KR_GetRowAliases(t, &aliases), KR_OK);
    EXPECT_EQ(Strings(aliases).size(), 2u);
    const KR_StringVector first = aliases;
    // The alias list is made anew for the caller on each of these calls, so a second call into the
    // same slot deletes the first list. Row names, by contrast, are a view shared by both calls
    // above.
    ASSERT_EQ(KR_GetRowAliases(t, &aliases), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(first));
    ASSERT_EQ(KR_GetRowNames2(t, 2, &names), KR_OK);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"w1", "w2", "w3", "w4", "w5"}));
    ASSERT_EQ(KR_GetRowNames2(t, 1, &names), KR_OK);
    // Position 1 names the same alias as KR_GetRowNames shows, but this call gives a separate copy
    // that the caller must clear.
    EXPECT_NE(names, rows);
    EXPECT_TRUE(KRHandleBase::Find<KRStringVector>(names)->mbShouldDelete);
    const KR_StringVector kept = names;
    // The nearest positions outside the two aliases. The slot must keep the names it held from the
    // call before.
    for (int iAlias : {0, 3}) {
        EXPECT_EQ(KR_GetRowNames2(t, iAlias, &names), KR_E_INVALID_ID_INDEX);
        EXPECT_EQ(LastError(),
                  "Alias index " + std::to_string(iAlias) + " is not between 1 and 2:In KR_GetRowNames2()");
        EXPECT_EQ(names, kept);
    }
    KR_ClearVectorData(&t);
    // The names are a copy and outlive the table; rows was a view and goes with it.
    EXPECT_EQ(Strings(names).size(), 5u);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(rows));
    KR_ClearStringVector(&names);
    KR_ClearStringVector(&aliases);
}

TEST_F(VectorDataTest, BadHandlesClearTwiceAndSlotReuse)
{
    KR_VectorData t = nullptr;
    Make(&t);
    KR_FloatMatrix view = nullptr;
    KR_GetDataMatrix(t, &view);
    // Remembers the handle value, since the next Make overwrites the slot. It then serves as the
    // released handle in the loop below.
    const KR_VectorData old = t;
    // A new result into the same slot deletes the old table and its views.
    Make(&t);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(old));
    EXPECT_FALSE(KRHandleBase::IsHandleValid(view));
    KR_FloatMatrix m = nullptr;
    KR_StringVector s = nullptr;
    for (KR_VectorData bad : {KR_VectorData(nullptr), old}) {
        EXPECT_EQ(KR_GetDataMatrix(bad, &m), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetDataMatrixCopy(bad, &m), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetRowNames(bad, &s), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetRowAliases(bad, &s), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetRowNames2(bad, 1, &s), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetColumnNames(bad, &s), KR_E_INVALID_HANDLE);
    }
    // None of the refused getters wrote to its slot.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(KR_ClearVectorData(&t), KR_OK);
    KR_VectorData again = old;
    // A released table is an error to clear, unlike a released string vector or matrix, which is
    // accepted.
    EXPECT_EQ(KR_ClearVectorData(&again), KR_E_INVALID_HANDLE);
    // The first clear nulled t, and a slot holding null is refused too; only a null pointer to the
    // slot, in the next call, counts as nothing to do.
    EXPECT_EQ(KR_ClearVectorData(&t), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_ClearVectorData(nullptr), KR_OK);
}
