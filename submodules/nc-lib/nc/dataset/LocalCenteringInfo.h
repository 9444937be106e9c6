// Local-centring values kept by name: one centre per (batch, phase,
// variable) name triple (LocalCenteringInfo, which a dataset may carry), and
// their averages over batches per (phase, variable identifier)
// (AVGLocalCenteringInfo).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"

class ConfigurationSection;
class VariableInfo;

// Streams as "LCI" version 2.
class AVGLocalCenteringInfo : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // Ordered by name without regard to case, then by identifier.
    struct Index
    {
        Index(const std::string& strName, unsigned int uID) : mstrName(strName), muID(uID) {}
        bool operator<(const Index& other) const;
        std::string mstrName;
        unsigned int muID;
    };

    AVGLocalCenteringInfo() = default;
    ~AVGLocalCenteringInfo() override;

    // Inserts or overwrites; the name must not be null.
    void AddData(const char* szName, unsigned int uID, float fValue);
    // The stored centre, or -99; the name is ignored when the phase flag is clear.
    float GetData(const char* szName, unsigned int uID) const;
    void Clear() { mmapData.clear(); }
    // A u32 count, then name, identifier and value per entry (the first of
    // keys stored twice wins); true when the stream is still good.
    bool ReadIndexToDataMap(std::istream& is);
    bool ReadStreamDirectory(std::istream& is);

    const std::map<Index, float>& GetEntries() const noexcept { return mmapData; }
    bool GetUsePhase() const noexcept { return mbUsePhase; }
    void SetUsePhase(bool b) noexcept { mbUsePhase = b; }

private:
    std::map<Index, float> mmapData;
    bool mbUsePhase = true;
};

class LocalCenteringInfo : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // The key of one centre; ordered by phase, then variable, then batch name,
    // each compared byte for byte. Streams as the light record "IndexTrippel".
    class IndexTrippel : public UStreamLightObject
    {
    public:
        IndexTrippel();
        IndexTrippel(const std::string& strBatch, const std::string& strPhase, const std::string& strVariable);
        IndexTrippel(const IndexTrippel& other);
        IndexTrippel& operator=(const IndexTrippel& other);

        bool operator<(const IndexTrippel& other) const;
        bool UnLoad(std::ostream& os) const;
        bool ReLoad(std::istream& is);

        std::string mstrBatch;
        std::string mstrPhase;
        std::string mstrVariable;
    };

    LocalCenteringInfo() = default;
    LocalCenteringInfo(const LocalCenteringInfo& other) = default;
    LocalCenteringInfo& operator=(const LocalCenteringInfo& other) = default;
    ~LocalCenteringInfo() override;

    bool operator==(const LocalCenteringInfo& other) const;

    // Inserts or overwrites; the names must not be null.
    void AddData(const char* szBatch, const char* szPhase, const char* szVariable, float fValue);
    // The stored centre, or -99; the phase name is ignored when the phase
    // flag is clear.
    float GetData(const char* szBatch, const char* szPhase, const char* szVariable) const;
    void ClearTrippel() { mmapData.clear(); }
    // Sub-section "LocalCentering" with one numbered "LCData" sub-section per
    // entry ("Center", "Batch", "Phase", "Variable"); Load replaces the entries
    // (a sub-section lacking one of the keys is skipped).
    void Save(ConfigurationSection* pSection) const;
    void Load(ConfigurationSection* pSection);
    // The averages over batches (missing values skipped) per phase and
    // variable, the variable found by its primary name among the given
    // infos; Exception for a name none of them bears.
    std::unique_ptr<AVGLocalCenteringInfo>
    BuildDefLocalCenteringInfo(const std::vector<const VariableInfo*>* pVariables) const;

    const std::map<IndexTrippel, float>& GetEntries() const noexcept { return mmapData; }
    std::int32_t GetInteger() const noexcept { return miInteger; }
    void SetInteger(std::int32_t i) noexcept { miInteger = i; }
    bool GetUsePhase() const noexcept { return mbUsePhase; }
    void SetUsePhase(bool b) noexcept { mbUsePhase = b; }

private:
    std::map<IndexTrippel, float> mmapData;
    std::int32_t miInteger = 0;
    bool mbUsePhase = true;
};
