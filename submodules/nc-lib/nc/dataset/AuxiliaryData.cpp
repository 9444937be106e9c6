/*
 * Keeps tagged value vectors in a multimap from model number to record and converts that
 * collection to and from nested stream directories. The getters walk the records of key 0 and then
 * those of the asked key, so rows and identifiers line up. Two caches, filled by const getters,
 * hold identifier lists and counts; they are emptied only by ClearCachedData, which Clear calls
 * and reading reaches through Clear. Load finds the project's stream and hands over a filled
 * collection or null.
 */
#include "nc/dataset/AuxiliaryData.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/util/MissingValue.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_DATA(AuxiliaryData, 2, "AuxiliaryData");

namespace
{
// The fewest bytes a stored record takes: its key and a directory head.
constexpr std::uint64_t kMinRecordBytes = 4 + 8;

// The key stands in front of the record's own directory, so the reader must take it before calling
// ReadRecord. The slot numbers 0 to 5 are the format: ReadRecord asks for the same numbers with
// the same types.
void WriteRecord(int iKey, const VectorAndID& record, std::ostream& os)
{
    WriteToStream(static_cast<std::int32_t>(iKey), os);
    OutputStreamDirectory dir(os, 6);
    WriteToStream(record.muVarID, dir.GetOutput(0));
    WriteToStream(static_cast<std::int16_t>(record.mbFlag ? -1 : 0), dir.GetOutput(1));
    WriteToStream(record.mnNumber, dir.GetOutput(2));
    WriteToStream(record.miSourceModel, dir.GetOutput(3));
    WriteToStream(record.miValue, dir.GetOutput(4));
    WriteToStream(record.mValues, dir.GetOutput(5));
    dir.Close();
}

// Reads the members in order up to the first absent or unreadable one; the
// rest keep their defaults. The stream is left after the record's directory.
bool ReadRecord(VectorAndID& record, std::istream& is)
{
    InputStreamDirectory dir(is);
    if (!dir.IsOpen())
        return false;
    std::int16_t nFlag = -1;
    bool bComplete = ReadFromStreamDir(record.muVarID, dir, 0, false) && ReadFromStreamDir(nFlag, dir, 1, false);
    // Assigned only when both reads succeeded; otherwise the record keeps its default flag, true.
    if (bComplete)
        record.mbFlag = nFlag != 0;
    bComplete = bComplete && ReadFromStreamDir(record.mnNumber, dir, 2, false) &&
                ReadFromStreamDir(record.miSourceModel, dir, 3, false) &&
                ReadFromStreamDir(record.miValue, dir, 4, false) && ReadFromStreamDir(record.mValues, dir, 5, false);
    // Without the clear, the final test would report failure and the caller would stop at this
    // record. With slots 0 to 3 only, for example, miValue stays 0, mValues stays empty and the
    // record still counts as read. A bad stream is left as it is and does end the reading.
    if (!bComplete && !is.bad())
        is.clear(); // an unreadable member ends this record only
    dir.Close();
    return !is.fail();
}
} // namespace

AuxiliaryData::~AuxiliaryData() = default;

void AuxiliaryData::Add(int iKey, const VectorAndID& record)
{
    // A multimap inserts behind equal keys, which gives the getters their order of addition.
    mmapEntries.emplace(iKey, std::make_shared<VectorAndID>(record));
}

NCDataMatrix<float> AuxiliaryData::GetAuxiliaryData(int iKey) const
{
    std::vector<const VectorAndID*> rows;
    const auto collect = [&](int k) {
        const auto [first, last] = mmapEntries.equal_range(k);
        for (auto it = first; it != last; ++it)
            rows.push_back(it->second.get());
    };
    // Key 0 goes first, and the test below keeps its records from being collected twice when it is
    // also the key asked for.
    collect(0);
    if (iKey != 0)
        collect(iKey);
    if (rows.empty())
        return NCDataMatrix<float>();
    // The first row sets the width: with rows of 3, 2 and 4 values the result is 3 by 3, the
    // second row fills two cells and the third loses its last value.
    const int nCols = rows.front()->mValues.Size();
    NCDataMatrix<float> out(static_cast<int>(rows.size()), nCols);
    for (size_t r = 0; r < rows.size(); ++r) {
        const NCDataVector<float>& v = rows[r]->mValues;
        for (int c = 1; c <= std::min(nCols, v.Size()); ++c)
            out(static_cast<int>(r + 1), c, v[c]);
    }
    return out;
}

