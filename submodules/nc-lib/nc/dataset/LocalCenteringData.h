// Local centring by identifier keys: centre values per variable and per pair
// of (identifier series, identifier text) keys, subtracted from the values a
// data container hands out, and the per-variable fallback centres a model
// keeps for observations without an entry of their own.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

class DatasetProjectServices;
class NCVariables;

// An identifier key: a 1-based identifier series and the text an observation
// carries there. (-1, "") is the default key, which matches any observation.
struct LocalCenteringKey
{
    int miSeries = -1;
    std::string mstrValue;

    static LocalCenteringKey Make(int iSeries, const char* szValue);
    bool IsDefault() const { return miSeries == -1 && mstrValue.empty(); }
    bool Matches(const ObservationInfo& obs) const { return miSeries >= 1 && obs.GetUserID(miSeries) == mstrValue; }
    bool operator<(const LocalCenteringKey& o) const
    {
        return miSeries != o.miSeries ? miSeries < o.miSeries : mstrValue < o.mstrValue;
    }
    bool operator==(const LocalCenteringKey& o) const { return miSeries == o.miSeries && mstrValue == o.mstrValue; }
};

// Streams as "DCV" version 1.
class DefaultCenterValues : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using Entry = std::pair<LocalCenteringKey, float>;
    using KeyPair = std::pair<LocalCenteringKey, LocalCenteringKey>;

    // The first entry of the variable's list that matches the observation; 0
    // when none does or the variable is absent.
    float GetDefaultValue(unsigned int uVarID, const ObservationInfo& obs) const;
    float GetDefaultValue(unsigned int uVarID, const std::string& strID) const;
    bool HasVar(unsigned int uVarID) const { return mmapValues.count(uVarID) != 0; }
    int SizeVars() const { return static_cast<int>(mmapValues.size()); }
    NCIntegralVector<unsigned int, 0u> GetVariableIDs() const;
    void Clear() { mmapValues.clear(); }
    // Adds the variables of other that are not present yet.
    void Add(const DefaultCenterValues& other);
    // Replaces the variable's list by the defaults the used keys give.
    void AddVar(unsigned int uVarID, const std::map<KeyPair, float>& used);
    static void AddBatchDefaults(std::vector<Entry>& rList, const std::map<KeyPair, float>& used);

    const std::map<unsigned int, std::vector<Entry>>& GetValues() const noexcept { return mmapValues; }

private:
    std::map<unsigned int, std::vector<Entry>> mmapValues;
};

// Streams as "LCD" version 1.
class LocalCenteringData : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using InnerMap = std::map<LocalCenteringKey, float>;
    using OuterMap = std::map<LocalCenteringKey, InnerMap>;

    // Stores under outer key (s2, t2) and inner key (s1, t1); -99 removes the entry.
    void AddInfo(float fValue, unsigned int uVarID, int iSeries1, const char* szValue1, int iSeries2,
                 const char* szValue2);
    // Reads outer key (s1, t1) and inner key (s2, t2); see the means for absent keys.
    float GetInfo(unsigned int uVarID, int iSeries1, const char* szValue1, int iSeries2, const char* szValue2) const;
    void Add(const LocalCenteringData& other);
    NCIntegralVector<unsigned int, 0u> GetVariableIDs() const;
    bool IsEmpty() const { return mmapTable.empty(); }
    // Removes the variables the project no longer has.
    void PurgeUnUsedVars(const NCVariables& variables);
    // 1 and every identifier series (from 2) in which a centred variable has
    // a non-empty identifier, ascending; cached until the table changes.
    std::vector<int> GetUsedVarAliases(const NCVariables& variables) const;
    // True when some listed variable gets a non-zero centre for some observation.
    bool HasLocalCenteringData(const NCIntegralVector<unsigned int, 0u>& varIDs, const ObservationInfoVector& obs,
                               const DefaultCenterValues* pDefaults) const;
    // The same for identifier texts: a key of any series (at least 1) whose
    // text equals a name matches it, else the default key; the defaults are
    // looked up by the name.
    bool HasLocalCenteringData(const NCIntegralVector<unsigned int, 0u>& varIDs, const std::vector<std::string>& names,
                               const DefaultCenterValues* pDefaults) const;

    // One column of centres per centred variable of varIDs (all-zero columns
    // dropped), one row per observation; returns the default values used.
    std::shared_ptr<const DefaultCenterValues>
    GetSubtractionMatrix(NCDataMatrix<float>& rCentres, NCIntegralVector<unsigned int, 0u>& rCentredIDs,
                         const ObservationInfoVector& obs, const NCIntegralVector<unsigned int, 0u>& varIDs,
                         const DatasetProjectServices& project,
                         std::shared_ptr<const DefaultCenterValues> pDefaults) const;
    // Subtracts the centres from the values in place; missing values stay missing.
    std::shared_ptr<const DefaultCenterValues> Subtract(NCDataMatrix<float>& rData, const ObservationInfoVector& obs,
                                                        const NCIntegralVector<unsigned int, 0u>& varIDs,
                                                        const DatasetProjectServices& project,
                                                        std::shared_ptr<const DefaultCenterValues> pDefaults) const;

    const std::map<unsigned int, OuterMap>& GetTable() const noexcept { return mmapTable; }

    // Row names of the key combinations, numbered from 1 in the order of first
    // appearance (variables, outer keys, inner keys ascending): "inner - outer"
    // when both texts are set, the one that is set, "Default" when neither.
    std::unique_ptr<std::map<std::string, int>> GetIDNames() const;
    // One row per variable (ascending identifier), one column per name of the
    // map (GetIDNames when null); -99 where the variable has no value for a
    // name. NCInternalError for a combination the map does not name or a map
    // index outside 1..its size.
    NCDataMatrix<float> GetLocalCenteringDataAsMat(const std::map<std::string, int>* pNames) const;

private:
    std::map<unsigned int, OuterMap> mmapTable;
    mutable std::set<int> msetUsedAliases;
};
