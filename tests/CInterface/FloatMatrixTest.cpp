// Float matrices: shapes, row-major order, missing counts through every
// setter, copy-on-write copies, transposition, views and the bad-argument table.
#include <gtest/gtest.h>

#include <cmath>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "handles/KRInternalTypedefs.h"
#include "nc/mat/DataMatrix.h"

using namespace capi_test;

namespace
{
// Exercises the float-matrix functions of the C interface on small matrices whose values are known
// by hand. Missing values are the number -99, and a matrix keeps counts of them per row, per
// column and in total. The helpers go behind the opaque handle to the core matrix and recount
// those values, so a stored count that a setter, copy or transpose failed to update shows up. They
// need a live float-matrix handle, since the lookup result is dereferenced at once. Handles live
// in caller-owned slots: init and copy fill a slot, clear nulls it, and the tests check which
// handles survive each of these.
NCDataMatrix<float>& Inner(KR_FloatMatrix h)
{
    return *KRHandleBase::Find<KRFloatMatrix>(h)->mpMatrix;
}

// The counts a matrix keeps, recomputed from its values.
void ExpectCountsTrue(KR_FloatMatrix h)
{
    NCDataMatrix<float>& m = Inner(h);
    int iTotal = 0;
    for (int j = 1; j <= m.SizeColumns(); ++j) {
        int iColumn = 0;
        // Exact comparison is enough here, because -99 has an exact float representation and is
        // stored unchanged.
        for (int i = 1; i <= m.SizeRows(); ++i)
            iColumn += m[i][j] == -99.0f ? 1 : 0;
        EXPECT_EQ(m.GetNumColMisVal(j), iColumn) << "column " << j;
        // The total is summed over the columns only; the row loop below checks the row counts
        // against the same values.
        iTotal += iColumn;
    }
    for (int i = 1; i <= m.SizeRows(); ++i) {
        int iRow = 0;
        for (int j = 1; j <= m.SizeColumns(); ++j)
            iRow += m[i][j] == -99.0f ? 1 : 0;
        EXPECT_EQ(m[i].GetNumMisVal(), iRow) << "row " << i;
    }
    EXPECT_EQ(m.GetNumMisVal(), iTotal);
}
} // namespace

TEST(FloatMatrix, ShapesAndInitialValues)
{
    KR_FloatMatrix m = nullptr;
    ASSERT_EQ(KR_InitFloatMatrix(&m, 0, 0), KR_OK);
    // Starting both at -1 makes the sum below tell: it is 0 only when both calls wrote a size,
    // while one left unwritten would give -1.
    int r = -1, c = -1;
    EXPECT_EQ(KR_GetNumRowsInFloatMatrix(m, &r), KR_OK);
    EXPECT_EQ(KR_GetNumColumnsInFloatMatrix(m, &c), KR_OK);
    EXPECT_EQ(r + c, 0);
    float f = 0;
    // An empty matrix has no values to copy, so the call succeeds, yet a null output is still
    // refused.
    EXPECT_EQ(KR_GetFloatMatrix(m, &f), KR_OK);
    EXPECT_EQ(KR_GetFloatMatrix(m, nullptr), KR_E_INVALID_PARAMETER);
    // Kept to show that the refused inits leave the slot with its old handle, still the same one.
    const KR_FloatMatrix before = m;
    // A shape with no row or no column (but not both) is refused; a size
    // that cannot be had fails otherwise (CallerSizesTest.cpp).
    for (auto [rows, columns] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, -1}, std::pair{-1, 3}})
        EXPECT_EQ(KR_InitFloatMatrix(&m, rows, columns), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(m, before);
    ASSERT_EQ(KR_InitFloatMatrix(&m, 2, 3), KR_OK);
    // A successful init into an occupied slot releases the handle that was there, so other copies
    // of that handle value go stale.
    EXPECT_FALSE(KRHandleBase::IsHandleValid(before));
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Rows and columns count from 1 in this interface, and a new matrix starts with every
            // value missing, not zero.
            EXPECT_EQ(KR_GetDataFromFloatMatrix(m, i, j, &f), KR_OK);
            EXPECT_EQ(f, -99.0f);
        }
    ExpectCountsTrue(m);
    KR_ClearFloatMatrix(&m);
}

