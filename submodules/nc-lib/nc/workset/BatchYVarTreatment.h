// How a batch Y variable (maturity or time) is prepared before modelling:
// smoothed, shifted to start at 0 and normalised to a common range, with the
// common start, end and length that normalisation and alignment use.
//
// A treatment is made with bits only and completed once by Initialize. A
// stored treatment is read as stored: the preprocessing acts on the bits 1, 2
// and 4 alone, and any negative length initialises it again. Only a missing
// or damaged entry fails the read (false).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "dvstream/UStream.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCDataContainerBase;

class BatchYVarTreatment : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum Bits : std::int32_t
    {
        SMOOTHED = 1,
        SHIFTED = 2,
        NORMALIZED = 4,
        DEFAULT_PREPROCESSING = 8,
        ORDINARY_Y = 16
    };

    explicit BatchYVarTreatment(int iTreatment = 0);
    BatchYVarTreatment(const BatchYVarTreatment&) = default;
    BatchYVarTreatment& operator=(const BatchYVarTreatment&) = default;
    ~BatchYVarTreatment() override;

    bool operator==(const BatchYVarTreatment& o) const;
    bool operator!=(const BatchYVarTreatment& o) const { return !(*this == o); }

    void Initialize(const NCDataVector<float>& values, const NCIntVector& phaseBeginnings,
                    const NCDataVector<float>* pAlignValues);

    static int GetDefaultTreatment(unsigned int uVarID, std::shared_ptr<const NCDataContainerBase> pContainer);
    static BatchYVarTreatment GetDefaultTreatment2(unsigned int uVarID,
                                                   std::shared_ptr<const NCDataContainerBase> pContainer);
    static int GetTreatmentFromVariableNameForBackwardsCompatibility(const std::string& strName);
    static std::string ToString(int iTreatment);

    std::int32_t miTreatment = 0;
    float mfTargetStart = NCMissing::kMis;
    float mfTargetRange = NCMissing::kMis;
    float mfStartPoint = NCMissing::kMis;
    float mfEndPoint = NCMissing::kMis;
    std::int32_t miLength = -1;
    std::string mstrAlignByBatch;
};