NCIntegralVector<unsigned int, 0u> AuxiliaryData::GetAuxiliaryVarIDs(int iKey) const
{
    const auto cached = mmapVarIDCache.find(iKey);
    if (cached != mmapVarIDCache.end())
        return cached->second;
    NCIntegralVector<unsigned int, 0u> ids;
    const auto collect = [&](int k) {
        const auto [first, last] = mmapEntries.equal_range(k);
        // Walks the records exactly as GetAuxiliaryData does, so identifier i belongs to row i of
        // that matrix.
        for (auto it = first; it != last; ++it)
            ids.resize(ids.Size() + 1, it->second->muVarID);
    };
    collect(0);
    if (iKey != 0)
        collect(iKey);
    mmapVarIDCache.emplace(iKey, ids);
    return ids;
}

// Matches the record's source model, not its key: a record under key 0 taken from model 3 is found
// for model 3. Scans all entries and caches nothing.
NCIntegralVector<unsigned int, 0u> AuxiliaryData::GetVarIDsFromModel(int iModel) const
{
    NCIntegralVector<unsigned int, 0u> ids;
    for (const auto& [key, pRecord] : mmapEntries)
        if (pRecord->miSourceModel == iModel)
            ids.resize(ids.Size() + 1, pRecord->muVarID);
    return ids;
}

bool AuxiliaryData::FindAuxiliaryData(int iKey, unsigned int uVarID, bool& rbFlag, short& rnNumber, int& riModel) const
{
    const auto [first, last] = mmapEntries.equal_range(iKey);
    for (auto it = first; it != last; ++it) {
        if (it->second->muVarID != uVarID)
            continue;
        rbFlag = it->second->mbFlag;
        rnNumber = it->second->mnNumber;
        riModel = it->second->miSourceModel;
        return true;
    }
    // The three output arguments are untouched when nothing matches.
    return false;
}

int AuxiliaryData::SizeModel(int iKey) const
{
    const auto cached = mmapSizeCache.find(iKey);
    if (cached != mmapSizeCache.end())
        return cached->second;
    const int n = static_cast<int>(mmapEntries.count(0));
    mmapSizeCache.emplace(iKey, n);
    return n;
}

// Changes values in place; the caches stay valid because they hold identifiers and counts, which
// this leaves alone.
void AuxiliaryData::Reduce(const NCIntegralVector<int, kMisInt>& positions)
{
    for (auto& entry : mmapEntries)
        entry.second->mValues.SafeReduce(positions);
}

void AuxiliaryData::ClearCachedData()
{
    mmapVarIDCache.clear();
    mmapSizeCache.clear();
}

void AuxiliaryData::Clear()
{
    mmapEntries.clear();
    ClearCachedData();
}

bool AuxiliaryData::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    std::ostream& out = dir.GetOutput(0);
    WriteToStream(static_cast<std::uint32_t>(mmapEntries.size()), out);
    // Written in map order, so records sharing a key come back in the same order when read.
    for (const auto& [key, pRecord] : mmapEntries)
        WriteRecord(key, *pRecord, out);
    dir.Close();
    return os.good();
}

bool AuxiliaryData::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    // Runs before the version test, so a refused version also leaves an empty collection and empty
    // caches.
    Clear();
    // Version 1 belongs to projects that are converted before their auxiliary data is read.
    if (nStoredVersion != 2)
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    std::istream* in = dir.GetInput(0);
    if (is.fail() || !in)
        return false;
    std::uint32_t n = 0;
    if (!GenericStreamFuncs::detail::ReadCount(n, *in, kMinRecordBytes))
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int32_t key = 0;
        if (!ReadFromStream(key, *in, false))
            return false;
        auto pRecord = std::make_shared<VectorAndID>();
        const bool bOk = ReadRecord(*pRecord, *in);
        // Stored before the result is checked: after a failure the collection holds the records up
        // to and including the incomplete one.
        mmapEntries.emplace(key, std::move(pRecord));
        if (!bOk)
            return false;
    }
    // Closed here so that the state returned includes the closing; the guard above serves the
    // early returns.
    dir.Close();
    return is.good();
}

std::unique_ptr<AuxiliaryData> AuxiliaryData::Load(const DatasetProjectServices& project)
{
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        return nullptr;
    const auto pStream = pSource->GetIStream(DatasetProjectServices::GetStreamName(12, 0));
    if (!pStream)
        return nullptr;
    auto pData = std::make_unique<AuxiliaryData>();
    *pStream >> *pData;
    // A partly filled collection is dropped when the stream has failed. The move is required,
    // since a conditional expression would otherwise try to copy the unique_ptr.
    return pStream->fail() ? nullptr : std::move(pData);
}