TEST(FloatMatrix, RowMajorSettersGettersAndTranspose)
{
    KR_FloatMatrix m = nullptr;
    KR_InitFloatMatrix(&m, 2, 3);
    // Read row by row this is 1 2 3 / 4 5 6, so column 2 is {2, 5} and row 2 is {4, 5, 6}.
    const float values[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(KR_SetFloatMatrix(m, values), KR_OK);
    float col[2], row[3], all[6];
    EXPECT_EQ(KR_GetColumnDataFromFloatMatrix(m, 2, col), KR_OK);
    EXPECT_EQ(col[0], 2);
    EXPECT_EQ(col[1], 5);
    EXPECT_EQ(KR_GetRowDataFromFloatMatrix(m, 2, row), KR_OK);
    EXPECT_EQ(row[0], 4);
    EXPECT_EQ(row[2], 6);
    ASSERT_EQ(KR_TransposeFloatMatrix(m), KR_OK);
    int r, c;
    KR_GetNumRowsInFloatMatrix(m, &r);
    KR_GetNumColumnsInFloatMatrix(m, &c);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 2);
    KR_GetFloatMatrix(m, all);
    // The transposed matrix has the rows 1 4 / 2 5 / 3 6; a transpose that swapped only the sizes
    // would still give 1 2 3 4 5 6.
    const float expected[6] = {1, 4, 2, 5, 3, 6};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(all[k], expected[k]);
    // A second transpose has to restore the first order exactly.
    KR_TransposeFloatMatrix(m);
    KR_GetFloatMatrix(m, all);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(all[k], values[k]);
    KR_ClearFloatMatrix(&m);
}

TEST(FloatMatrix, MissingCountsStayTrueThroughEverySetterAndCopy)
{
    KR_FloatMatrix m = nullptr;
    KR_InitFloatMatrix(&m, 3, 4);
    const float row[4] = {1, -99, 2, 3};
    const float column[3] = {-99, 5, -99};
    float values[12];
    // Hits k = 0, 5 and 10, which in a matrix of 3 rows and 4 columns are the cells (1,1), (2,2)
    // and (3,3): one missing value in each of the first three columns and in each row.
    for (int k = 0; k < 12; ++k)
        values[k] = k % 5 == 0 ? -99.0f : static_cast<float>(k);
    KR_SetFloatMatrix(m, values);
    ExpectCountsTrue(m);
    // Cell (2,2) was missing and is overwritten with another missing value, so its count must stay
    // at one and not rise to two.
    KR_SetRowDataInFloatMatrix(m, 2, row);
    ExpectCountsTrue(m);
    // Mixes the transitions in one call: (1,3) becomes missing, (2,3) stays present and (3,3)
    // stays missing, which brings the total to 4.
    KR_SetColumnDataInFloatMatrix(m, 3, column);
    ExpectCountsTrue(m);
    // Sets the cell to missing and back to a value, so the counts must go up and then down again.
    KR_SetDataInFloatMatrix(m, 1, 2, -99);
    KR_SetDataInFloatMatrix(m, 1, 2, 8);
    ExpectCountsTrue(m);
    // A copy shares storage until written; writes on either side stay there.
    KR_FloatMatrix copy = nullptr;
    ASSERT_EQ(KR_CopyFloatMatrix(m, &copy), KR_OK);
    // This cell is already missing, so the write must leave the counts of the copy as they are.
    KR_SetDataInFloatMatrix(copy, 1, 1, -99);
    KR_SetDataInFloatMatrix(copy, 3, 4, 42);
    ExpectCountsTrue(copy);
    ExpectCountsTrue(m);
    float f;
    // The copy now has 42 in this cell; the original must still have 11, the last of the initial
    // values.
    KR_GetDataFromFloatMatrix(m, 3, 4, &f);
    EXPECT_EQ(f, values[11]);
    // With the shape going from 3 by 4 to 4 by 3, the row counts and column counts have to change
    // places.
    KR_TransposeFloatMatrix(copy);
    ExpectCountsTrue(copy);
    KR_ClearFloatMatrix(&m);
    KR_ClearFloatMatrix(&copy);
}

