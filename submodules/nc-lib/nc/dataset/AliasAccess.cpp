#include "nc/dataset/AliasAccess.h"

#include <algorithm>

#include "nc/dataset/Observations.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

AliasAccess::AliasAccess(const VarObs& container)
    : mrContainer(container), mvecAliases(static_cast<size_t>(container.GetNumIDs()))
{
    for (int k = 1; k <= container.GetNumIDs(); ++k)
        mvecAliases[static_cast<size_t>(k - 1)] = k;
}

AliasAccess::AliasAccess(const VarObs& container, std::vector<int> aliases)
    : mrContainer(container), mvecAliases(std::move(aliases))
{}

int AliasAccess::SeriesOf(int iAlias) const
{
    if (iAlias < 1 || iAlias > SizeAliases())
        return 0;
    return mvecAliases[static_cast<size_t>(iAlias - 1)];
}

void AliasAccess::CheckKind(const VarObsInfo& info) const
{
    DV_PRECONDITION_MSG(
        (info.AsObservationInfo() && dynamic_cast<const NCObservations*>(&mrContainer)) ||
            (info.AsVariableInfo() && dynamic_cast<const NCVariables*>(&mrContainer)),
        "(dynamic_cast<const ObservationInfo*>(&rInfo) && dynamic_cast<const NCObservations*>(&mrContainer)) || "
        "(dynamic_cast<const VariableInfo*>(&rInfo) && dynamic_cast<const NCVariables*>(&mrContainer))");
}

const std::string& AliasAccess::GetRawAliasName(int iAlias) const
{
    const int s = SeriesOf(iAlias);
    return s == 0 ? DvStdString::Empty() : mrContainer.GetIDLabelRaw(s);
}

std::string AliasAccess::GetAliasNameWithDescription(int iAlias) const
{
    const int s = SeriesOf(iAlias);
    return s == 0 ? std::string() : mrContainer.GetIDLabelDescription(s);
}

std::string AliasAccess::GetAlias(int iAlias, const VarObsInfo& info) const
{
    CheckKind(info);
    const int s = SeriesOf(iAlias);
    return s == 0 ? std::string() : info.GetUserID(s);
}

float AliasAccess::GetAliasAsFloat(int iAlias, const VarObsInfo& info) const
{
    CheckKind(info);
    const int s = SeriesOf(iAlias);
    return s == 0 ? kMis : info.GetUserFloatID(s);
}

std::string AliasAccess::GetPreferredAlias(int iSeries, const VarObsInfo& info) const
{
    CheckKind(info);
    if (std::find(mvecAliases.begin(), mvecAliases.end(), iSeries) != mvecAliases.end())
        return info.GetUserID(iSeries);
    return info.GetUserID(1);
}

bool AliasAccess::IsAliasNumeral(int iAlias) const
{
    const int s = SeriesOf(iAlias);
    return s != 0 && mrContainer.IsIDNumeral(s);
}

bool AliasAccess::IsVariable() const
{
    return dynamic_cast<const NCVariables*>(&mrContainer) != nullptr;
}

bool AliasAccess::HasSpectralID() const
{
    if (mrContainer.GetRawSpectralID() < 1)
        return false;
    return GetSpectralID() > 0;
}

int AliasAccess::GetSpectralID() const
{
    return mrContainer.GetSpectralID(mvecAliases);
}

NCDataVector<float> AliasAccess::GetSpectralID(const NCIntegralVector<unsigned int, 0u>& uids) const
{
    DV_PRECONDITION(HasSpectralID());
    return GetNumeralValues(GetSpectralID(), uids);
}

NCDataVector<float> AliasAccess::GetNumeralValues(int iAlias, const NCIntegralVector<unsigned int, 0u>& uids) const
{
    const int s = SeriesOf(iAlias);
    if (s == 0)
        return NCDataVector<float>(uids.Size());
    return mrContainer.GetNumeralValues(s, &uids);
}

NCDataVector<float> AliasAccess::TryGetNumericalVector(int iSeries,
                                                       const NCIntegralVector<unsigned int, 0u>& uids) const
{
    NCDataVector<float> result = mrContainer.GetNumeralValues(iSeries, &uids);
    if (result.GetNumMisVal() == 0)
        return result;
    const int spectral = mrContainer.GetRawSpectralID();
    if (spectral > 0 && std::find(mvecAliases.begin(), mvecAliases.end(), spectral) != mvecAliases.end()) {
        result = mrContainer.GetNumeralValues(spectral, &uids);
        if (result.GetNumMisVal() == 0)
            return result;
    }
    for (const int s : mvecAliases) {
        if (s == spectral || s == iSeries)
            continue;
        result = mrContainer.GetNumeralValues(s, &uids);
        if (result.GetNumMisVal() == 0)
            return result;
    }
    return result;
}

NCDataVector<float> AliasAccess::TryGetNumericalVector(int iSeries, const NCIntegralVector<unsigned int, 0u>& uids,
                                                       const NCIntegralVector<int, kMisInt>& positions) const
{
    NCIntegralVector<unsigned int, 0u> subset(positions.Size());
    for (int k = 1; k <= positions.Size(); ++k) {
        DV_PRECONDITION(positions[k] >= 1 && positions[k] <= uids.Size());
        subset(k) = uids[positions[k]];
    }
    return TryGetNumericalVector(iSeries, subset);
}
