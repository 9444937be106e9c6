// The scaling of one model term: how its column is centred,
// how it is weighted and whether it takes part in block scaling.
//
// Invariant: a PercentOfMean base scaling is never paired with no centring.
// The constructor refuses such a pair as an internal error; the stream
// reader refuses it (and enumeration values outside their ranges) with
// NCError; the configuration reader skips keys whose values are out of range.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "dvstream/UStream.h"
#include "nc/util/MissingValue.h"

class ConfigurationSection;

struct ScaleE
{
    enum Scale : std::int32_t
    {
        None = 0,
        UnitVariance = 1,
        Pareto = 2,
        Frozen = 3,
        Lagged = 4,
        PercentOfMean = 5
    };
};

struct CenterTypeE
{
    enum CenterType : std::int32_t
    {
        None = 0,
        Frozen = 1,
        Centered = 2
    };
};

struct BlockScaleTypeE
{
    enum ScaleType : std::int32_t
    {
        None = 0,
        InvSqrt = 1,
        InvFourthRoot = 2
    };
};

class ScaleStruct : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    ScaleStruct() = default;
    ScaleStruct(ScaleE::Scale eScale, CenterTypeE::CenterType eCenter, float fModifier,
                BlockScaleTypeE::ScaleType eBlockScale, int iBlockNo, float fOffset);
    ScaleStruct(const ScaleStruct&) = default;
    ScaleStruct& operator=(const ScaleStruct&) = default;
    ~ScaleStruct() override;

    bool operator==(const ScaleStruct& o) const;
    bool operator!=(const ScaleStruct& o) const { return !(*this == o); }

    // The short display name of the (base scaling, centring) pair, translated.
    std::string GetScaleName() const;
    static std::string GetBlockScaleTypeName(BlockScaleTypeE::ScaleType eType);
    std::string GetBlockScaleTypeName() const { return GetBlockScaleTypeName(meBlockScale); }

    // Six keys: BaseScale, CenterType, Modifier, Offset, BlockScale, BlockNo.
    void Save(ConfigurationSection* pSection) const;
    // Absent keys (and enumeration values out of range) leave the member as it was.
    void Load(const ConfigurationSection* pSection);

    // Whether the pair and the enumeration values are valid.
    bool IsValid() const;
    static bool IsValidScale(int v) { return v >= ScaleE::None && v <= ScaleE::PercentOfMean; }
    static bool IsValidCenter(int v) { return v >= CenterTypeE::None && v <= CenterTypeE::Centered; }
    static bool IsValidBlockScale(int v) { return v >= BlockScaleTypeE::None && v <= BlockScaleTypeE::InvFourthRoot; }

    ScaleE::Scale meBaseScale = ScaleE::UnitVariance;
    CenterTypeE::CenterType meCenter = CenterTypeE::Centered;
    float mfModifier = 1.0f;
    float mfOffset = NCMissing::kMis;
    BlockScaleTypeE::ScaleType meBlockScale = BlockScaleTypeE::None;
    std::int32_t miBlockNo = 0;
};
