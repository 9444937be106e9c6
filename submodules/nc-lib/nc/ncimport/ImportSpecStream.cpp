// The stream of an import specification ("NCIMPORTSPEC"), the record of its
// date-time settings ("DATETIMEINFO"), the renumbering of the older role
// numbering and the text form.
//
// Reading commits nothing until the whole record has been read and checked:
// a damaged record gives false and leaves the specification as it was.
#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include <boost/locale/encoding_errors.hpp>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/ncimport/ImportSpec.h"
#include "utl/DvStdString.h"
#include "utl/DateTimeFormatter.h"
#include "utl/DvTime.h"

DV_USTREAMABLE_DEFINE_RECORD(ImportSpec, 1, 2, "NCIMPORTSPEC");

namespace
{
// Ids of the specification's directory.
enum : std::uint16_t
{
    kRowCount = 0,
    kColCount = 1,
    kRowFirst = 2,
    kColFirst = 3,
    kRows = 4,
    kCols = 5,
    kDefaults = 6,
    kDateTimeInfos = 7,
    kItems = 8
};

// Ids of the date-time record's directory.
enum : std::uint16_t
{
    kParseType = 1,
    kImportFormat = 2,
    kDisplayFormat = 3,
    kOffset = 4,
    kAccuracy = 5,
    kDateTimeItems = 5
};

// Every role of the vector and every key of the map is a role of the side,
// and every first index is -1 or names an entry of the vector (1 also for an
// empty vector: a newly made import specification points Quantitative at 1).
bool SideIsSound(const ImportSpec::TypeToFirst& first, const ImportSpec::TypeVec& vec,
                 bool (*isRole)(ImportSpecEnum::RowColType))
{
    const int iLast = std::max(static_cast<int>(vec.size()), 1);
    return std::all_of(vec.begin(), vec.end(), isRole) &&
           std::all_of(first.begin(), first.end(), [&](const auto& entry) {
               return isRole(entry.first) && (entry.second == -1 || (entry.second >= 1 && entry.second <= iLast));
           });
}

// Moves the keys from iLow to iHigh by iShift, in ascending key order; a key
// that stays is kept only when no moved entry took it.
void ShiftKeys(ImportSpec::TypeToFirst& map, int iLow, int iHigh, int iShift)
{
    ImportSpec::TypeToFirst moved;
    for (const auto& [e, i] : map)
        if (e >= iLow && e <= iHigh)
            moved[static_cast<ImportSpecEnum::RowColType>(e + iShift)] = i;
    for (const auto& [e, i] : map)
        if (e < iLow || e > iHigh)
            moved.emplace(e, i);
    map = std::move(moved);
}

void ShiftRoles(ImportSpec::TypeVec& vec, int iLow, int iHigh, int iShift)
{
    for (auto& e : vec)
        if (e >= iLow && e <= iHigh)
            e = static_cast<ImportSpecEnum::RowColType>(e + iShift);
}

// The roles whose text form carries the block.
bool ShowsBlock(ImportSpecEnum::RowColType e)
{
    using E = ImportSpecEnum;
    switch (e) {
    case E::Quantitative:
    case E::Qualitative:
    case E::QualitativeY:
    case E::QuantitativeY:
    case E::DateTimeY:
    case E::DateTime:
    case E::BatchCondition:
    case E::QualitativeBatchCondition:
    case E::QualitativeBatchConditionY:
    case E::BatchConditionY:
        return true;
    default:
        return false;
    }
}

// The maximal runs of equal roles, "1 primaryobsid, 2 - 3 quantitative.x".
void WriteRuns(std::ostream& os, const ImportSpec::TypeVec& vec)
{
    for (std::size_t first = 0; first < vec.size();) {
        std::size_t last = first;
        while (last + 1 < vec.size() && vec[last + 1] == vec[first])
            ++last;
        const ImportSpecEnum::RowColType e = vec[first];
        if (first > 0)
            os << ", ";
        os << first + 1;
        if (last != first)
            os << " - " << last + 1;
        // Maturity has no role text of its own.
        os << ' ' << (e == ImportSpecEnum::Maturity ? "maturity" : ImportSpecEnum::ToRowColString(e));
        if (ShowsBlock(e))
            os << '.' << ImportSpecEnum::ToBlockString(e);
        first = last + 1;
    }
}
} // namespace

