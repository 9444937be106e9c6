// The version record of a project file (stream "NCVersionInfo", class "PV" 1):
// which application created and last wrote the file, by whom, when, in which
// file-format version, and the project's lock.
//
// The record is a list of self-describing entries (tag, type code, value)
// ended by an empty tag, so that any release reads the entries it knows and
// skips the rest. Invariants:
//  1. Entries are written in one fixed order; a reader accepts any order.
//  2. The two application names use the legacy text form, which needs
//     non-empty 7-bit text: anything else is written back as "<unknown>" or
//     with '?' for each byte above 127.
//  3. The lock password is kept only to be stored and compared. It is
//     scrambled in the file as the format asks (a weak, reversible form: the
//     file format offers no better), never logged, shown or handed out.
//  4. Every length read from a file is checked against the bytes left before
//     anything is sized by it; a damaged record reads as unreadable.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "dvstream/UStream.h"

class DvStreamSource;
class NCProject;

class ProjectVersion : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // File-format versions.
    enum EFileVersion : std::uint16_t
    {
        eVersion11 = 11,
        eVersion12 = 12,
        eVersion13 = 13,
        eCurrentVersion = eVersion13,
    };

    // A record for a new file: written now, by this application and user, in
    // file version 13, created as modified; not locked.
    ProjectVersion();
    // Reads the record from the stream; check the stream's state afterwards.
    explicit ProjectVersion(std::istream& is);
    ~ProjectVersion() override;

    ProjectVersion(const ProjectVersion&) = default;
    ProjectVersion& operator=(const ProjectVersion&) = default;

    // Every text "<unknown>", every number and time 0, no lock.
    void Clear();
    // Marks the record as written now by this application and user in the
    // given file version; a lower version also lowers the creator's version.
    void SetLastModified(std::uint16_t uFileVersion);
    // Sets (non-empty) or removes (empty) the lock; then SetLastModified(13).
    void SetLockPassWord(const std::string& strPassword, const std::string& strText);

    // True when the record carries a lock password.
    bool HasLockPassWord() const { return !mstrLockPassWord.empty(); }
    // Whether the candidate is the lock password (an unlocked record accepts
    // only the empty text). The comparison takes the same time for every
    // candidate of one length.
    bool CheckLockPassWord(const std::string& strCandidate) const;
    // Whether the candidate is the lock password when letter case is
    // disregarded (the comparison an opening host gets). An unlocked record
    // accepts only the empty text.
    bool CheckLockPassWordIgnoringCase(const std::string& strCandidate) const;

    static const char* GetVersionInfoStreamName() { return "NCVersionInfo"; }
    // The record of a source: null when the source has none or it cannot be
    // read. A null source is a programming error (NCInternalError).
    static std::unique_ptr<ProjectVersion> GetProjectVersion(DvStreamSource* pSource);
    // False also when the source has no readable record.
    static bool IsPasswordProtected(DvStreamSource* pSource);
    // The same for the stream source of a project; a null project is taken
    // as a null source.
    static std::unique_ptr<ProjectVersion> GetProjectVersion(const NCProject* pProject);
    static bool IsPasswordProtected(const NCProject* pProject);

    // The 3-byte key of the password scrambling (a constant of the format).
    static const std::uint8_t kScrambleKey[3];

    std::string mstrCreatorApp;
    std::string mstrModifierApp;
    std::string mstrCreatorUser;
    std::string mstrModifierUser;
    // Seconds since 1970-01-01 UTC, kept unsigned so that the 32 stored bits
    // last until 2106.
    std::uint32_t miCreated = 0;
    std::uint32_t miModified = 0;
    std::uint16_t muCreatorAppMajor = 0;
    std::uint16_t muCreatorAppMinor = 0;
    std::uint16_t muModifierAppMajor = 0;
    std::uint16_t muModifierAppMinor = 0;
    std::uint16_t muRevCreated = 0;
    std::uint16_t muRevModified = 0;
    std::uint16_t muBuildCreated = 0;
    std::uint16_t muBuildModified = 0;
    std::uint16_t muCreatorProjectVersion = 0;
    std::uint16_t muModifierProjectVersion = 0;
    std::string mstrLockUser;
    std::string mstrLockComputer;
    std::uint32_t miLockTime = 0;
    std::string mstrLockText;

private:
    // One entry of each type under the tag at position iTag of the format's
    // tag table; false when the stream failed.
    static bool WriteAnsiBinaryString(int iTag, const std::string& strText, std::ostream& os);
    static bool WriteBinaryString(int iTag, const std::string& strText, std::ostream& os);
    static bool WriteFourBytes(int iTag, std::uint32_t uValue, std::ostream& os);
    static bool WriteTwoBytes(int iTag, std::uint16_t uValue, std::ostream& os);
    static bool WriteBlock(int iTag, const std::string& strBytes, std::ostream& os);
    // Skips the value of an entry of an unknown tag; false when the type code
    // is none of the four or the value cannot be passed.
    static bool SkipEntry(std::istream& is);

    std::string mstrLockPassWord;
    unsigned short mnStoredVersion = 1;
};
