// A read-only view of one container's identifier series through a list of
// shown series (the aliases): labels, identifiers and numeric readings.
#pragma once

#include <string>
#include <vector>

#include "nc/dataset/varobs.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class AliasAccess
{
public:
    // Aliases 1..n over every series the container has now.
    explicit AliasAccess(const VarObs& container);
    // The given shown series.
    AliasAccess(const VarObs& container, std::vector<int> aliases);

    int SizeAliases() const { return static_cast<int>(mvecAliases.size()); }
    const std::vector<int>& GetAliases() const noexcept { return mvecAliases; }
    const std::string& GetRawAliasName(int iAlias) const;
    std::string GetAliasNameWithDescription(int iAlias) const;
    std::string GetAlias(int iAlias, const VarObsInfo& info) const;
    float GetAliasAsFloat(int iAlias, const VarObsInfo& info) const;
    std::string GetPreferredAlias(int iSeries, const VarObsInfo& info) const;
    bool IsAliasNumeral(int iAlias) const;
    bool IsVariable() const;
    bool HasSpectralID() const;
    int GetSpectralID() const;
    NCDataVector<float> GetSpectralID(const NCIntegralVector<unsigned int, 0u>& uids) const;
    NCDataVector<float> GetNumeralValues(int iAlias, const NCIntegralVector<unsigned int, 0u>& uids) const;
    NCDataVector<float> TryGetNumericalVector(int iSeries, const NCIntegralVector<unsigned int, 0u>& uids) const;
    NCDataVector<float> TryGetNumericalVector(int iSeries, const NCIntegralVector<unsigned int, 0u>& uids,
                                              const NCIntegralVector<int, NCMissing::kMisInt>& positions) const;

private:
    // The series of an alias, or 0 when the alias is out of range.
    int SeriesOf(int iAlias) const;
    void CheckKind(const VarObsInfo& info) const;

    const VarObs& mrContainer;
    std::vector<int> mvecAliases;
};