// ---- the date-time record ----------------------------------------------------------------------

namespace
{
// A text the record's writer can store again: valid UTF-8 without NUL.
bool IsStorableText(const std::string& text)
{
    return DvStdString::IsValidUTF8(text) && text.find('\0') == std::string::npos;
}
} // namespace

bool ImportSpec::DateTimeInfo::UnLoad(std::ostream& os) const
{
    return StreamRecord::WriteDirectory(os, kDateTimeItems, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(static_cast<std::int16_t>(meParseType), dir, kParseType);
        WriteToStreamDir(mstrImportFormat, dir, kImportFormat);
        WriteToStreamDir(mstrDisplayFormat, dir, kDisplayFormat);
        // A special offset is written as its marker alone.
        mOffset.WriteToStream(dir.GetOutput(kOffset));
        WriteToStreamDir(static_cast<std::int16_t>(meAccuracy), dir, kAccuracy);
    });
}

bool ImportSpec::DateTimeInfo::ReLoad(std::istream& is)
{
    // A format stored in the legacy single-byte form with a byte that is
    // no character cannot be read: the record is refused.
    try {
        return ReadRecord(is);
    } catch (const boost::locale::conv::conversion_error&) {
        is.setstate(std::ios::failbit);
        return false;
    }
}

bool ImportSpec::DateTimeInfo::ReadRecord(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        std::int16_t iParse = 0;
        std::int16_t iAccuracy = 0;
        std::string strImport;
        std::string strDisplay;
        ReadFromStreamDir(iParse, dir, kParseType, true);
        ReadFromStreamDir(strImport, dir, kImportFormat, true);
        ReadFromStreamDir(strDisplay, dir, kDisplayFormat, true);
        ReadFromStreamDir(iAccuracy, dir, kAccuracy, true);
        if (iParse < DvTimeUtl::LocaleFormat || iParse > DvTimeUtl::NoFormat || iAccuracy < DvTimeUtl::Year ||
            iAccuracy > DvTimeUtl::NotSet || !IsStorableText(strImport) || !IsStorableText(strDisplay))
            return false;
        DvTimeUtl::SimpDateTime offset = mOffset;
        if (std::istream* pOffset = dir.GetInput(kOffset)) {
            // The offset ends where the accuracy starts: an item of one byte
            // is the marker of a special (not-a-date-time) offset.
            const std::streamoff start = pOffset->tellg();
            std::istream* pAccuracy = dir.GetInput(kAccuracy);
            const std::streamoff end = pAccuracy ? static_cast<std::streamoff>(pAccuracy->tellg()) : -1;
            pOffset = dir.GetInput(kOffset);
            if (!pOffset || start < 0 || end < start)
                return false;
            if (end - start == 1) {
                if (pOffset->get() != 1)
                    return false;
                offset = DvTimeUtl::SimpDateTime(boost::posix_time::ptime(boost::posix_time::not_a_date_time));
            } else if (!offset.ReadFromStream(*pOffset) || pOffset->tellg() != end) {
                return false;
            }
        }
        meParseType = static_cast<DvTimeUtl::EParseType>(iParse);
        meAccuracy = static_cast<DvTimeUtl::ETimeAccuracy>(iAccuracy);
        mstrImportFormat = std::move(strImport);
        mstrDisplayFormat = std::move(strDisplay);
        mOffset = offset;
        return true;
    });
}

// ---- the specification -------------------------------------------------------------------------