TEST(FloatMatrix, ViewsAreNeverDeletedOrTransposed)
{
    // A result table's view: the table owns the matrix.
    NCDataMatrix<float> tableValues(2, 2, 1.0f);
    // The false marks the handle as a view. The matrix is a local variable here, so nothing done
    // through the handle may delete it.
    auto* pView = new KRFloatMatrix(&tableValues, false);
    KR_FloatMatrix view = ToOpaque<KR_FloatMatrix>(pView);
    KR_FloatMatrix slot = view;
    CaptureMessages();
    EXPECT_EQ(KR_TransposeFloatMatrix(view), KR_E_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "Transpose can only be made if the float matrix has been retrieved through "
                           "GetDataMatrixCopy.:In KR_TransposeFloatMatrix()");
    // Copy into the slot that holds the view: the view stays alive.
    ASSERT_EQ(KR_CopyFloatMatrix(view, &slot), KR_OK);
    // The slot now holds a new handle with values of its own, which is why the write below does
    // not reach the table.
    EXPECT_NE(slot, view);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(view));
    KR_SetDataInFloatMatrix(slot, 1, 1, 5);
    EXPECT_EQ(tableValues[1][1], 1.0f);
    // Clearing a slot that holds the view only nulls it.
    KR_FloatMatrix viewSlot = view;
    EXPECT_EQ(KR_ClearFloatMatrix(&viewSlot), KR_OK);
    EXPECT_EQ(viewSlot, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(view));
    // Init into a slot holding the view replaces it there only.
    viewSlot = view;
    KR_InitFloatMatrix(&viewSlot, 1, 1);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(view));
    KR_ClearFloatMatrix(&viewSlot);
    KR_ClearFloatMatrix(&slot);
    // Clearing slots never released the view, so the test, which created it, has to delete the
    // handle itself.
    KRHandleBase::DeleteHandle(pView);
}

