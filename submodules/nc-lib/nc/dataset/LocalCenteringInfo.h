// Local-centring values kept by name: one centre per (batch, phase,
// variable) name triple. A dataset may carry one.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "dvstream/UStream.h"
#include "nc/dataset/DatasetStreaming.h"

class LocalCenteringInfo : public UStreamBase
{
    DS_USTREAMABLE_VERSIONED(UStreamBase)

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
