#include "nc/dataset/LocalCenteringInfo.h"

#include <istream>
#include <ostream>
#include <tuple>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_DATA(LocalCenteringInfo, 1, "FULL_LCI");

namespace
{
constexpr unsigned short kTrippelVersion = 1;
constexpr const char* kTrippelMagic = "IndexTrippel";
} // namespace

LocalCenteringInfo::IndexTrippel::IndexTrippel() : UStreamLightObject(kTrippelVersion, kTrippelMagic) {}

LocalCenteringInfo::IndexTrippel::IndexTrippel(const std::string& strBatch, const std::string& strPhase,
                                               const std::string& strVariable)
    : UStreamLightObject(kTrippelVersion, kTrippelMagic), mstrBatch(strBatch), mstrPhase(strPhase),
      mstrVariable(strVariable)
{
}

LocalCenteringInfo::IndexTrippel::IndexTrippel(const IndexTrippel& other)
    : UStreamLightObject(kTrippelVersion, kTrippelMagic), mstrBatch(other.mstrBatch), mstrPhase(other.mstrPhase),
      mstrVariable(other.mstrVariable)
{
}

LocalCenteringInfo::IndexTrippel& LocalCenteringInfo::IndexTrippel::operator=(const IndexTrippel& other)
{
    mstrBatch = other.mstrBatch;
    mstrPhase = other.mstrPhase;
    mstrVariable = other.mstrVariable;
    return *this;
}

bool LocalCenteringInfo::IndexTrippel::operator<(const IndexTrippel& other) const
{
    return std::tie(mstrPhase, mstrVariable, mstrBatch) <
           std::tie(other.mstrPhase, other.mstrVariable, other.mstrBatch);
}

bool LocalCenteringInfo::IndexTrippel::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 3);
    WriteToStream(mstrBatch, dir.GetOutput(0));
    WriteToStream(mstrPhase, dir.GetOutput(1));
    WriteToStream(mstrVariable, dir.GetOutput(2));
    dir.Close();
    return os.good();
}

bool LocalCenteringInfo::IndexTrippel::ReLoad(std::istream& is)
{
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mstrBatch, dir, 0, true);
        ReadFromStreamDir(mstrPhase, dir, 1, true);
        ReadFromStreamDir(mstrVariable, dir, 2, true);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

LocalCenteringInfo::~LocalCenteringInfo() = default;

bool LocalCenteringInfo::operator==(const LocalCenteringInfo& other) const
{
    if (miInteger != other.miInteger || mbUsePhase != other.mbUsePhase || mmapData.size() != other.mmapData.size())
        return false;
    auto it = other.mmapData.begin();
    for (const auto& [key, value] : mmapData) {
        if (key < it->first || it->first < key || value != it->second)
            return false;
        ++it;
    }
    return true;
}

void LocalCenteringInfo::AddData(const char* szBatch, const char* szPhase, const char* szVariable, float fValue)
{
    DV_PRECONDITION(szBatch && szPhase && szVariable);
    mmapData[IndexTrippel(szBatch, szPhase, szVariable)] = fValue;
}

float LocalCenteringInfo::GetData(const char* szBatch, const char* szPhase, const char* szVariable) const
{
    DV_PRECONDITION(szBatch && szVariable && (szPhase || !mbUsePhase));
    const auto it = mmapData.find(IndexTrippel(szBatch, mbUsePhase ? szPhase : "", szVariable));
    return it == mmapData.end() ? -99.0f : it->second;
}

bool LocalCenteringInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 3);
    std::ostream& o = dir.GetOutput(0);
    const auto n = static_cast<std::uint32_t>(mmapData.size());
    WriteToStream(n, o);
    for (const auto& [key, value] : mmapData) {
        WriteToStream(key, o);
        WriteToStream(value, o);
    }
    WriteToStream(miInteger, dir.GetOutput(1));
    WriteToStream(mbUsePhase, dir.GetOutput(2));
    dir.Close();
    return os.good();
}

bool LocalCenteringInfo::UStreamableRead(std::istream& is, unsigned short)
{
    // Every stored version is read the same way.
    mmapData.clear();
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        std::istream* pItem = dir.GetInput(0);
        if (!pItem)
            GenericStreamFuncs::ThrowItemMissing();
        std::uint32_t n = 0;
        if (!GenericStreamFuncs::detail::ReadCount(n, *pItem, 4 + 4))
            GenericStreamFuncs::ThrowReadFailed();
        for (std::uint32_t k = 0; k < n; ++k) {
            IndexTrippel key;
            float fValue = 0.0f;
            ReadFromStream(key, *pItem, true);
            ReadFromStream(fValue, *pItem, true);
            mmapData.emplace(std::move(key), fValue);
        }
        if (!ReadFromStreamDir(miInteger, dir, 1, false))
            miInteger = -1;
        if (!ReadFromStreamDir(mbUsePhase, dir, 2, false))
            mbUsePhase = true;
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
