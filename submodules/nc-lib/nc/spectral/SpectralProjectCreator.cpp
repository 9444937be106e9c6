/*
 * Copies float cells between matrices through 1-based row and column lists, and supplies the
 * values and row identities of the two time-series datasets. FWCTS and FWDTS plug into
 * CreateSpectralDataset, which first calls GetTransformedPart for the matrix and then
 * GetObservationInfo for each of its rows. FWCTS takes a finished matrix and its row names from
 * the derived object, so they must be computed beforehand. FWDTS runs the shared
 * TransformSelection and then thins the result.
 */
#include "nc/spectral/SpectralProjectCreator.h"

#include <vector>

#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/spectral/WDSModel.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

// Every index is the caller's precondition. The splicing functions check
// them all before the target changes (a PreconditionViolation, as the
// element accessors give), so a bad index never leaves the target with
// rows or columns inserted and only partly filled.
namespace
{
// The range is inclusive, and an empty one passes, so an empty list is valid. The caller must keep
// iLast within the list.
void CheckEntries(const NCIntVector& entries, int iFirstEntry, int iLast, int n)
{
    for (int i = iFirstEntry; i <= iLast; ++i)
        DV_PRECONDITION(entries[i] >= 1 && entries[i] <= n);
}

// Target row r reads source row rows[r]: one entry per target row, each a source row.
void CheckRowMap(const NCIntVector& rows, const NCDataMatrix<float>& target, const NCDataMatrix<float>& source)
{
    // A longer list is accepted; entries past the last target row are neither checked nor read.
    DV_PRECONDITION(rows.Size() >= target.SizeRows());
    CheckEntries(rows, 1, target.SizeRows(), source.SizeRows());
}
} // namespace

void AppendRows(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector* rows,
                const NCIntVector* columns)
{
    const int n = rows != nullptr ? rows->Size() : source.SizeRows();
    const int m = columns != nullptr ? columns->Size() : source.SizeColumns();
    if (rows != nullptr)
        CheckEntries(*rows, 1, n, source.SizeRows());
    if (columns != nullptr)
        CheckEntries(*columns, 1, m, source.SizeColumns());
    DV_PRECONDITION(target.SizeColumns() >= m);
    // The old height is needed as the offset and must be read before the insertion changes it:
    // with 3 rows, appended rows land at 4, 5 and so on.
    const int r0 = target.SizeRows();
    target.InsertRows(r0 + 1, n);
    for (int l = 1; l <= n; ++l) {
        const int iSourceRow = rows != nullptr ? (*rows)[l] : l;
        for (int k = 1; k <= m; ++k)
            target(r0 + l, k, source[iSourceRow][columns != nullptr ? (*columns)[k] : k]);
    }
}

void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   int position, const NCIntVector& rows)
{
    DV_PRECONDITION(position >= 1 && position <= target.SizeColumns() + 1);
    CheckEntries(columns, 1, columns.Size(), source.SizeColumns());
    CheckRowMap(rows, target, source);
    // Opens the whole block at once, so column k of it sits at position + k - 1: two columns at
    // position 3 fill 3 and 4.
    target.InsertColumns(position, columns.Size());
    for (int k = 1; k <= columns.Size(); ++k)
        for (int r = 1; r <= target.SizeRows(); ++r)
            target(r, position + k - 1, source[rows[r]][columns[k]]);
}

void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   const NCIntVector& targets, const NCIntVector& rows)
{
    DV_PRECONDITION(targets.Size() >= columns.Size());
    CheckEntries(columns, 1, columns.Size(), source.SizeColumns());
    CheckRowMap(rows, target, source);
    // Each insertion widens the target by one: entry k may name columns up
    // to the width after it.
    for (int k = 1; k <= columns.Size(); ++k) {
        // The target is not widened yet in this loop, hence the + k. A target of 4 columns gives 5
        // for the first entry, so inserting before column 5, at the end, is allowed, and 6 for the
        // second.
        const int nWidth = target.SizeColumns() + k;
        DV_PRECONDITION(columns[k] <= nWidth && targets[k] >= 1 && targets[k] <= nWidth);
    }
    for (int k = 1; k <= columns.Size(); ++k) {
        // The same entry is both the place of insertion in the target and the column read from the
        // source. targets[k] counts in the widened matrix and may name another column, which is
        // then overwritten.
        target.InsertColumns(columns[k], 1);
        for (int r = 1; r <= target.SizeRows(); ++r)
            target(r, targets[k], source[rows[r]][columns[k]]);
    }
}

// ---- the time-series variants ---------------------------------------------------------------------

std::unique_ptr<ObservationInfo> FWCTS::GetObservationInfo(const ObservationInfo* pSource, int iIndex,
                                                           const char* szText)
{
    // With a null text the base method keeps the source's unique ID, so the row remains the same
    // observation.
    if (iIndex == -1)
        return SpectralProject::GetObservationInfo(pSource, -1, nullptr);
    const NCStringVector* pNames = GetObsNameStrings();
    if (!pNames || iIndex < 1 || iIndex > pNames->Size())
        throw NCError(ExceptionMessage("The compressed row {1} has no name.") % iIndex);
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The project of the filtered data is gone."));
    std::string strName = (*pNames)[iIndex];
    // Appended after the name, whereas the base method puts its text in front.
    if (szText)
        strName += szText;
    // The ID is new each time, and pSource is not consulted: the row stands for a coefficient, not
    // for a source observation.
    return std::make_unique<ObservationInfo>(strName, pProject->GenerateUniqueID());
}

void FWCTS::GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector&, PreprocessDataSourceAdapter*,
                               std::shared_ptr<SpectralModel> pFilter, NCProgress*)
{
    DV_PRECONDITION(pFilter && pFilter->GetFilterType() == SpectralModel::eWCTS);
    // The derived object keeps its matrix; the output is a copy, so later changes to the dataset's
    // data do not reach it.
    const NCDataMatrix<float>* pCompressed = GetSelectedWC();
    if (!pCompressed)
        throw NCError(ExceptionMessage("The compressed time series have not been calculated."));
    // The rows are named one by one (GetObservationInfo): names past the
    // last row go unused, a row without a name is refused there.
    rpOut = std::make_unique<NCDataMatrix<float>>(*pCompressed);
}

void FWDTS::GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                               PreprocessDataSourceAdapter* pAdapter, std::shared_ptr<SpectralModel> pFilter,
                               NCProgress* pProgress)
{
    DV_PRECONDITION(pFilter);
    TransformSelection(rpOut, rRows, pAdapter, *pFilter, pProgress);
    const auto* pDenoising = dynamic_cast<const WDTSModel*>(pFilter.get());
    // Both the class and the type must fit, as the decimation number is read from the WDTSModel.
    DV_PRECONDITION(pDenoising && pFilter->GetFilterType() == SpectralModel::eWDTS);
    const int D = pDenoising->GetDecimation();
    // A decimation of 1 or less keeps all rows.
    if (D <= 1 || !rpOut)
        return;
    std::vector<int> kept;
    // For D = 3 and 8 rows this keeps 1, 4 and 7. The first row is kept whenever there is one.
    for (int j = 1; j <= rRows.Size() && j <= rpOut->SizeRows(); j += D)
        kept.push_back(j);
    rpOut->ReduceRows(kept.begin(), kept.end());
    // Matrix and row list are cut by the same positions, so entry i still names the source row of
    // output row i, which the base class uses to identify it. Source rows {2, 5, 6, 9} with D = 2
    // become {2, 6}.
    rRows.Reduce(kept.begin(), kept.end());
}
