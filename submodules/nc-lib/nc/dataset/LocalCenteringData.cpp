/*
 * Holds centring values per variable in a two-level table, outer key then inner key, and turns
 * them into centres that are subtracted from observation data. Subtract calls
 * GetSubtractionMatrix, which looks up a centre per observation and, when no defaults are given,
 * passes the key pairs it used to DefaultCenterValues. That record is returned and can serve as
 * the defaults of a later call. Lookups try specific keys before the default key. Changes to the
 * table clear the alias cache that GetUsedVarAliases fills. Both tables are streamed as nested
 * counted lists.
 */
#include "nc/dataset/LocalCenteringData.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(DefaultCenterValues, 1, 1, "DCV");
DV_USTREAMABLE_DEFINE_RECORD(LocalCenteringData, 1, 1, "LCD");

// A series below 1, a null text or an empty text all give the default key, so Make(0, "A") equals
// Make(2, ""). Callers can therefore address the default level by leaving out either part.
LocalCenteringKey LocalCenteringKey::Make(int iSeries, const char* szValue)
{
    if (iSeries >= 1 && szValue && *szValue)
        return {iSeries, szValue};
    return {};
}

namespace
{
// Whether a key (series at least 1) names the observation, or the name in
// any series.
bool KeyNames(const LocalCenteringKey& key, const ObservationInfo& obs)
{
    return key.Matches(obs);
}

// The default key is refused here, so that FindIterator reaches it only through its final lookup,
// after every specific key has failed.
bool KeyNames(const LocalCenteringKey& key, const std::string& strName)
{
    return key.miSeries >= 1 && key.mstrValue == strName;
}

// The first key of the map that names the item, else the default key's
// entry, else end.
template <class Map, class Item>
typename Map::const_iterator FindIterator(const Map& map, const Item& item)
{
    // A linear scan is needed because an item can be named by keys of several series, which the
    // map's ordering cannot search for. When several keys name the item, the first in map order
    // wins.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (KeyNames(it->first, item))
            return it;
    return map.find(LocalCenteringKey());
}

// True as soon as a listed variable gets a non-zero centre for one of the
// items (observations or identifier texts; null items are skipped): from the
// defaults when they hold the variable, from the table's outer and inner
// match otherwise.
template <class Table, class Item>
bool AnyNonZeroCentre(const Table& table, const NCIntegralVector<unsigned int, 0u>& varIDs,
                      const std::vector<const Item*>& items, const DefaultCenterValues* pDefaults)
{
    // The same test as the early return of GetSubtractionMatrix: with no table and no defaults
    // there is nothing to centre.
    if (table.empty() && !(pDefaults && pDefaults->SizeVars() > 0))
        return false;
    for (const unsigned int v : varIDs) {
        const auto itVar = table.find(v);
        for (const Item* pItem : items) {
            if (!pItem)
                continue;
            if (pDefaults && pDefaults->HasVar(v) && pDefaults->GetDefaultValue(v, *pItem) != 0.0f)
                return true;
            // A default of zero does not settle the question; the table is still searched for this
            // item.
            if (itVar == table.end())
                continue;
            const auto itOuter = FindIterator(itVar->second, *pItem);
            if (itOuter == itVar->second.end())
                continue;
            const auto itInner = FindIterator(itOuter->second, *pItem);
            if (itInner != itOuter->second.end() && itInner->second != 0.0f)
                return true;
        }
    }
    return false;
}

// Copies into a vector that counts from 1, hence the shift of i by one, and narrows the mean to
// float.
float Mean(const std::vector<float>& values)
{
    NCDataVector<float> v(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v(static_cast<int>(i + 1), values[i]);
    return static_cast<float>(v.GetMean());
}

void WriteKey(const LocalCenteringKey& key, std::ostream& os)
{
    WriteToStream(static_cast<std::int32_t>(key.miSeries), os);
    WriteToStream(key.mstrValue, os);
}

// Must read the fields in the order WriteKey writes them. The series passes through a 32-bit local
// so that the stored width stays independent of int.
void ReadKey(LocalCenteringKey& key, std::istream& is)
{
    std::int32_t series = 0;
    ReadFromStream(series, is, true);
    ReadFromStream(key.mstrValue, is, true);
    key.miSeries = series;
}

// nMinBytes is the least space one element can take. A damaged count that asks for more than the
// stream can hold is refused here, before any loop runs on it.
std::uint32_t ReadCount(std::istream& is, std::uint64_t nMinBytes)
{
    std::uint32_t n = 0;
    if (!GenericStreamFuncs::detail::ReadCount(n, is, nMinBytes))
        GenericStreamFuncs::ThrowReadFailed();
    return n;
}

// Same identifier as the reference in the key's series (a series below 1
// sets no condition).
bool SameInSeries(const ObservationInfo& a, const ObservationInfo& b, int iSeries)
{
    return iSeries < 1 || a.GetUserID(iSeries) == b.GetUserID(iSeries);
}
} // namespace

// ---- DefaultCenterValues -----------------------------------------------------------------------

float DefaultCenterValues::GetDefaultValue(unsigned int uVarID, const ObservationInfo& obs) const
{
    const auto it = mmapValues.find(uVarID);
    if (it == mmapValues.end())
        return 0.0f;
    // The first entry that fits wins, and an entry with a series below 1 fits every observation.
    // The list must therefore keep its default entry last, as AddVar and AddBatchDefaults do;
    // placed earlier, it would hide the specific entries behind it.
    for (const auto& [key, value] : it->second)
        if (key.miSeries < 1 || key.Matches(obs))
            return value;
    return 0.0f;
}

float DefaultCenterValues::GetDefaultValue(unsigned int uVarID, const std::string& strID) const
{
    const auto it = mmapValues.find(uVarID);
    if (it == mmapValues.end())
        return 0.0f;
    // Only the text is compared, so a name fits an entry of whatever series. As above, the default
    // entry ends the search.
    for (const auto& [key, value] : it->second)
        if (key.miSeries < 1 || key.mstrValue == strID)
            return value;
    return 0.0f;
}

NCIntegralVector<unsigned int, 0u> DefaultCenterValues::GetVariableIDs() const
{
    NCIntegralVector<unsigned int, 0u> ids;
    ids.reserve(SizeVars());
    for (const auto& entry : mmapValues)
        ids.resize(ids.Size() + 1, entry.first);
    return ids;
}

// Variables already held keep their own entries, since insert does not overwrite; only variables
// new to this record are taken over. LocalCenteringData::Add does the opposite and lets the other
// side win.
void DefaultCenterValues::Add(const DefaultCenterValues& other)
{
    for (const auto& entry : other.mmapValues)
        mmapValues.insert(entry);
}

// Condenses the centres used for one variable, keyed by outer and inner key, to the list
// GetDefaultValue searches. Earlier entries of the variable are replaced. If nothing was used the
// list stays empty and its default value is 0.
void DefaultCenterValues::AddVar(unsigned int uVarID, const std::map<KeyPair, float>& used)
{
    auto& list = mmapValues[uVarID];
    list.clear();
    // One specific outer key is enough to switch to defaults per outer key; the steps below then
    // see default outer keys only.
    for (const auto& entry : used)
        if (!entry.first.first.IsDefault()) {
            AddBatchDefaults(list, used);
            return;
        }
    // A value stored under the default key at both levels is already the general default, so it
    // alone is kept and nothing is averaged.
    const auto itDefault = used.find(KeyPair());
    if (itDefault != used.end()) {
        list.emplace_back(LocalCenteringKey(), itDefault->second);
        return;
    }
    float fSum = 0.0f;
    int n = 0;
    for (const auto& [keys, value] : used) {
        // Values of series 3 stay separate entries; the others are averaged into one default,
        // appended last. For example, (1,"A")=2, (1,"B")=4 and (3,"X")=5 give the entry (3,"X")=5
        // followed by the default 3.
        if (keys.second.miSeries == 3) {
            list.emplace_back(keys.second, value);
        } else {
            fSum += value;
            ++n;
        }
    }
    if (n > 0)
        list.emplace_back(LocalCenteringKey(), fSum / static_cast<float>(n));
}

// Writes one entry per specific outer key, holding the plain mean of the distinct values used
// under it, however many observations took each one. With 1 and 3 used under (2,"B1"), the entry
// is (2,"B1")=2.
void DefaultCenterValues::AddBatchDefaults(std::vector<Entry>& rList, const std::map<KeyPair, float>& used)
{
    float fKept = kMis;
    const auto itDefault = used.find(KeyPair());
    if (itDefault != used.end())
        fKept = itDefault->second;
    const LocalCenteringKey* pGroup = nullptr;
    float fSum = 0.0f;
    int n = 0;
    const auto flush = [&] {
        if (pGroup && n > 0)
            rList.emplace_back(*pGroup, fSum / static_cast<float>(n));
    };
    // Relies on the map's order: pairs sort by their outer key first, so equal outer keys are
    // neighbours and a change of key closes a group. pGroup points into the map, which does not
    // change during the loop.
    for (const auto& [keys, value] : used) {
        // Pairs with a default outer key join no group; of these only the value with both keys
        // default survives, through fKept.
        if (keys.first.IsDefault())
            continue;
        if (!pGroup || !(*pGroup == keys.first)) {
            flush();
            pGroup = &keys.first;
            fSum = 0.0f;
            n = 0;
        }
        fSum += value;
        ++n;
    }
    // The last group has no following key to close it, so it is written here.
    flush();
    // Appended after the groups so that a specific outer key is found first. Without such a value,
    // an observation that fits no group gets 0.
    if (fKept != kMis)
        rList.emplace_back(LocalCenteringKey(), fKept);
}

// ---- LocalCenteringData ------------------------------------------------------------------------

void LocalCenteringData::AddInfo(float fValue, unsigned int uVarID, int iSeries1, const char* szValue1, int iSeries2,
                                 const char* szValue2)
{
    msetUsedAliases.clear();
    // The first series and text form the inner key, the second pair the outer key.
    const LocalCenteringKey inner = LocalCenteringKey::Make(iSeries1, szValue1);
    const LocalCenteringKey outer = LocalCenteringKey::Make(iSeries2, szValue2);
    auto& outerMap = mmapTable[uVarID];
    auto& innerMap = outerMap[outer];
    innerMap[inner] = fValue;
    // Storing kMis means removal. The entry is created first and then erased, so removing one that
    // never existed takes the same path, and maps that become empty are dropped with it.
    if (fValue != kMis)
        return;
    innerMap.erase(inner);
    if (innerMap.empty())
        outerMap.erase(outer);
    if (outerMap.empty())
        mmapTable.erase(uVarID);
}

float LocalCenteringData::GetInfo(unsigned int uVarID, int iSeries1, const char* szValue1, int iSeries2,
                                  const char* szValue2) const
{
    const auto itVar = mmapTable.find(uVarID);
    if (itVar == mmapTable.end())
        return kMis;
    // In this method the first series and text select the outer key, the second pair the inner
    // key.
    const LocalCenteringKey outer = LocalCenteringKey::Make(iSeries1, szValue1);
    const LocalCenteringKey inner = LocalCenteringKey::Make(iSeries2, szValue2);
    const auto itOuter = itVar->second.find(outer);
    std::vector<float> values;
    // An unknown outer key gives the mean over all values of the variable, whatever the inner key:
    // stored values 1, 2 and 6 give 3.
    if (itOuter == itVar->second.end()) {
        for (const auto& [key, innerMap] : itVar->second)
            for (const auto& entry : innerMap)
                values.push_back(entry.second);
        return Mean(values);
    }
    // A default inner key asks for the mean of the whole outer group, not for the entry stored
    // under the default key.
    if (inner.IsDefault()) {
        for (const auto& entry : itOuter->second)
            values.push_back(entry.second);
        return Mean(values);
    }
    // A specific inner key is matched exactly; there is no fall back to a mean or to the default
    // entry.
    const auto itInner = itOuter->second.find(inner);
    return itInner == itOuter->second.end() ? kMis : itInner->second;
}

void LocalCenteringData::Add(const LocalCenteringData& other)
{
    msetUsedAliases.clear();
    for (const auto& [id, outerMap] : other.mmapTable)
        for (const auto& [outer, innerMap] : outerMap)
            for (const auto& [inner, value] : innerMap)
                mmapTable[id][outer][inner] = value;
}

NCIntegralVector<unsigned int, 0u> LocalCenteringData::GetVariableIDs() const
{
    NCIntegralVector<unsigned int, 0u> ids;
    ids.reserve(static_cast<int>(mmapTable.size()));
    for (const auto& entry : mmapTable)
        ids.resize(ids.Size() + 1, entry.first);
    return ids;
}

// Fills rCentres with one row per observation and one column per variable that has a non-zero
// centre, and rCentredIDs with the identifiers of those columns in the same order. Returns the
// defaults passed in or, when none were given, a new record of the centres used, so the result is
// never null.
std::shared_ptr<const DefaultCenterValues> LocalCenteringData::GetSubtractionMatrix(
    NCDataMatrix<float>& rCentres, NCIntegralVector<unsigned int, 0u>& rCentredIDs, const ObservationInfoVector& obs,
    const NCIntegralVector<unsigned int, 0u>& varIDs, const DatasetProjectServices& project,
    std::shared_ptr<const DefaultCenterValues> pDefaults) const
{
    rCentres = NCDataMatrix<float>();
    rCentredIDs = NCIntegralVector<unsigned int, 0u>();
    // Without batches the value is negative, so no key made with a series of 1 or more can equal
    // it and bBatch stays false.
    const int batchSeries = project.IsBatch() ? project.GetObservations().GetRawBatchID() : -1000;
    bool bBatch = false;
    if (mmapTable.empty() && !(pDefaults && pDefaults->SizeVars() > 0))
        return pDefaults ? pDefaults : std::make_shared<DefaultCenterValues>();
    const int n = obs.Size();
    std::shared_ptr<DefaultCenterValues> pRecord;
    // A record is built only when the caller brings no defaults; given defaults are used as they
    // are and returned unchanged.
    if (!pDefaults)
        pRecord = std::make_shared<DefaultCenterValues>();
    std::vector<std::vector<float>> columns;
    std::vector<unsigned int> ids;
    for (const unsigned int v : varIDs) {
        std::vector<float> column(static_cast<size_t>(n), 0.0f);
        const auto itVar = mmapTable.find(v);
        if (itVar == mmapTable.end()) {
            if (!pDefaults || !pDefaults->HasVar(v))
                continue;
            for (int i = 1; i <= n; ++i)
                if (const ObservationInfo* o = obs[i])
                    column[static_cast<size_t>(i - 1)] = pDefaults->GetDefaultValue(v, *o);
        } else {
            std::vector<int> unmatched;
            std::map<DefaultCenterValues::KeyPair, float> used;
            for (int i = 1; i <= n;) {
                const ObservationInfo* o = obs[i];
                if (!o) {
                    unmatched.push_back(i++);
                    continue;
                }
                const auto itOuter = FindIterator(itVar->second, *o);
                if (itOuter == itVar->second.end()) {
                    unmatched.push_back(i++);
                    continue;
                }
                if (itOuter->first.miSeries == batchSeries)
                    bBatch = true;
                const auto itInner = FindIterator(itOuter->second, *o);
                if (itInner == itOuter->second.end()) {
                    unmatched.push_back(i++);
                    continue;
                }
                if (itInner->first.miSeries == batchSeries)
                    bBatch = true;
                const float fValue = itInner->second;
                column[static_cast<size_t>(i - 1)] = fValue;
                used[{itOuter->first, itInner->first}] = fValue;
                // The run of following observations with the same keys takes the same value.
                int j = i + 1;
                for (; j <= n; ++j) {
                    const ObservationInfo* p = obs[j];
                    // A null observation does not end the run. Its cell keeps the initial 0.
                    if (!p)
                        continue;
                    if (!SameInSeries(*p, *o, itInner->first.miSeries) ||
                        !SameInSeries(*p, *o, itOuter->first.miSeries))
                        break;
                    column[static_cast<size_t>(j - 1)] = fValue;
                }
                i = j;
            }
            if (pRecord) {
                pRecord->AddVar(v, used);
                // From the first match on a batch key, the record being built also serves as the
                // defaults. AddVar has to come before this, as the lookup below needs the entries
                // of the current variable. Both pointers share one object, so variables added
                // later are seen too.
                if (bBatch && !pDefaults)
                    pDefaults = pRecord;
            }
            // Observations without a match keep 0 unless a batch key was matched. Then, if batch
            // "B1" used the centres 1 and 3, an observation of "B1" whose inner key is not in the
            // table gets their mean, 2.
            if (bBatch && pDefaults)
                for (const int i : unmatched)
                    if (const ObservationInfo* o = obs[i])
                        column[static_cast<size_t>(i - 1)] = pDefaults->GetDefaultValue(v, *o);
        }
        bool bNonZero = false;
        for (const float f : column)
            bNonZero = bNonZero || f != 0.0f;
        // Columns of zeros are left out, so Subtract skips variables it would not change.
        if (bNonZero) {
            columns.push_back(std::move(column));
            ids.push_back(v);
        }
    }
    rCentres = NCDataMatrix<float>(n, static_cast<int>(columns.size()), 0.0f);
    for (size_t c = 0; c < columns.size(); ++c)
        for (int r = 1; r <= n; ++r)
            rCentres(r, static_cast<int>(c + 1), columns[c][static_cast<size_t>(r - 1)]);
    rCentredIDs.resize(static_cast<int>(ids.size()));
    for (size_t c = 0; c < ids.size(); ++c)
        rCentredIDs(static_cast<int>(c + 1)) = ids[c];
    if (pRecord)
        return pRecord;
    return pDefaults;
}

// Changes rData in place. Its rows must follow obs and its columns varIDs; the column count is not
// checked when there are no rows.
std::shared_ptr<const DefaultCenterValues>
LocalCenteringData::Subtract(NCDataMatrix<float>& rData, const ObservationInfoVector& obs,
                             const NCIntegralVector<unsigned int, 0u>& varIDs, const DatasetProjectServices& project,
                             std::shared_ptr<const DefaultCenterValues> pDefaults) const
{
    DV_PRECONDITION(rData.SizeRows() == obs.Size());
    DV_PRECONDITION(rData.SizeRows() == 0 || rData.SizeColumns() == varIDs.Size());
    NCDataMatrix<float> centres;
    NCIntegralVector<unsigned int, 0u> centred;
    auto pResult = GetSubtractionMatrix(centres, centred, obs, varIDs, project, std::move(pDefaults));
    for (int c = 1; c <= centred.Size(); ++c) {
        // The centres have fewer columns than the data, so the data column is found through the
        // variable's identifier.
        const int k = varIDs.Find(centred[c]);
        for (int r = 1; r <= rData.SizeRows(); ++r) {
            const float x = rData[r][k];
            // Missing cells stay missing: subtracting a centre from kMis would turn the marker
            // into an ordinary number.
            if (x != kMis)
                rData(r, k, x - centres[r][c]);
        }
    }
    return pResult;
}

void LocalCenteringData::PurgeUnUsedVars(const NCVariables& variables)
{
    msetUsedAliases.clear();
    // erase returns the next valid iterator; advancing an erased one would be undefined.
    for (auto it = mmapTable.begin(); it != mmapTable.end();)
        it = variables.GetVariableInfo(it->first) ? std::next(it) : mmapTable.erase(it);
}

// Returns 1 and every further identifier position at which some variable of the table has a text,
// in ascending order. Throws if the table holds a variable unknown to variables; PurgeUnUsedVars
// removes such entries.
std::vector<int> LocalCenteringData::GetUsedVarAliases(const NCVariables& variables) const
{
    // An empty set means not yet computed. Position 1 is inserted unconditionally, so even an
    // empty table leaves a filled cache.
    if (msetUsedAliases.empty()) {
        msetUsedAliases.insert(1);
        for (const auto& entry : mmapTable) {
            const VariableInfo* pVar = variables.GetVariableInfo(entry.first);
            if (!pVar)
                throw NCInternalError("LocalCenteringData::GetUsedVarAliases");
            for (int l = 2; l <= pVar->SizeUserIDs(); ++l)
                if (!pVar->GetUserID(l).empty())
                    msetUsedAliases.insert(l);
        }
    }
    return {msetUsedAliases.begin(), msetUsedAliases.end()};
}

bool LocalCenteringData::HasLocalCenteringData(const NCIntegralVector<unsigned int, 0u>& varIDs,
                                               const ObservationInfoVector& obs,
                                               const DefaultCenterValues* pDefaults) const
{
    std::vector<const ObservationInfo*> list;
    list.reserve(static_cast<size_t>(obs.Size()));
    for (int i = 1; i <= obs.Size(); ++i)
        list.push_back(obs[i]);
    return AnyNonZeroCentre(mmapTable, varIDs, list, pDefaults);
}

bool LocalCenteringData::HasLocalCenteringData(const NCIntegralVector<unsigned int, 0u>& varIDs,
                                               const std::vector<std::string>& names,
                                               const DefaultCenterValues* pDefaults) const
{
    std::vector<const std::string*> list;
    list.reserve(names.size());
    for (const std::string& name : names)
        list.push_back(&name);
    return AnyNonZeroCentre(mmapTable, varIDs, list, pDefaults);
}

namespace
{
// Both tables are stored in item 1 of a directory.
template <class Body>
bool WriteItemOne(std::ostream& os, Body body)
{
    OutputStreamDirectory dir(os, 2);
    body(dir.GetOutput(1));
    // Closed before the state of os is read, so that an error while closing shows in the result.
    dir.Close();
    return os.good();
}

// Reads item 1 (required); a damaged item ends the read with false and keeps
// what was read before the damage.
template <class Body>
bool ReadItemOne(std::istream& is, Body body)
{
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on every way out, also when body throws.
        scope_exit close([&dir] { dir.Close(); });
        std::istream* p = dir.GetInput(1);
        if (!p)
            GenericStreamFuncs::ThrowItemMissing();
        body(*p);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

// A u32 count, then each element.
template <class Container, class Element>
void WriteCounted(std::ostream& o, const Container& c, Element element)
{
    WriteToStream(static_cast<std::uint32_t>(c.size()), o);
    for (const auto& e : c)
        element(e);
}

// A u32 count checked against the data left, then each element.
template <class Element>
void ReadCounted(std::istream& is, std::uint64_t nMinBytes, Element element)
{
    const std::uint32_t n = ReadCount(is, nMinBytes);
    for (std::uint32_t k = 0; k < n; ++k)
        element();
}
} // namespace

bool LocalCenteringData::UStreamableWrite(std::ostream& os)
{
    return WriteItemOne(os, [this](std::ostream& o) {
        WriteCounted(o, mmapTable, [&o](const auto& variable) {
            WriteToStream(variable.first, o);
            WriteCounted(o, variable.second, [&o](const auto& outer) {
                WriteKey(outer.first, o);
                WriteCounted(o, outer.second, [&o](const auto& inner) {
                    WriteKey(inner.first, o);
                    WriteToStream(inner.second, o);
                });
            });
        });
    });
}

// Entries go straight into the table, so after a damaged item the variable being read keeps the
// entries that were complete.
bool LocalCenteringData::UStreamableRead(std::istream& is, unsigned short)
{
    msetUsedAliases.clear();
    mmapTable.clear();
    // Of keys stored twice the first one read wins.
    return ReadItemOne(is, [this](std::istream& p) {
        ReadCounted(p, 8, [&] {
            unsigned int id = 0;
            ReadFromStream(id, p, true);
            auto& outerMap = mmapTable[id];
            ReadCounted(p, 10, [&] {
                LocalCenteringKey outer;
                ReadKey(outer, p);
                auto& innerMap = outerMap[outer];
                ReadCounted(p, 10, [&] {
                    LocalCenteringKey inner;
                    float fValue = 0.0f;
                    ReadKey(inner, p);
                    ReadFromStream(fValue, p, true);
                    // emplace leaves an existing entry alone, yet the key and value have been read
                    // by then, which keeps the stream in step for the next element.
                    innerMap.emplace(inner, fValue);
                });
            });
        });
    });
}

bool DefaultCenterValues::UStreamableWrite(std::ostream& os)
{
    return WriteItemOne(os, [this](std::ostream& o) {
        WriteCounted(o, mmapValues, [&o](const auto& variable) {
            WriteToStream(variable.first, o);
            WriteCounted(o, variable.second, [&o](const Entry& entry) {
                WriteKey(entry.first, o);
                WriteToStream(entry.second, o);
            });
        });
    });
}

bool DefaultCenterValues::UStreamableRead(std::istream& is, unsigned short)
{
    mmapValues.clear();
    // Of variables stored twice the first one read wins.
    return ReadItemOne(is, [this](std::istream& p) {
        ReadCounted(p, 8, [&] {
            unsigned int id = 0;
            ReadFromStream(id, p, true);
            std::vector<Entry> list;
            ReadCounted(p, 10, [&] {
                Entry entry;
                ReadKey(entry.first, p);
                ReadFromStream(entry.second, p, true);
                list.push_back(std::move(entry));
            });
            // The list is stored only once it is complete: a variable cut off by damage is missing
            // altogether, while those before it remain.
            mmapValues.emplace(id, std::move(list));
        });
    });
}

namespace
{
// Puts the inner text first: inner "A" and outer "B1" give "A - B1". The series is not part of the
// name, so keys with equal texts in different series share one.
std::string RowName(const LocalCenteringKey& outer, const LocalCenteringKey& inner)
{
    if (!inner.mstrValue.empty() && !outer.mstrValue.empty())
        return inner.mstrValue + " - " + outer.mstrValue;
    if (!inner.mstrValue.empty())
        return inner.mstrValue;
    if (!outer.mstrValue.empty())
        return outer.mstrValue;
    return "Default";
}
} // namespace

// Numbers the row names from 1 in the order the table first yields them, not alphabetically. A
// repeated name is not inserted and leaves the size as it was, so the numbers have no gaps.
std::unique_ptr<std::map<std::string, int>> LocalCenteringData::GetIDNames() const
{
    auto pNames = std::make_unique<std::map<std::string, int>>();
    for (const auto& [id, outerMap] : mmapTable)
        for (const auto& [outer, innerMap] : outerMap)
            for (const auto& entry : innerMap)
                pNames->emplace(RowName(outer, entry.first), static_cast<int>(pNames->size()) + 1);
    return pNames;
}

// Gives one row per variable, in the order of GetVariableIDs, and one column per name, at the
// number the map assigns. Combinations without a value hold kMis.
NCDataMatrix<float> LocalCenteringData::GetLocalCenteringDataAsMat(const std::map<std::string, int>* pNames) const
{
    std::unique_ptr<std::map<std::string, int>> pOwn;
    if (!pNames) {
        pOwn = GetIDNames();
        pNames = pOwn.get();
    }
    const int nNames = static_cast<int>(pNames->size());
    NCDataMatrix<float> values(static_cast<int>(mmapTable.size()), nNames, kMis);
    int row = 0;
    for (const auto& [id, outerMap] : mmapTable) {
        ++row;
        for (const auto& [outer, innerMap] : outerMap)
            for (const auto& [inner, value] : innerMap) {
                const auto it = pNames->find(RowName(outer, inner));
                // A map passed in must cover every name of the current table with numbers from 1
                // to its size. One made before new keys were added can fail here.
                if (it == pNames->end() || it->second < 1 || it->second > nNames)
                    throw NCInternalError("LocalCenteringData::GetLocalCenteringDataAsMat");
                values(row, it->second, value);
            }
    }
    return values;
}