// The defaults are written inside entry 6 of the level that holds them, each
// as a whole object. The levels are written in a loop: the directories of the
// levels still open are kept on the heap and completed from the innermost out
// (each with its date-time settings, the entry after the defaults).
bool ImportSpec::UStreamableWrite(std::ostream& os)
{
    std::vector<ImportSpec*> levels;
    std::vector<std::unique_ptr<OutputStreamDirectory>> dirs;
    bool bOk = true;
    for (ImportSpec* p = this; p; p = p->mpDefaults.get()) {
        if (p != this) {
            // As writing the level as an object of its own does: the class
            // header, then the bases.
            p->UStreamableReset();
            p->mbUStreamed.Set();
            bOk = MyStreamableData.Write(os) && p->UStreamableWriteBases(os);
            if (!bOk)
                break;
        }
        levels.push_back(p);
        dirs.push_back(std::make_unique<OutputStreamDirectory>(os, kItems));
        p->WriteLevel(*dirs.back());
        if (p->mpDefaults)
            dirs.back()->GetOutput(kDefaults);
    }
    for (std::size_t k = dirs.size(); k-- > 0;) {
        WriteToStreamDir(levels[k]->mDateTimeInfos, *dirs[k], kDateTimeInfos);
        dirs[k]->Close();
        if (levels[k] != this)
            levels[k]->UStreamableReset();
    }
    return bOk && UStreamDetail::StreamGood(os);
}

void ImportSpec::WriteLevel(OutputStreamDirectory& dir) const
{
    WriteToStreamDir(static_cast<std::int32_t>(miNumRows), dir, kRowCount);
    WriteToStreamDir(static_cast<std::int32_t>(miNumCols), dir, kColCount);
    WriteToStreamDir(mRowFirst, dir, kRowFirst);
    WriteToStreamDir(mColFirst, dir, kColFirst);
    WriteToStreamDir(mRows, dir, kRows);
    WriteToStreamDir(mCols, dir, kCols);
}

// The levels of the defaults are read one after another: each level reads its
// own items (their offsets are absolute, so the date-time settings are read
// before the defaults they follow) and tells where the next level starts. A
// directory's items lie after its head (a stream that cannot tell positions
// reaches no item), so every level starts further on than the one before it
// and the walk ends with the stream's bytes. The chain is read into a
// specification of its own, committed once every level has been read and
// checked. The stream is left at the end of the outer record.
bool ImportSpec::UStreamableRead(std::istream& is, unsigned short /*nStoredVersion*/)
{
    // Versions 1 and 2 share one layout; the record walk refused any other.
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ImportSpec read;
        std::streamoff defaultsAt = -1;
        if (!read.ReadLevel(dir, defaultsAt))
            return false;
        for (std::unique_ptr<ImportSpec>* pLink = &read.mpDefaults; defaultsAt >= 0; pLink = &(*pLink)->mpDefaults) {
            is.seekg(defaultsAt);
            *pLink = std::unique_ptr<ImportSpec>(new ImportSpec(1, 1));
            if (!(*pLink)->ReadDefaultsLevel(is, defaultsAt))
                return false;
        }
        miNumRows = read.miNumRows;
        miNumCols = read.miNumCols;
        mRowFirst = std::move(read.mRowFirst);
        mColFirst = std::move(read.mColFirst);
        mRows = std::move(read.mRows);
        mCols = std::move(read.mCols);
        mpDefaults = std::move(read.mpDefaults);
        mDateTimeInfos = std::move(read.mDateTimeInfos);
        return true;
    });
}

bool ImportSpec::ReadDefaultsLevel(std::istream& is, std::streamoff& rDefaultsAt)
{
    // As reading the level as an object of its own does.
    UStreamableReset();
    const bool bOk = UStreamDetail::StartRead(mbUStreamed, MyStreamableData, is, [&](std::uint16_t) {
        return UStreamableReadBases(is) &&
               StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) { return ReadLevel(dir, rDefaultsAt); });
    });
    UStreamableReset();
    return bOk;
}

