// The recipe of a batch-level dataset made from one phase model: the items
// taken from the model (duration, end point, scores, raw data, summaries)
// and whether the average batch stood in for missing phases. Both records
// are light records ("BLC" 2 and "CBLI" 1) written by their holder.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"

class NCDataContainerBase;
class VariableInfo;

class BatchLevelComponent : public UStreamLightObject
{
public:
    static constexpr unsigned short kVersion = 2;
    static constexpr const char* kMagic = "BLC";

    enum EType : std::int16_t
    {
        DURATION = 0,
        END_POINT = 1,
        SCORES = 2,
        RAWDATA = 3,
        EXTRA_VARIABLES = 4,
        SUMMARY = 5,
        NOT_DEFINED = 6
    };
    enum ESummaryType : std::int32_t
    {
        SUMMARY_MIN = 1,
        SUMMARY_MAX = 2,
        SUMMARY_MEAN = 4,
        SUMMARY_MEDIAN = 8,
        SUMMARY_STD_DEV = 16,
        SUMMARY_ROBUST_STD_DEV = 32,
        SUMMARY_INTERQUARTILE = 64,
        SUMMARY_SLOPE = 128,
        SUMMARY_ALL = 255
    };

    BatchLevelComponent() : UStreamLightObject(kVersion, kMagic) {}
    // The component a variable of a batch-level dataset was made from; a
    // variable type above 21 is NCError.
    explicit BatchLevelComponent(const VariableInfo& info);

    bool operator==(const BatchLevelComponent& o) const;
    bool operator<(const BatchLevelComponent& o) const;

    int GetComponent() const noexcept { return miComponent; }
    unsigned int GetVariableID() const noexcept { return mnVariableID; }
    // Records of older releases: scores of all components, or no variable.
    bool NeedsFixingOfOldVersion() const;

    bool UnLoad(std::ostream& os) const;
    // Reads a body of the stored version (1 or 2; false for any other).
    bool ReLoad(std::istream& is);

    EType meType = NOT_DEFINED;
    std::uint32_t mnVariableID = UNIQUEID_UNKNOWN;
    std::int32_t miComponent = -2;
    std::int32_t miSummaryType = -2;
};

class CreateBatchLevelInfo : public UStreamLightObject
{
public:
    static constexpr unsigned short kVersion = 1;
    static constexpr const char* kMagic = "CBLI";

    CreateBatchLevelInfo() : UStreamLightObject(kVersion, kMagic) {}
    virtual ~CreateBatchLevelInfo() = default;
    CreateBatchLevelInfo(const CreateBatchLevelInfo&) = default;
    CreateBatchLevelInfo& operator=(const CreateBatchLevelInfo&) = default;

    bool operator==(const CreateBatchLevelInfo& o) const
    {
        return mvComponents == o.mvComponents && mbUseAverageBatch == o.mbUseAverageBatch;
    }

    // The first component of that kind, or null.
    const BatchLevelComponent* Find(BatchLevelComponent::EType eType) const;
    bool HasScores() const { return Find(BatchLevelComponent::SCORES) != nullptr; }

    bool UnLoad(std::ostream& os) const;
    // Reads the body into an empty recipe (a non-empty one is NCInternalError).
    bool ReLoad(std::istream& is);

    // The log text of the recipe; variables are named from the container's
    // project (an unknown one by its identifier).
    std::string GetLog(std::shared_ptr<const NCDataContainerBase> pContainer) const;

    std::vector<BatchLevelComponent> mvComponents;
    bool mbUseAverageBatch = true;
};

class CreateBatchLevelUtilities
{
public:
    CreateBatchLevelUtilities() = delete;
    // The set bits among the low 8 bits; 0 for a negative mask.
    static int CountSummaryTypes(int iMask);
};
