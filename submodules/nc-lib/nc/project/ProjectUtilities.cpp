// Runs of equal identifiers: a galloping search for the end of each run.
#include "nc/project/ProjectUtilities.h"

#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/project/ColumnIDs.h"
#include "nc/project/TableProjectServices.h"
#include "utl/Precondition.h"

namespace
{
// Compares every position in turn, so it needs no contiguous runs. It is the fallback of
// FindNextID, and gives -1 when no name up to iEnd differs.
int LinearNextID(const ColumnIDs& ids, int iPos, int iAlias, int iEnd, const std::string& v)
{
    for (int i = iPos + 1; i <= iEnd; ++i)
        if (ids.GetName(i, iAlias) != v)
            return i;
    return -1;
}
} // namespace

int ProjectUtilities::FindNextID(const ColumnIDs* pIDs, int iPos, int iAlias, int /*iUnused*/, int iLast)
{
    DV_PRECONDITION(pIDs != nullptr);
    // Tested before the size, so the answer is 1 even when there are no columns.
    if (iPos < 1)
        return 1;
    const int n = pIDs->Size();
    if (n == 0)
        return -1;
    const int iEnd = iLast == -1 ? n : std::min(iLast, n);
    const std::string v = pIDs->GetName(iPos, iAlias);
    // With contiguous runs, an equal name at the end means the run fills the whole range, which
    // spares the search. Different names in between are not noticed here.
    if (iPos + 1 > iEnd || pIDs->GetName(iEnd, iAlias) == v)
        return -1;
    // Steps double while the name stays equal, then halve around the boundary. For a run 1..100 in
    // 1000 columns, starting at 1, the positions tried are 2, 66, 194, 130, 98, 114, 106, 102, 100
    // and 101, which is returned.
    int pos = iPos + 1;
    int step = 32;
    bool bGrowing = true;
    int dir = 1;
    // The search relies on contiguous runs; names that break that are found
    // by a scan once the steps stop making progress.
    for (int iGuard = 0; iGuard < 4 * 64 + 2 * n; ++iGuard) {
        int jump;
        if (pIDs->GetName(pos, iAlias) == v) {
            if (bGrowing) {
                step *= 2;
            } else {
                dir = 1;
                step = std::max(step / 2, 1);
            }
            jump = step;
        } else {
            if (pIDs->GetName(pos - 1, iAlias) == v)
                return pos;
            dir = -1;
            step = std::max(step / 2, 1);
            jump = -step;
            bGrowing = false;
        }
        int next = pos + jump;
        if (next > iEnd) {
            if (iEnd - pos < 2) {
                step = 1;
                next = pos + dir;
            } else {
                step = 1;
                // Takes the largest power of two below the distance to the end, so the jump stays
                // inside the range: a distance of 10 gives 8, a distance of 8 gives 4.
                while (step * 2 < iEnd - pos)
                    step *= 2;
                next = pos + dir * step;
            }
            bGrowing = false;
        }
        if (next <= iPos || next > iEnd)
            break;
        pos = next;
    }
    return LinearNextID(*pIDs, iPos, iAlias, iEnd, v);
}

NCIntegralVector<int, -99> ProjectUtilities::GetIDBeginnings(const ColumnIDs* pIDs, int iAlias, int iFirst, int iLast)
{
    DV_PRECONDITION(pIDs != nullptr);
    NCIntegralVector<int, -99> result;
    const int n = pIDs->Size();
    if (iLast == -1)
        iLast = n;
    iLast = std::min(iLast, n);
    const auto append = [&result](int v) {
        result.Insert(result.Size() + 1, 1);
        result(result.Size()) = v;
    };
    // Variables of batch-level or batch-condition models need not form
    // contiguous runs: every change of name starts a run.
    bool bScan = false;
    const auto source = pIDs->GetSource();
    if ((source == ColumnIDs::VarDS || source == ColumnIDs::ColumnTerm) && pIDs->GetModel() > 0)
        if (const auto pProject = pIDs->GetProject())
            if (const auto pContainer = pProject->GetModelDataContainer(pIDs->GetModel()))
                bScan = (pContainer->GetDataType() & (0x10 | 0x40)) != 0;
    if (bScan) {
        if (iFirst < 1 || iFirst > iLast)
            return result;
        append(iFirst);
        std::string current = pIDs->GetName(iFirst, iAlias);
        for (int i = iFirst + 1; i <= iLast; ++i) {
            std::string name = pIDs->GetName(i, iAlias);
            if (name != current) {
                append(i);
                current.swap(name);
            }
        }
        return result;
    }
    if (n == 0)
        return result;
    // Each beginning is the start for the next search, and -1 ends the loop. Names A A B B B C
    // searched from 1 give 1, 3 and 6.
    for (int h = iFirst; h > 0 && h <= iLast; h = FindNextID(pIDs, h, iAlias, iFirst, iLast))
        append(h);
    return result;
}
