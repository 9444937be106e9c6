// Exclusion rules of a workset and their container.
//
// An ExcludeStruct says what happens to the values of one term's variable
// before they enter a model: values beyond a limit, equal to a value,
// missing, or of a range of observation numbers are replaced or excluded.
// Limits entered as ID-series indexes, standard deviations or percentiles
// are resolved to plain values (GetLimitsFromID, CalculateValuesFromStdDevs,
// ReCalculateLimits) before TrimValue applies the rule; TrimValue never
// changes the rule.
//
// A side that is unused must carry the missing value -99 as its limit: a
// limit of 0 on the high side with the default action turns every value above
// 0 into -99 (kept as stored rules rely on it). Code that builds a rule with
// one side unused passes -99 for that side's limit.
//
// ExcludeValuesContainer owns the rules of a workset in the order they were
// appended; a rule mixing an exclusion on one side with a replacement on the
// other is split on appending, so every stored rule is either a limit rule or
// an exclusion rule.
//
// Errors: stream readers return false on damaged data and throw NCError for
// values out of range (types, observation indexes); ID-series indexes out of
// range and observations outside a renumbering map are NCError.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

using NCFloatVector = NCDataVector<float>;

class NCObservations;
class NCVariables;
class ObservationInfo;
class VariableInfo;

class ExcludeStruct : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum Type : std::int32_t
    {
        StdDev = 0,
        Value = 1,
        Percent = 2,
        LastGood = 3,
        Exclude = 4,
        ObsNumber = 5,
        DoNothing = 6,
        Missing = 7,
        FindExact = 8,
    };
    enum Component : std::int32_t
    {
        LowLimit = 0,
        HighLimit = 1,
        PercLow = 2,
        PercHigh = 3,
        NewLowVal = 4,
        NewHighVal = 5
    };

    ExcludeStruct();
    ExcludeStruct(const ColumnTerm* pTerm, float fHighLimit, float fLowLimit, float fPercHigh, float fPercLow,
                  float fNewHighVal, float fNewLowVal, Type eHighLimitType, Type eLowLimitType, Type eHighNewValueType,
                  Type eLowNewValueType, const NCIntVector* pObservations, signed char iReadLimitsFromIDs,
                  int iNumHighValues, int iNumLowValues, std::set<std::string> phaseNames);
    ExcludeStruct(const ExcludeStruct& other);
    ExcludeStruct& operator=(const ExcludeStruct& other);
    ~ExcludeStruct() override;
    void swap(ExcludeStruct& other) noexcept;

    static bool IsValidType(int v) { return v >= StdDev && v <= FindExact; }

    // A limit rule has no Exclude action.
    bool IsLimitRule() const { return meHighNewValueType != Exclude && meLowNewValueType != Exclude; }

    void SetObservations(const NCIntVector* pObservations);
    const NCIntVector* GetObservations() const noexcept { return mpObservations.get(); }

    // Replaces ID-series indexes by the variable's IDs read as numbers (the
    // missing value where the variable has no number in that series); an
    // index outside the series of the variables is NCError.
    bool GetLimitsFromID(const VariableInfo* pInfo, const NCVariables* pVariables);

    // The rule as sentences for users: none, one or two lines.
    void BuildTrimmingInformationTextVector(std::vector<std::string>& rLines, const NCVariables& variables) const;
    // The lines joined by line feeds.
    std::string BuildLimitsText(const NCVariables& variables) const;

    bool operator<(const ExcludeStruct& o) const;
    bool operator==(const ExcludeStruct& o) const;
    bool operator!=(const ExcludeStruct& o) const { return !(*this == o); }

    // Applies the rule to one value; true when it acted.
    bool TrimValue(float& rfValue, float& rfLastGood, int iObsIndex, bool& rbExcluded, const ObservationInfo& info,
                   const NCObservations& observations) const;

    // Renumbers the observation list between workset and dataset indexes; an
    // entry outside the map (to the dataset) is NCError.
    void TransformObsVectorByDSAndWSIndex(const NCIntVector* pMap, bool bToDataset);

    // ---- limits from data --------------------------------------------------------------
    void ResetLimits(const NCFloatVector& values);
    int ReCalculateLimits(NCFloatVector& values, Component eComponent, bool& rbSorted, NCIntVector* pSortedIndex,
                          bool bUseAllObservations);
    void CalculateValuesFromStdDevs(NCFloatVector& values, bool& rbSorted, NCIntVector* pSortedIndex);

    double mdExactTolerance = 5e-6;
    float mfLowLimit = 0.0f;
    float mfHighLimit = 0.0f;
    float mfPercLow = 0.0f;
    float mfPercHigh = 100.0f;
    float mfNewHighVal = NCMissing::kMis;
    float mfNewLowVal = NCMissing::kMis;

private:
    std::unique_ptr<NCIntVector> mpObservations;

public:
    signed char miReadLimitsFromIDs = 0;
    Type meHighLimitType = Value;
    Type meLowLimitType = Value;
    Type meHighNewValueType = Value;
    Type meLowNewValueType = Value;
    std::int32_t miNumLowValues = -1;
    std::int32_t miNumHighValues = -1;
    ColumnTerm mColumnTerm;
    std::set<std::string> mPhaseNames;

private:
    bool IsExact(float fValue, float fLimit) const;
};

// Sorts the values descending with missing values last (stable); rIndex gets,
// per sorted position, the position before sorting.
void SortDescendingMissingLast(NCFloatVector& rValues, NCIntVector& rIndex);

using VariableExcludeStructVecMap = std::map<unsigned int, std::vector<ExcludeStruct>>;
using VariableToLimitsMap = std::map<unsigned int, ExcludeStruct>;

// One list of one rule per variable of the limits map.
VariableExcludeStructVecMap ToExcludeStructVecMap(const VariableToLimitsMap& limits);

class ExcludeValuesContainer : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // The rules as a XAML grid and as an HTML paragraph; term names and
    // lines are escaped in both. The HTML tag (not null) wraps each name.
    std::string ToXAML(const NCVariables& variables) const;
    std::string ToHTML(const NCVariables& variables, const char* szTag) const;

    ExcludeValuesContainer();
    ExcludeValuesContainer(const ExcludeValuesContainer& other);
    ExcludeValuesContainer& operator=(const ExcludeValuesContainer& other);
    ~ExcludeValuesContainer() override;
    void swap(ExcludeValuesContainer& other) noexcept;

    int Size() const { return static_cast<int>(mpExcludeVector.size()); }
    // Rule at 1-based position ix (checked).
    const ExcludeStruct& operator[](int ix) const;

    void AppendExcludedValues(const ExcludeStruct& rule);
    void Concat(const ExcludeValuesContainer& other);
    const ExcludeStruct* FindLimit(const ColumnTerm* pTerm) const;
    // The same rule, open for change where it stands.
    ExcludeStruct* FindLimit(const ColumnTerm* pTerm);
    const ExcludeStruct* FindExclude(const ColumnTerm* pTerm) const;
    bool RemoveAll(const ColumnTerm* pTerm);
    bool RemoveLimit(const ColumnTerm* pTerm);

    bool operator==(const ExcludeValuesContainer& o) const;
    bool operator!=(const ExcludeValuesContainer& o) const { return !(*this == o); }

private:
    template <class Pred>
    const ExcludeStruct* FindFirst(const ColumnTerm* pTerm, Pred pred) const;
    template <class Pred>
    bool RemoveIf(const ColumnTerm* pTerm, Pred pred);

    std::vector<std::unique_ptr<ExcludeStruct>> mpExcludeVector;
};
