#include "nc/project/ProjectVersion.h"

#include <array>
#include <ctime>
#include <istream>
#include <ostream>

#include "dvstream/BinaryIO.h"
#include "dvstream/StreamSource.h"
#include "utl/DvStdString.h"
#include "utl/DvSystemInfo.h"

#include "nc/project/Project.h"
#include "nc/util/NCError.h"

DV_USTREAMABLE_DEFINE_DATA(ProjectVersion, 1, "PV");

const std::uint8_t ProjectVersion::kScrambleKey[3] = {0x5A, 0xC3, 0x17};

namespace
{
enum class EntryType : char
{
    Text = 's',
    Four = '4',
    Two = '2',
    Block = 'b'
};

// The tags of the format. The password tag is six raw bytes.
const char kPasswordTag[] = {'\x37', '\x48', '\x6A', '\x3D', '\xB4', '\x2A'};

struct Tag
{
    const char* szTag;
    std::size_t nLength;
};

template <std::size_t N>
constexpr Tag T(const char (&sz)[N])
{
    return {sz, N - 1};
}

enum ETag
{
    eCreatorApp,
    eModifierApp,
    eCreatorUser,
    eModifierUser,
    eCreated,
    eModified,
    eCreatorAppMajor,
    eCreatorAppMinor,
    eModifierAppMajor,
    eModifierAppMinor,
    eCreatorProjectVersion,
    eModifierProjectVersion,
    eLockPassWord,
    eLockUser,
    eLockComputer,
    eLockTime,
    eLockText,
    eRevCreated,
    eRevModified,
    eBuildCreated,
    eBuildModified,
    eNumTags
};

const std::array<Tag, eNumTags> kTags = {T("CreatorApp"),
                                         T("ModifierApp"),
                                         T("CreatorUser"),
                                         T("ModifierUser"),
                                         T("Created"),
                                         T("Modified"),
                                         T("CreatorAppMajor"),
                                         T("CreatorAppMinor"),
                                         T("ModifierAppMajor"),
                                         T("ModifierAppMinor"),
                                         T("CreatorProjectVersion"),
                                         T("ModifierProjectVersion"),
                                         Tag{kPasswordTag, sizeof kPasswordTag},
                                         T(">^j 7a6"),
                                         T("ns /} \""),
                                         T("=?nH4a"),
                                         T("]&kNh2"),
                                         T("RevCreated"),
                                         T("RevModified"),
                                         T("BuildCreated"),
                                         T("BuildModified")};

int FindTag(const std::string& strTag)
{
    for (int i = 0; i < eNumTags; ++i)
        if (strTag.size() == kTags[i].nLength &&
            strTag.compare(0, std::string::npos, kTags[i].szTag, kTags[i].nLength) == 0)
            return i;
    return -1;
}

// The entry head: tag length, tag bytes and type code of the tag at
// position iTag of the table.
bool WriteTag(int iTag, EntryType eType, std::ostream& os)
{
    const Tag& tag = kTags[static_cast<std::size_t>(iTag)];
    const auto n = static_cast<std::uint16_t>(tag.nLength);
    const char c = static_cast<char>(eType);
    return WriteTwoBytes(&n, 1, os) && WriteBytes(tag.szTag, static_cast<int>(tag.nLength), os) &&
           WriteBytes(&c, 1, os);
}

// Exclusive-or of every byte with the key; the same call undoes it.
std::string Scramble(const std::string& strBytes)
{
    std::string out = strBytes;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(static_cast<std::uint8_t>(out[i]) ^ ProjectVersion::kScrambleKey[i % 3]);
    return out;
}

// A name the legacy text form can hold: non-empty 7-bit text.
std::string LegacyName(const std::string& strName)
{
    if (strName.empty())
        return "<unknown>";
    std::string out = strName;
    for (char& c : out)
        if (static_cast<unsigned char>(c) > 127 || c == '\0')
            c = '?';
    return out;
}

std::uint32_t Now()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

bool ReadType(EntryType& eType, std::istream& is)
{
    char c = 0;
    if (!ReadBytes(&c, 1, is))
        return false;
    eType = static_cast<EntryType>(c);
    return true;
}

bool ReadText(std::string& strText, std::istream& is)
{
    try {
        return ReadBinaryString(strText, is);
    } catch (const std::exception&) {
        // A legacy byte without a character: the record is unreadable.
        is.setstate(std::ios_base::failbit);
        return false;
    }
}

bool ReadBlockValue(std::string& strBytes, std::istream& is)
{
    std::uint32_t n = 0;
    return ReadFourBytes(&n, 1, is) && DvStreamBounds::ReadToString(strBytes, n, is);
}
} // namespace