TEST(FloatMatrix, BadArgumentsTable)
{
    KR_FloatMatrix m = nullptr, stale = nullptr, other = nullptr;
    KR_InitFloatMatrix(&m, 2, 3);
    KR_InitFloatMatrix(&stale, 1, 1);
    // Keeps the handle value after its slot is cleared, to pass a handle that was once valid.
    const KR_FloatMatrix released = stale;
    KR_ClearFloatMatrix(&stale);
    KR_IntVector iv = nullptr;
    KR_InitIntVector(&iv, 1);
    // A live handle of another kind: it passes a mere liveness check, so the functions must check
    // the kind as well.
    const auto foreign = reinterpret_cast<KR_FloatMatrix>(iv);
    float a[6] = {}, f = 0;
    int n = 0;
    struct Case
    {
        const char* szWhat;
        KR_ErrorCode eGot;
        KR_ErrorCode eExpected;
    };
    // Each call runs while its entry is built, and the comparison comes later in one loop. A check
    // of the last error therefore has to stand directly after the entry it belongs to.
    std::vector<Case> cases;
    for (KR_FloatMatrix bad : {KR_FloatMatrix(nullptr), released, foreign}) {
        cases.push_back({"copy", KR_CopyFloatMatrix(bad, &other), KR_E_INVALID_HANDLE});
        cases.push_back({"set", KR_SetDataInFloatMatrix(bad, 1, 1, 1), KR_E_INVALID_HANDLE});
        cases.push_back({"get", KR_GetDataFromFloatMatrix(bad, 1, 1, &f), KR_E_INVALID_HANDLE});
        // Both the handle and the data pointer are bad here; the expected code shows that the
        // handle is checked first.
        cases.push_back({"setrow", KR_SetRowDataInFloatMatrix(bad, 1, nullptr), KR_E_INVALID_HANDLE});
        cases.push_back({"setcol", KR_SetColumnDataInFloatMatrix(bad, 1, a), KR_E_INVALID_HANDLE});
        cases.push_back({"setall", KR_SetFloatMatrix(bad, a), KR_E_INVALID_HANDLE});
        cases.push_back({"getrow", KR_GetRowDataFromFloatMatrix(bad, 1, a), KR_E_INVALID_HANDLE});
        cases.push_back({"getcol", KR_GetColumnDataFromFloatMatrix(bad, 1, a), KR_E_INVALID_HANDLE});
        cases.push_back({"getall", KR_GetFloatMatrix(bad, a), KR_E_INVALID_HANDLE});
        cases.push_back({"rows", KR_GetNumRowsInFloatMatrix(bad, &n), KR_E_INVALID_HANDLE});
        cases.push_back({"cols", KR_GetNumColumnsInFloatMatrix(bad, &n), KR_E_INVALID_HANDLE});
        cases.push_back({"transpose", KR_TransposeFloatMatrix(bad), KR_E_INVALID_HANDLE});
    }
    // A null slot gives the handle error for init, but the parameter error for copy below.
    cases.push_back({"init null slot", KR_InitFloatMatrix(nullptr, 1, 1), KR_E_INVALID_HANDLE});
    EXPECT_EQ(LastError(), HandleError(nullptr, "pSlot", "KR_InitFloatMatrix()"));
    cases.push_back({"copy null slot", KR_CopyFloatMatrix(m, nullptr), KR_E_INVALID_PARAMETER});
    cases.push_back({"get null out", KR_GetDataFromFloatMatrix(m, 1, 1, nullptr), KR_E_INVALID_PARAMETER});
    // The matrix has 2 rows and 3 columns, so index 0 and the indexes row 3 and column 4 lie just
    // outside the range on either side.
    cases.push_back({"set row 0", KR_SetDataInFloatMatrix(m, 0, 1, 1), KR_E_INVALID_ARRAY_INDEX});
    cases.push_back({"set col 4", KR_SetDataInFloatMatrix(m, 1, 4, 1), KR_E_INVALID_ARRAY_INDEX});
    cases.push_back({"get row 3", KR_GetDataFromFloatMatrix(m, 3, 1, &f), KR_E_INVALID_ARRAY_INDEX});
    cases.push_back({"setrow null", KR_SetRowDataInFloatMatrix(m, 1, nullptr), KR_E_INVALID_PARAMETER});
    cases.push_back({"setrow 0", KR_SetRowDataInFloatMatrix(m, 0, a), KR_E_INVALID_ARRAY_INDEX});
    cases.push_back({"setcol 0", KR_SetColumnDataInFloatMatrix(m, 0, a), KR_E_INVALID_ARRAY_INDEX});
    // Reading a column with a bad index reports the parameter error, unlike the other index cases
    // in this table.
    cases.push_back({"getcol 0", KR_GetColumnDataFromFloatMatrix(m, 0, a), KR_E_INVALID_PARAMETER});
    cases.push_back({"getrow 3", KR_GetRowDataFromFloatMatrix(m, 3, a), KR_E_INVALID_ARRAY_INDEX});
    cases.push_back({"setall null", KR_SetFloatMatrix(m, nullptr), KR_E_INVALID_PARAMETER});
    cases.push_back({"rows null", KR_GetNumRowsInFloatMatrix(m, nullptr), KR_E_INVALID_PARAMETER});
    cases.push_back({"cols null", KR_GetNumColumnsInFloatMatrix(m, nullptr), KR_E_INVALID_PARAMETER});
    for (const Case& c : cases)
        EXPECT_EQ(c.eGot, c.eExpected) << c.szWhat;
    // The copies from bad handles must not have put anything into the target slot.
    EXPECT_EQ(other, nullptr);
    // A failed get leaves NaN in the output.
    f = 1;
    EXPECT_EQ(KR_GetDataFromFloatMatrix(m, 0, 1, &f), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_TRUE(std::isnan(f));
    // Clearing a released handle again frees nothing and nulls the slot.
    KR_FloatMatrix again = released;
    EXPECT_EQ(KR_ClearFloatMatrix(&again), KR_OK);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(KR_ClearFloatMatrix(nullptr), KR_OK);
    KR_ClearFloatMatrix(&m);
    KR_ClearIntVector(&iv);
}
