// Phase trimming of batch worksets: per phase, the first or last
// observations of each batch, the observations whose value of a chosen
// variable passes a limit, or all but every n-th observation are excluded.
//
// TrimPhasSpecs is the trimming rule of one phase; TrimPhaseSpecsVector holds
// the rules of a workset by phase number. Stored operators outside
// 0..4, unknown type bits and negative counts are refused with NCError where
// read; a configuration section with such values loads the defaults for them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class ConfigurationSection;

class TrimPhasSpecs : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum TypeBits : std::int32_t
    {
        TrimFirst = 1,
        TrimLast = 2,
        TrimByVar = 4,
        Downsample = 8
    };
    enum Operator : std::int32_t
    {
        Less = 0,
        Greater = 1,
        LessOrEqual = 2,
        GreaterOrEqual = 3,
        OutsideRange = 4
    };

    TrimPhasSpecs() = default;
    TrimPhasSpecs(int iType, int iNumInBeg, int iNumInEnd, Operator eOp, float fLimit1, float fLimit2,
                  unsigned int uVar, int iSamplingRate);
    TrimPhasSpecs(const TrimPhasSpecs&) = default;
    TrimPhasSpecs& operator=(const TrimPhasSpecs&) = default;
    ~TrimPhasSpecs() override;

    void Save(ConfigurationSection* pSection) const;
    void Load(const ConfigurationSection* pSection);
    bool SupplyVar(unsigned int& ruVar) const;
    std::string GetExpression(const char* szVarName, const std::string& strUnit) const;
    // The positions newly excluded; see the workset's phase trimming.
    NCIntVector GetExcluded(int iNumObs, NCIntVector* pExcluded, const NCIntVector* pBatchStarts,
                            const NCDataVector<float>* pVarVec, bool bRelativeToBatchStart);

    unsigned int muVar = UNIQUEID_UNKNOWN;
    std::int32_t miType = TrimFirst;
    Operator meOperator = Less;
    float mfLimit1 = NCMissing::kMis;
    float mfLimit2 = NCMissing::kMis;
    std::int32_t miNumInBeg = 0;
    std::int32_t miNumInEnd = 0;
    std::int32_t miSamplingRate = 1;
};

bool operator<(const TrimPhasSpecs& a, const TrimPhasSpecs& b);
bool operator==(const TrimPhasSpecs& a, const TrimPhasSpecs& b);
inline bool operator!=(const TrimPhasSpecs& a, const TrimPhasSpecs& b)
{
    return !(a == b);
}

class TrimPhaseSpecsVector : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using SpecList = std::vector<TrimPhasSpecs*>;

    TrimPhaseSpecsVector();
    TrimPhaseSpecsVector(const TrimPhaseSpecsVector& other);
    TrimPhaseSpecsVector& operator=(const TrimPhaseSpecsVector& other);
    ~TrimPhaseSpecsVector() override;
    void swap(TrimPhaseSpecsVector& other) noexcept;
    void Clear();

    void Add(const TrimPhasSpecs* pSpec, int iPhase);
    // Takes the list; an existing list of the phase is replaced.
    void Add(SpecList* pList, int iPhase);
    void Remove(int iPhase);
    static void DeleteVector(SpecList* pList);

    void Save(ConfigurationSection* pSection) const;
    void Load(ConfigurationSection* pSection);

    const std::map<std::int32_t, SpecList*>& GetPhaseMap() const noexcept { return mPhaseMap; }
    bool operator==(const TrimPhaseSpecsVector& o) const;
    bool operator!=(const TrimPhaseSpecsVector& o) const { return !(*this == o); }

private:
    std::map<std::int32_t, SpecList*> mPhaseMap;
};
