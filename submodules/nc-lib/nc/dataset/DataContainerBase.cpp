/*
 * Derives row and column lookups for a dataset container from a few calls its subclasses supply:
 * the observation infos, the variable identifiers and the used alias lists. Variable infos are not
 * held here but found by unique ID in the project, which the container knows through a weak
 * reference and must lock before use. NCDataCollection is the concrete container that answers
 * those calls from members filled at construction. Item positions and identifier columns count
 * from 1.
 */
#include "nc/dataset/DataContainerBase.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

NCDataContainerBase::NCDataContainerBase(DatasetProjectServices& project) : mpProject(project.shared_from_this()) {}

NCDataContainerBase::~NCDataContainerBase() = default;

int NCDataContainerBase::SizeObservations() const
{
    return GetObservationInfoVector().Size();
}

int NCDataContainerBase::SizeVariables() const
{
    return GetVarIDs().Size();
}

unsigned int NCDataContainerBase::GetVarID(int ix) const
{
    return GetVarIDs()[ix];
}

const ObservationInfo* NCDataContainerBase::GetObservationInfo(int ix) const
{
    return GetObservationInfoVector()[ix];
}

const VariableInfo* NCDataContainerBase::GetVariableInfo(int ix) const
{
    // Two steps: position to unique ID, then unique ID to the info in the project. The local
    // shared pointer keeps the project alive only for the lookup.
    const auto pProject = GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "pProject");
    return pProject->GetVariables().GetVariableInfo(GetVarID(ix));
}

const std::string& NCDataContainerBase::GetObservationID(int ix, int column) const
{
    const auto pProject = GetProject();
    const ObservationInfoVector& rObservationInfos = GetObservationInfoVector();
    // A bad position is a broken precondition, checked before indexing; a missing info throws
    // NCError; a column out of range merely gives an empty text.
    DV_PRECONDITION_MSG(pProject && ix >= 1 && ix <= rObservationInfos.Size(),
                        "pProject && iObsIx >= 1 && iObsIx <= rObservationInfos.Size()");
    const ObservationInfo* pInfo = rObservationInfos[ix];
    if (!pInfo)
        throw NCError(ExceptionMessage("An observation ID could not be found."), NCError::Level4);
    // Columns count the shown series: the identifier is the info's own text.
    const AliasAccess access(pProject->GetObservations(), GetUsedObsAliases());
    const std::vector<int>& shown = access.GetAliases();
    if (column < 1 || column > static_cast<int>(shown.size()))
        return DvStdString::Empty();
    // With shown series {3, 5}, column 2 reads shown[1] and returns the info's text in series 5.
    return pInfo->GetUserID(shown[static_cast<size_t>(column - 1)]);
}

NCStringVector NCDataContainerBase::GetBatchNames() const
{
    // A dataset without the eBatch bit gives an empty list rather than an error, so callers need
    // not test the type first.
    if ((GetDataType() & eBatch) == 0)
        return NCStringVector();
    const auto pBatchInfoVector = GetBatchInfoVector();
    DV_PRECONDITION_MSG(pBatchInfoVector != nullptr,
                        "pBatchInfoVector && \"There should have been one, shouldn't it?\"");
    return pBatchInfoVector->GetBatchNames();
}

std::string NCDataContainerBase::GetSpectralIDName() const
{
    throw NCInternalError("NCDataContainerBase::GetSpectralIDName");
}

std::string NCFullDataContainerBase::GetStrValue(int row, int col) const
{
    const VariableInfo* pInfo = GetVariableInfo(col);
    if (!pInfo)
        return {};
    // The whole matrix is requested for one cell, without local centering, so decoding many cells
    // this way repeats that request.
    const NCDataMatrix<float> values = DoGetData(false, nullptr);
    DV_PRECONDITION(row >= 1 && row <= values.SizeRows() && col >= 1 && col <= values.SizeColumns());
    return pInfo->Decode(values[row][col]);
}

// The alias lists are copied from the project here, so later changes to its used series do not
// reach this collection.
NCDataCollection::NCDataCollection(const NCDataMatrix<float>& values, const ObservationInfoVector& obsInfos,
                                   const NCIntegralVector<unsigned int, 0u>& varIDs, DatasetProjectServices& project,
                                   int iDataType, int iNumber, const std::string& strName)
    : NCFullDataContainerBase(project),
      mValues(values),
      mObsInfos(obsInfos),
      mVarIDs(varIDs),
      mvecUsedVarAliases(project.GetVariables().GetAllUsedAliases()),
      mvecUsedObsAliases(project.GetObservations().GetAllUsedAliases()),
      miDataType(iDataType),
      miNumber(iNumber),
      mstrName(strName)
{}

const std::string& NCDataCollection::GetVariableID(int ix, int column) const
{
    const auto pProject = GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "pProject");
    const VariableInfo* pInfo = pProject->GetVariables().GetVariableInfo(GetVarIDs()[ix]);
    if (!pInfo || column < 1 || column > static_cast<int>(mvecUsedVarAliases.size()))
        return DvStdString::Empty();
    return pInfo->GetUserID(mvecUsedVarAliases[static_cast<size_t>(column - 1)]);
}

std::shared_ptr<const BatchInfoVector> NCDataCollection::GetBatchInfoVector() const
{
    const auto pProject = GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "pProject");
    // Requested on each call from the collection's own observation infos, not stored; the project
    // must still be alive.
    return BatchUtilities::CreateBatchInfoVector(pProject->GetObservations(), mObsInfos);
}