ProjectVersion::ProjectVersion()
{
    SetLastModified(eCurrentVersion);
    mstrCreatorApp = mstrModifierApp;
    mstrCreatorUser = mstrModifierUser;
    miCreated = miModified;
    muCreatorAppMajor = muModifierAppMajor;
    muCreatorAppMinor = muModifierAppMinor;
    muRevCreated = muRevModified;
    muBuildCreated = muBuildModified;
    muCreatorProjectVersion = muModifierProjectVersion;
}

ProjectVersion::ProjectVersion(std::istream& is) : ProjectVersion()
{
    is >> *this;
}

ProjectVersion::~ProjectVersion() = default;

void ProjectVersion::Clear()
{
    mstrCreatorApp = mstrModifierApp = mstrCreatorUser = mstrModifierUser = "<unknown>";
    miCreated = miModified = 0;
    muCreatorAppMajor = muCreatorAppMinor = muModifierAppMajor = muModifierAppMinor = 0;
    muRevCreated = muRevModified = muBuildCreated = muBuildModified = 0;
    muCreatorProjectVersion = muModifierProjectVersion = 0;
    mstrLockPassWord.clear();
    mstrLockUser.clear();
    mstrLockComputer.clear();
    mstrLockText.clear();
    miLockTime = 0;
}

void ProjectVersion::SetLastModified(std::uint16_t uFileVersion)
{
    mstrModifierApp = DvSystemInfo::GetApplicationName();
    mstrModifierUser = DvSystemInfo::DvGetUserName();
    int iMajor = 0, iMinor = 0, iThird = 0, iBuild = 0;
    DvSystemInfo::GetApplicationVersion(iMajor, iMinor, iThird, iBuild, nullptr);
    muModifierAppMajor = static_cast<std::uint16_t>(iMajor);
    muModifierAppMinor = static_cast<std::uint16_t>(iMinor);
    muRevModified = static_cast<std::uint16_t>(iThird);
    muBuildModified = static_cast<std::uint16_t>(iBuild);
    muModifierProjectVersion = uFileVersion;
    miModified = Now();
    if (uFileVersion < muCreatorProjectVersion)
        muCreatorProjectVersion = uFileVersion;
}

void ProjectVersion::SetLockPassWord(const std::string& strPassword, const std::string& strText)
{
    // The password ends at its first zero byte, as the stored block does.
    mstrLockPassWord = strPassword.substr(0, strPassword.find('\0'));
    SetLastModified(eCurrentVersion);
    if (!mstrLockPassWord.empty()) {
        mstrLockText = strText;
        miLockTime = Now();
        mstrLockUser = mstrModifierUser;
        mstrLockComputer = DvSystemInfo::DvGetComputerName();
    } else {
        mstrLockUser.clear();
        mstrLockComputer.clear();
        mstrLockText.clear();
        miLockTime = 0;
    }
}

bool ProjectVersion::CheckLockPassWord(const std::string& strCandidate) const
{
    if (strCandidate.size() != mstrLockPassWord.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < strCandidate.size(); ++i)
        diff |= static_cast<unsigned char>(strCandidate[i] ^ mstrLockPassWord[i]);
    return diff == 0;
}

bool ProjectVersion::CheckLockPassWordIgnoringCase(const std::string& strCandidate) const
{
    return DvStdString::CompareNoCase(strCandidate, mstrLockPassWord) == 0;
}

// ---- entries -------------------------------------------------------------------------------

bool ProjectVersion::WriteAnsiBinaryString(int iTag, const std::string& strText, std::ostream& os)
{
    return WriteTag(iTag, EntryType::Text, os) && WriteASCIIBinaryString(LegacyName(strText), os);
}

bool ProjectVersion::WriteBinaryString(int iTag, const std::string& strText, std::ostream& os)
{
    return WriteTag(iTag, EntryType::Text, os) && ::WriteBinaryString(strText, os);
}

