// The OSC tables of a filtered dataset, addressed by the dataset's number:
// the filter that made the dataset, its OSC part, then the rows of the
// OSC tables (which check the components) under row names and columns.
//
// 1. A number that names no dataset made by a spectral filter (0 and
//    negative numbers included) is "Not a OSC dataset" before anything else;
//    the column builders given an OSC part refuse only a number that names
//    no dataset.
// 2. A listed component outside 1..the rows of the table is refused with an
//    NCError before any row is copied; nothing reads outside the stored
//    matrices.
#include <list>
#include <memory>
#include <utility>

#include "nc/dataset/DataSetInfo.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/results/OSCTables.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/oscmodel.h"
#include "utl/Exception.h"

namespace
{
[[noreturn]] void NotOSCDataset()
{
    throw Exception(ExceptionMessage("Not a OSC dataset"));
}

// Whether the dataset's description marks a batch dataset.
bool IsBatchDataSet(const NCProject& project, int iDataSet)
{
    const auto pSummary = std::dynamic_pointer_cast<const NCDataSetInfo>(project.GetDataSetInfo(iDataSet));
    return pSummary && (pSummary->GetDataType() & 0x20) != 0;
}
} // namespace

// ---- matrix layer ------------------------------------------------------------------------------------

namespace
{
std::shared_ptr<const SpectralModel> FilterOf(const GetProjectDataMatrix& matrix, int iDataSet,
                                              std::shared_ptr<const SpectralModel> p)
{
    if (!p && iDataSet < 1)
        NotOSCDataset();
    p = matrix.GetSpectralModelOrDefault(iDataSet, std::move(p));
    if (!p)
        NotOSCDataset();
    return p;
}

GetProjectDataMatrix::MatrixPtr Rows(const GetProjectDataMatrix& matrix, int iDataSet, const std::list<int>* pComps,
                                     std::shared_ptr<const SpectralModel> p, OSCTables::Table eTable)
{
    const auto pFilter = FilterOf(matrix, iDataSet, std::move(p));
    return OSCTables::ComponentMatrix(*OSCTables::GetOSCModel(*pFilter), eTable, pComps);
}
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOSCScoresMatrix(int iDataSet, const IntegerList* pComps,
                                                                         std::shared_ptr<const SpectralModel> p) const
{
    return Rows(*this, iDataSet, pComps, std::move(p), OSCTables::eScores);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOSCPMatrix(int iDataSet, const IntegerList* pComps,
                                                                    std::shared_ptr<const SpectralModel> p) const
{
    return Rows(*this, iDataSet, pComps, std::move(p), OSCTables::eP);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOSCWMatrix(int iDataSet, const IntegerList* pComps,
                                                                    std::shared_ptr<const SpectralModel> p) const
{
    return Rows(*this, iDataSet, pComps, std::move(p), OSCTables::eW);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOSCWStarMatrix(int iDataSet, const IntegerList* pComps,
                                                                        std::shared_ptr<const SpectralModel> p) const
{
    return Rows(*this, iDataSet, pComps, std::move(p), OSCTables::eWStar);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetOSCOverViewMatrix(int iDataSet, const IntegerList* pComps,
                                                                           std::shared_ptr<const SpectralModel> p) const
{
    const auto pFilter = FilterOf(*this, iDataSet, std::move(p));
    return OSCTables::OverViewMatrix(*OSCTables::GetOSCModel(*pFilter), pComps);
}

// ---- table layer -------------------------------------------------------------------------------------

namespace
{
std::unique_ptr<ProjectData> OSCTable(const GetProjectDataMatrix& matrix, const NCProject& project, int iDataSet,
                                      const std::list<int>* pComps, OSCTables::Table eTable)
{
    const auto pFilter = FilterOf(matrix, iDataSet, nullptr);
    return OSCTables::ComponentTable(project, *pFilter, IsBatchDataSet(project, iDataSet), eTable, pComps);
}
} // namespace

std::unique_ptr<ProjectData> GetProjectData::GetOSCScores(int iDataSet, const IntegerList* pComps) const
{
    return OSCTable(mMatrix, mrProject, iDataSet, pComps, OSCTables::eScores);
}

std::unique_ptr<ProjectData> GetProjectData::GetOSCP(int iDataSet, const IntegerList* pComps) const
{
    return OSCTable(mMatrix, mrProject, iDataSet, pComps, OSCTables::eP);
}

std::unique_ptr<ProjectData> GetProjectData::GetOSCW(int iDataSet, const IntegerList* pComps) const
{
    return OSCTable(mMatrix, mrProject, iDataSet, pComps, OSCTables::eW);
}

std::unique_ptr<ProjectData> GetProjectData::GetOSCWStar(int iDataSet, const IntegerList* pComps) const
{
    return OSCTable(mMatrix, mrProject, iDataSet, pComps, OSCTables::eWStar);
}

std::unique_ptr<ProjectData> GetProjectData::GetOSCOverView(int iDataSet, const IntegerList* pComps) const
{
    const auto pFilter = FilterOf(mMatrix, iDataSet, nullptr);
    return OSCTables::OverView(mrProject, *pFilter, pComps);
}

namespace
{
ColumnIDs OSCColumns(const GetProjectDataMatrix& matrix, const NCProject& project, int iDataSet,
                     std::shared_ptr<const OSCModel> pOSC, OSCTables::Table eTable)
{
    const auto pFilter = iDataSet < 1 ? nullptr : matrix.GetSpectralModel(iDataSet);
    if (!pOSC && pFilter)
        pOSC = OSCTables::GetOSCModel(*pFilter);
    // A given OSC part needs a dataset behind the number, filtered or not.
    if (!pOSC || !project.GetDataSetInfo(iDataSet))
        NotOSCDataset();
    return OSCTables::Columns(project, pFilter.get(), *pOSC, IsBatchDataSet(project, iDataSet), eTable);
}
} // namespace

ColumnIDs GetProjectData::GetOSCScoresColumnIDs(int iDataSet, std::shared_ptr<const OSCModel> pOSC) const
{
    return OSCColumns(mMatrix, mrProject, iDataSet, std::move(pOSC), OSCTables::eScores);
}

ColumnIDs GetProjectData::GetOSCPColumnIDs(int iDataSet, std::shared_ptr<const OSCModel> pOSC) const
{
    return OSCColumns(mMatrix, mrProject, iDataSet, std::move(pOSC), OSCTables::eP);
}

ColumnIDs GetProjectData::GetOSCOverViewColumnIDs() const
{
    return OSCTables::OverViewColumns(mrProject);
}