bool ImportSpec::ReadLevel(InputStreamDirectory& dir, std::streamoff& rDefaultsAt)
{
    mRowFirst.clear();
    mColFirst.clear();
    mRows.clear();
    mCols.clear();
    mDateTimeInfos.clear();
    std::int32_t iRows = 0;
    std::int32_t iCols = 0;
    ReadFromStreamDir(iRows, dir, kRowCount, true);
    ReadFromStreamDir(iCols, dir, kColCount, true);
    ReadFromStreamDir(mRowFirst, dir, kRowFirst, true);
    ReadFromStreamDir(mColFirst, dir, kColFirst, true);
    ReadFromStreamDir(mRows, dir, kRows, true);
    ReadFromStreamDir(mCols, dir, kCols, true);
    if (iRows != static_cast<std::int32_t>(mRows.size()) || iCols != static_cast<std::int32_t>(mCols.size()))
        return false;
    miNumRows = iRows;
    miNumCols = iCols;
    if (mRowFirst.find(PrimaryVarID) == mRowFirst.end())
        FixRowAndColumnTypesIncorrectlySaved();
    if (!SideIsSound(mRowFirst, mRows, IsRowRole) || !SideIsSound(mColFirst, mCols, IsColumnRole))
        return false;
    // A role the map does not list is entered with its first holder, so
    // that every query of the side finds its entry.
    for (const RowColType e : {Quantitative, Excluded, PrimaryVarID, SecondaryVarID, SpectralID})
        mRowFirst.emplace(e, FirstHolder(mRows, e));
    for (int e = Quantitative; e <= PhaseIterationConditionY; ++e)
        mColFirst.emplace(static_cast<RowColType>(e), FirstHolder(mCols, static_cast<RowColType>(e)));
    rDefaultsAt = -1;
    if (std::istream* pDefaults = dir.GetInput(kDefaults)) {
        rDefaultsAt = pDefaults->tellg();
        if (rDefaultsAt < 0)
            return false;
    }
    // Optional, but a present entry must read whole.
    if (dir.GetInput(kDateTimeInfos))
        ReadFromStreamDir(mDateTimeInfos, dir, kDateTimeInfos, true);
    return mDateTimeInfos.empty() || (mDateTimeInfos.begin()->first >= 1 && mDateTimeInfos.rbegin()->first <= iCols);
}

void ImportSpec::FixRowAndColumnTypesIncorrectlySaved()
{
    ShiftKeys(mColFirst, 9, 27, 2);
    for (const int e : {9, 10, 19, 20, 21, 22, 23, 24, 25, 26})
        mColFirst[static_cast<RowColType>(e)] = -1;
    ShiftKeys(mRowFirst, 9, 19, 10);
    ShiftRoles(mRows, 9, 19, 10);
    ShiftRoles(mCols, 9, 27, 2);
}

std::string ImportSpec::ToString(const ImportSpec& spec)
{
    std::ostringstream os;
    os << "Rows: " << spec.mRows.size() << " Cols: " << spec.mCols.size() << '\n';
    if (!spec.mCols.empty()) {
        os << "Column types: [ ";
        WriteRuns(os, spec.mCols);
        os << " ]";
    }
    if (!spec.mRows.empty()) {
        os << "\nRow types: [ ";
        WriteRuns(os, spec.mRows);
        os << " ]";
    }
    for (std::size_t k = 1; k <= spec.mCols.size(); ++k) {
        const RowColType e = spec.mCols[k - 1];
        const DateTimeInfo* pInfo = spec.GetDateTimeInfo(static_cast<int>(k));
        if ((e != DateTimeY && e != DateTime) || !pInfo)
            continue;
        const DvTimeUtl::DateTimeFormatter formatter(pInfo->meParseType, pInfo->mstrDisplayFormat);
        os << "\nColumn: " << k << "\nImport format: " << pInfo->mstrImportFormat
           << "\nDisplay format: " << pInfo->mstrDisplayFormat
           << "\nOffset: " << formatter.Format(pInfo->mOffset.GetTime())
           << "\nAccuracy: " << DvTimeUtl::ToString(pInfo->meAccuracy, false);
    }
    return os.str();
}