bool ProjectVersion::WriteFourBytes(int iTag, std::uint32_t uValue, std::ostream& os)
{
    return WriteTag(iTag, EntryType::Four, os) && ::WriteFourBytes(&uValue, 1, os);
}

bool ProjectVersion::WriteTwoBytes(int iTag, std::uint16_t uValue, std::ostream& os)
{
    return WriteTag(iTag, EntryType::Two, os) && ::WriteTwoBytes(&uValue, 1, os);
}

bool ProjectVersion::WriteBlock(int iTag, const std::string& strBytes, std::ostream& os)
{
    const auto n = static_cast<std::uint32_t>(strBytes.size());
    return WriteTag(iTag, EntryType::Block, os) && ::WriteFourBytes(&n, 1, os) &&
           WriteBytes(strBytes.data(), static_cast<int>(n), os);
}

bool ProjectVersion::SkipEntry(std::istream& is)
{
    EntryType eType{};
    if (!ReadType(eType, is))
        return false;
    std::string strSkipped;
    switch (eType) {
    case EntryType::Two:
        return DvStreamBounds::ReadToString(strSkipped, 2, is);
    case EntryType::Four:
        return DvStreamBounds::ReadToString(strSkipped, 4, is);
    case EntryType::Block:
        return ReadBlockValue(strSkipped, is);
    case EntryType::Text:
        return ReadText(strSkipped, is);
    }
    return false;
}

// ---- streaming -----------------------------------------------------------------------------

bool ProjectVersion::UStreamableWrite(std::ostream& os)
{
    if (mnStoredVersion > static_cast<unsigned short>(MyStreamableData.GetMyUStreamVersionNumber()))
        return false;
    // The stored block: the scrambled password and its zero byte as it is.
    const std::string strBlock = Scramble(mstrLockPassWord) + '\0';
    const bool bOk =
        WriteAnsiBinaryString(eCreatorApp, mstrCreatorApp, os) &&
        WriteAnsiBinaryString(eModifierApp, mstrModifierApp, os) &&
        WriteBinaryString(eCreatorUser, mstrCreatorUser, os) &&
        WriteBinaryString(eModifierUser, mstrModifierUser, os) && WriteFourBytes(eCreated, miCreated, os) &&
        WriteFourBytes(eModified, miModified, os) && WriteTwoBytes(eCreatorAppMajor, muCreatorAppMajor, os) &&
        WriteTwoBytes(eCreatorAppMinor, muCreatorAppMinor, os) &&
        WriteTwoBytes(eModifierAppMajor, muModifierAppMajor, os) &&
        WriteTwoBytes(eModifierAppMinor, muModifierAppMinor, os) &&
        WriteTwoBytes(eCreatorProjectVersion, muCreatorProjectVersion, os) &&
        WriteTwoBytes(eModifierProjectVersion, muModifierProjectVersion, os) &&
        WriteBlock(eLockPassWord, strBlock, os) && WriteBinaryString(eLockUser, mstrLockUser, os) &&
        WriteBinaryString(eLockComputer, mstrLockComputer, os) && WriteFourBytes(eLockTime, miLockTime, os) &&
        WriteBinaryString(eLockText, mstrLockText, os) && WriteTwoBytes(eRevCreated, muRevCreated, os) &&
        WriteTwoBytes(eRevModified, muRevModified, os) && WriteTwoBytes(eBuildCreated, muBuildCreated, os) &&
        WriteTwoBytes(eBuildModified, muBuildModified, os);
    const std::uint16_t uEnd = 0;
    return bOk && ::WriteTwoBytes(&uEnd, 1, os);
}

bool ProjectVersion::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    Clear();
    mnStoredVersion = nStoredVersion;
    const auto fail = [&is] {
        is.setstate(std::ios_base::failbit);
        return false;
    };
    for (;;) {
        std::uint16_t nTag = 0;
        if (!ReadTwoBytes(&nTag, 1, is) || nTag == 0)
            break;
        std::string strTag;
        if (!DvStreamBounds::ReadToString(strTag, nTag, is))
            return fail();
        const int iTag = FindTag(strTag);
        if (iTag < 0) {
            if (!SkipEntry(is))
                return fail();
            continue;
        }
        EntryType eType{};
        if (!ReadType(eType, is))
            return fail();
        // A known tag with another type than its own makes the record unreadable.
        const auto expect = [&](EntryType e) { return eType == e; };
        bool bOk = false;
        switch (iTag) {
        case eCreatorApp:
            bOk = expect(EntryType::Text) && ReadText(mstrCreatorApp, is);
            break;
        case eModifierApp:
            bOk = expect(EntryType::Text) && ReadText(mstrModifierApp, is);
            break;
        case eCreatorUser:
            bOk = expect(EntryType::Text) && ReadText(mstrCreatorUser, is);
            break;
        case eModifierUser:
            bOk = expect(EntryType::Text) && ReadText(mstrModifierUser, is);
            break;
        case eLockUser:
            bOk = expect(EntryType::Text) && ReadText(mstrLockUser, is);
            break;
        case eLockComputer:
            bOk = expect(EntryType::Text) && ReadText(mstrLockComputer, is);
            break;
        case eLockText:
            bOk = expect(EntryType::Text) && ReadText(mstrLockText, is);
            break;
        case eCreated:
            bOk = expect(EntryType::Four) && ReadFourBytes(&miCreated, 1, is);
            break;
        case eModified:
            bOk = expect(EntryType::Four) && ReadFourBytes(&miModified, 1, is);
            break;
        case eLockTime:
            bOk = expect(EntryType::Four) && ReadFourBytes(&miLockTime, 1, is);
            break;
        case eLockPassWord: {
            std::string strBlock;
            bOk = expect(EntryType::Block) && ReadBlockValue(strBlock, is);
            if (bOk) {
                // Every byte but the last is scrambled, the last is taken as
                // stored; the text ends at the first zero byte or at the
                // block's end.
                std::string strPassword = strBlock;
                if (!strPassword.empty()) {
                    const char last = strPassword.back();
                    strPassword.pop_back();
                    strPassword = Scramble(strPassword);
                    strPassword.push_back(last);
                }
                mstrLockPassWord = strPassword.substr(0, strPassword.find('\0'));
            }
            break;
        }
        default: {
            std::uint16_t* pTarget = nullptr;
            switch (iTag) {
            case eCreatorAppMajor:
                pTarget = &muCreatorAppMajor;
                break;
            case eCreatorAppMinor:
                pTarget = &muCreatorAppMinor;
                break;
            case eModifierAppMajor:
                pTarget = &muModifierAppMajor;
                break;
            case eModifierAppMinor:
                pTarget = &muModifierAppMinor;
                break;
            case eCreatorProjectVersion:
                pTarget = &muCreatorProjectVersion;
                break;
            case eModifierProjectVersion:
                pTarget = &muModifierProjectVersion;
                break;
            case eRevCreated:
                pTarget = &muRevCreated;
                break;
            case eRevModified:
                pTarget = &muRevModified;
                break;
            case eBuildCreated:
                pTarget = &muBuildCreated;
                break;
            case eBuildModified:
                pTarget = &muBuildModified;
                break;
            default:
                break;
            }
            bOk = pTarget && expect(EntryType::Two) && ReadTwoBytes(pTarget, 1, is);
            break;
        }
        }
        if (!bOk)
            return fail();
    }
    return is.good();
}

// ---- sources -------------------------------------------------------------------------------

std::unique_ptr<ProjectVersion> ProjectVersion::GetProjectVersion(DvStreamSource* pSource)
{
    if (!pSource)
        throw NCInternalError("ProjectVersion::GetProjectVersion");
    if (!pSource->StreamExists(GetVersionInfoStreamName()))
        return nullptr;
    const auto pStream = pSource->GetIStream(GetVersionInfoStreamName());
    if (!pStream)
        return nullptr;
    auto pVersion = std::make_unique<ProjectVersion>();
    *pStream >> *pVersion;
    if (pStream->fail())
        return nullptr;
    return pVersion;
}

bool ProjectVersion::IsPasswordProtected(DvStreamSource* pSource)
{
    const auto pVersion = GetProjectVersion(pSource);
    return pVersion && pVersion->HasLockPassWord();
}

std::unique_ptr<ProjectVersion> ProjectVersion::GetProjectVersion(const NCProject* pProject)
{
    return GetProjectVersion(pProject ? pProject->GetDataSource() : nullptr);
}

bool ProjectVersion::IsPasswordProtected(const NCProject* pProject)
{
    return IsPasswordProtected(pProject ? pProject->GetDataSource() : nullptr);
}
