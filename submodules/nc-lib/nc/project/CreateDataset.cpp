/*
 * Turns imported components into a dataset of the project, merging their variables and
 * observations with those the project already has. NCCreateDataset drives the steps: align the
 * identifier series with the project's, merge variables, merge observations, set up classes, then
 * build the dataset. The alignment must come first because identifiers are later copied by
 * position. Series, columns and rows count from 1, and an info list and its labels must change
 * together. The merge steps move infos into the project and leave the component lists empty.
 */
#include "nc/project/CreateDataset.h"

#include <algorithm>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

#include "utl/DvStdString.h"
#include "utl/UserComm.h"

#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/mat/matutilities.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;

namespace
{
// ---- identifier series ----------------------------------------------------------------------

template <class List>
void InsertSeries(List& infos, std::vector<std::string>& labels, int iPosition)
{
    // One past the end is allowed and appends: three labels accept positions 1 to 4. The check
    // comes before any change, so a refused call leaves infos and labels in step.
    if (iPosition < 1 || iPosition > static_cast<int>(labels.size()) + 1)
        throw NCInternalError("InsertSecondaryID");
    for (auto& p : infos)
        if (p)
            p->InsertID(iPosition, std::string());
    labels.insert(labels.begin() + (iPosition - 1), std::string());
}

template <class List>
void SwapSeries(List& infos, std::vector<std::string>& labels, int a, int b)
{
    // Neither position is checked here; Match pads the labels far enough before it calls this.
    for (auto& p : infos)
        if (p)
            p->SwapID(a, b);
    std::swap(labels[static_cast<size_t>(a - 1)], labels[static_cast<size_t>(b - 1)]);
}

bool SameLayout(const std::vector<std::string>& labels, const VarObs& container)
{
    // Compares exactly and includes series 1, while Match ignores case. Labels that differ only in
    // case therefore still go through Match, which ends by taking over the project's spelling.
    if (container.GetNumIDs() != static_cast<int>(labels.size()))
        return false;
    for (int k = 1; k <= container.GetNumIDs(); ++k)
        if (labels[static_cast<size_t>(k - 1)] != container.GetIDLabelRaw(k))
            return false;
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b, std::locale()) == 0;
}

// The positions that follow every insertion and move of a series.
struct HeldPositions
{
    // Pointers to the caller's own variables, so they must not outlive them. A position of 0 or
    // less means unset and stays as it is.
    std::vector<int*> positions;
    std::vector<int>& used;

    void Inserted(int d)
    {
        // An insertion at 3 turns the positions 2, 3, 4 into 2, 4, 5.
        const auto shift = [d](int& x) {
            if (x > 0 && x >= d)
                ++x;
        };
        for (int* p : positions)
            shift(*p);
        for (int& x : used)
            shift(x);
    }
    void Moved(int b, int d)
    {
        // Mirrors taking one item out and putting it back at d. Moving 5 to 2 turns 5 into 2 and
        // 2, 3, 4 into 3, 4, 5; moving 2 to 4 turns 2 into 4 and 3, 4 into 2, 3. Positions outside
        // the span stay.
        const auto move = [b, d](int& x) {
            if (x <= 0)
                return;
            if (x == b)
                x = d;
            else if (b < x && x <= d)
                --x;
            else if (d <= x && x < b)
                ++x;
        };
        for (int* p : positions)
            move(*p);
        for (int& x : used)
            move(x);
    }
};

// Brings each used series whose label the project knows to the project's position and puts other
// used ones behind the project's series. With project labels ID, Batch, Phase and imported ID,
// Phase, Extra, a swap gives ID, Extra, Phase. Extra then trades places with a new empty series at
// 4, and position 2 takes the label Batch. The used positions go from 1, 2, 3 to 1, 3, 4.
template <class List>
void Match(List& infos, std::vector<std::string>& labels, const VarObs& container, std::vector<int>& used)
{
    if (SameLayout(labels, container) || container.GetNumIDs() == 0)
        return;
    const int S = container.GetNumIDs();
    const auto projectLabel = [&](int l) { return container.GetIDLabelRaw(l); };
    const auto label = [&](int d) {
        // A position outside the labels reads as an empty label instead of indexing past the end.
        return d >= 1 && d <= static_cast<int>(labels.size()) ? labels[static_cast<size_t>(d - 1)] : std::string();
    };
    // Every change places a label on the project's position of that label or
    // moves an unmatched series behind all of the project's: the scan ends.
    const int iLimit = 4 * (S + static_cast<int>(labels.size()) + static_cast<int>(used.size())) + 16;
    int iRounds = 0;
    bool bChanged = true;
    while (bChanged) {
        if (++iRounds > iLimit)
            throw NCInternalError("MatchSecondaryIDs");
        bChanged = false;
        // Sorted again in each round, because the changes below overwrite entries in place. The
        // scan restarts after every change, since the labels it compared have moved.
        std::sort(used.begin(), used.end());
        for (size_t e = 0; e < used.size() && !bChanged; ++e) {
            const int d = used[e];
            // Series 1 is the primary identifier and never moves.
            if (d == 1)
                continue;
            int l = -1;
            for (int k = 2; k <= S && l < 0; ++k)
                if (EqualNoCase(label(d), projectLabel(k)))
                    l = k;
            if (l == d)
                continue;
            if (l > 0) {
                // The project's position may lie beyond the imported labels, and SwapSeries needs
                // both positions to exist.
                while (static_cast<int>(labels.size()) < l)
                    InsertSeries(infos, labels, static_cast<int>(labels.size()) + 1);
                // Happens when two imported series carry the same label. The one already in place
                // stays; swapping equal labels would change nothing and repeat until the round
                // limit throws.
                if (EqualNoCase(label(l), projectLabel(l)))
                    continue;
                SwapSeries(infos, labels, d, l);
                // If l is used as well, the swap only trades two used positions and the list stays
                // right. Otherwise the used series has left d, and its entry must follow.
                if (std::find(used.begin(), used.end(), l) == used.end())
                    used[e] = l;
                bChanged = true;
            } else if (d <= S) {
                // Padding to S first makes the new position at least S + 1, behind every series of
                // the project. The empty series swapped into d is there for the project's own
                // label.
                while (static_cast<int>(labels.size()) < S)
                    InsertSeries(infos, labels, static_cast<int>(labels.size()) + 1);
                const int v = static_cast<int>(labels.size()) + 1;
                InsertSeries(infos, labels, v);
                SwapSeries(infos, labels, d, v);
                used[e] = v;
                bChanged = true;
            }
        }
    }
    // Gives the project's positions from 2 on the project's spelling; the label of series 1 is
    // kept as imported.
    for (int l = 2; l <= std::min(S, static_cast<int>(labels.size())); ++l)
        labels[static_cast<size_t>(l - 1)] = projectLabel(l);
}

// ---- variables ------------------------------------------------------------------------------

int KindOf(const VariableInfo& v)
{
    // The numbers serve only to compare two variables: 1 for qualitative, 2 for date-time, 0 for
    // everything else.
    if (v.AsQualitativeVariableInfo())
        return 1;
    if (v.AsDateTimeVariableInfo())
        return 2;
    return 0;
}

// Does not return: after telling the user it throws the int 1, which a handler for std::exception
// does not catch.
void ReportTypeClash(const std::string& strName)
{
    UserComm::GetUserComm()->FatalError(
        ExceptionMessage("There already exists a variable named\n'{1}'\nin this project that is of a different "
                         "type.\nDataset creation was aborted.") %
            strName,
        ExceptionMessage("Dialog caption", "Creating dataset"));
    // The creation ends here; its caller puts the project's variables back.
    throw 1;
}

// The column rewritten from the new variable's date-time encoding to the
// existing one's.
void Reencode(NCDataMatrix<float>& data, int k, const DateTimeVariableInfo& from, const DateTimeVariableInfo& to)
{
    // The value goes through the actual date and time, so the moment is kept while its number
    // changes. Missing cells are skipped because their marker must not be decoded.
    for (int r = 1; r <= data.SizeRows(); ++r)
        if (const float v = data[r][k]; v != kMis)
            data(r, k, static_cast<float>(to.EncodeDateTime(from.GetDateTime(v))));
}

// The new variable's settings mapped onto the existing one's, appending the
// settings it lacks; the column rewritten when the map is not the identity.
void MergeSettings(NCDataMatrix<float>& data, int k, const QualitativeVariableInfo& from, QualitativeVariableInfo& to,
                   NCVariables& vars)
{
    // Maps each new setting number to the existing one, ignoring case. New settings red, blue
    // against existing Blue, green: red is appended as 3 and blue is found as 1, so cells with 1
    // become 3 and cells with 2 become 1.
    std::map<int, int> map;
    bool bIdentity = true;
    for (int i = 1; i <= from.SizeSettings(); ++i) {
        int j = -1;
        for (int s = 1; s <= to.SizeSettings() && j < 0; ++s)
            if (EqualNoCase(from.GetSettingName(i), to.GetSettingName(s)))
                j = s;
        if (j < 0) {
            to.AppendSetting(from.GetSettingName(i));
            vars.SetIsDirty(true);
            j = to.SizeSettings();
        }
        map[i] = j;
        bIdentity = bIdentity && i == j;
    }
    // Any settings that were lacking have been appended by now; only the rewriting of the column
    // is skipped.
    if (bIdentity || data.SizeRows() == 0)
        return;
    for (int r = 1; r <= data.SizeRows(); ++r) {
        const float v = data[r][k];
        // Missing cells stay missing, and a number that is no setting of the new variable, such as
        // 5 where it has two, becomes missing as well.
        const auto it = v == kMis ? map.end() : map.find(static_cast<int>(v));
        data(r, k, it == map.end() ? kMis : static_cast<float>(it->second));
    }
}

// ---- classes --------------------------------------------------------------------------------

void SetupClasses(DatasetComponents& components, std::vector<std::string>& classNames,
                  std::map<std::uint32_t, std::string>& idNames, NCProject& project, ObservationInfoVector& rows,
                  const NCIntegralVector<unsigned int, 0u>& ids, std::vector<unsigned int> newIds,
                  const BatchImportSettings& settings)
{
    NCObservations& obs = project.GetObservations();
    NCVariables& vars = project.GetVariables();
    // Owns a vector built here, while pPhases only points; it has to live until the function ends.
    std::unique_ptr<ClassInfoVector> pBuilt;
    const ClassInfoVector* pPhases = components.mpPhaseInfoVector.get();
    if (!pPhases) {
        pBuilt = BatchUtilities::CreatePhaseInfoVector(obs, rows);
        pPhases = pBuilt.get();
    }
    // The number of classes before this import, needed below when an existing variable gets
    // further classes.
    const int C0 = static_cast<int>(classNames.size());
    std::sort(newIds.begin(), newIds.end());
    std::map<std::string, int> classOf;
    // Existing classes keep their numbers and new names follow on. With A and B known and an
    // import of B and C, B stays 2 and C becomes 3.
    for (int n = 1; n <= C0; ++n)
        classOf.emplace(classNames[static_cast<size_t>(n - 1)], n);
    if (pPhases)
        if (const auto pNames = BatchUtilities::GetPhaseNames(*pPhases, true))
            for (int k = 1; k <= pNames->Size(); ++k)
                if (const std::string name = (*pNames)[k]; !classOf.count(name))
                    classOf.emplace(name, static_cast<int>(classOf.size()) + 1);
    // Without a phase series nothing has been stored yet, so classNames stays as it was.
    if (obs.GetRawPhaseID() <= 0)
        return;

    if (obs.GetRawBatchID() > 0) {
        const auto pStarts = BatchUtilities::GetBatchBeginnings(obs, rows);
        // Walks the batch beginnings alongside the rows, which relies on them being in ascending
        // order.
        int j = 1;
        for (int r = 1; r <= rows.Size(); ++r) {
            const ObservationInfo* pObs = rows[r];
            if (!pObs)
                throw NCInternalError("pObsInfo");
            // An observation whose phase name has no class keeps the integer it had.
            if (const auto it = classOf.find(pObs->GetUserID(obs.GetRawPhaseID())); it != classOf.end())
                const_cast<ObservationInfo*>(pObs)->SetObsInteger(it->second);
            if (pStarts && j <= pStarts->Size() && (*pStarts)[j] == r) {
                ++j;
                idNames[project.GenerateUniqueID()] = pObs->GetUserID(obs.GetRawBatchID());
            }
        }
    }

    // Columns of the Y variables in the order they may claim classes: those with classes go to the
    // front, those without to the end. If column 1 has none and 2 and 3 have some, the order is 3,
    // 2, 1.
    std::vector<int> yList;
    for (int k = 1; k <= ids.Size(); ++k) {
        auto* pVar = const_cast<VariableInfo*>(vars.GetVariableInfo(ids[k]));
        if (!pVar)
            continue;
        std::set<std::int32_t> D;
        if (pPhases)
            for (const std::string& name : BatchUtilities::GetDefaultVarClasses(pPhases, *pVar))
                if (const auto it = classOf.find(name); it != classOf.end())
                    D.insert(it->second);
        // A variable new to the project gets exactly the classes found here, while one that
        // existed before has them added to its own. The search needs newIds sorted, as done above.
        if (std::binary_search(newIds.begin(), newIds.end(), ids[k]))
            pVar->SetClasses(D);
        else
            pVar->AddClasses(D, C0);
        if (settings.meProjectType == BatchImportSettings::eBatchProject && pVar->GetBlock() == 1) {
            if (pVar->GetClasses().empty())
                yList.push_back(k);
            else
                yList.insert(yList.begin(), k);
        }
    }
    if (settings.meProjectType == BatchImportSettings::eBatchProject) {
        // Each class goes to at most one Y variable. With three classes and the claims {2}, {1, 2}
        // and none, in that order, the first takes 2, the second is left with 1 and the last gets
        // 3.
        std::set<std::int32_t> claimed;
        for (const int k : yList) {
            auto* pVar = const_cast<VariableInfo*>(vars.GetVariableInfo(ids[k]));
            std::set<std::int32_t> B = pVar->GetClasses();
            // No classes counts as a claim on all of them, which is why such variables come last:
            // earlier they would leave nothing for the others.
            if (B.empty())
                for (const auto& [name, n] : classOf)
                    B.insert(n);
            for (const int c : claimed)
                B.erase(c);
            claimed.insert(B.begin(), B.end());
            if (!B.empty())
                pVar->SetClasses(B);
            else
                pVar->SetBlock(static_cast<VariableInfo::EVariableBlock>(3));
        }
        vars.SetIsDirty(true);
    }
    // Puts each name back at its number less one, so existing names keep their places and new ones
    // follow.
    classNames.resize(classOf.size());
    for (const auto& [name, n] : classOf)
        classNames[static_cast<size_t>(n - 1)] = name;
}

// Sorts its own copy: the caller's vector is in column order and must stay so.
NCIntegralVector<unsigned int, 0u> SortedIDs(NCIntegralVector<unsigned int, 0u> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Both vectors must already be sorted, as SortedIDs leaves them.
bool HasCommon(const NCIntegralVector<unsigned int, 0u>& a, const NCIntegralVector<unsigned int, 0u>& b)
{
    return NCMatUtilities::HasCommonElementsSorted(a.begin(), a.end(), b.begin(), b.end());
}

NCIntegralVector<unsigned int, 0u> SortedObsIDs(const ObservationInfoVector& rows)
{
    return SortedIDs(rows.ToUniqueIDVector());
}

} // namespace

// ---- identifier series ----------------------------------------------------------------------

void InsertSecondaryID(DatasetComponents::VariableInfoList& infos, std::vector<std::string>& labels, int iPosition)
{
    InsertSeries(infos, labels, iPosition);
}

void InsertSecondaryID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels, int iPosition)
{
    InsertSeries(infos, labels, iPosition);
}

void MoveSecondaryID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels, int iFrom,
                     int iTo)
{
    const int n = static_cast<int>(labels.size());
    // The move of one item of the identifier lists; FixBatchPhaseID never asks
    // for an impossible one.
    if (iFrom < 1 || iFrom > n || iTo < 1 || iTo > n || iFrom == iTo)
        throw NCInternalError("VarObsInfo::MoveItem", ExceptionMessage("false"));
    for (auto& p : infos) {
        if (!p)
            continue;
        // Writing the last position gives an info with fewer identifiers the full number before
        // the move, so that both positions exist in it.
        if (p->SizeUserIDs() < n)
            p->SetUserID(p->GetUserID(n), n, nullptr);
        p->MoveID(iFrom, iTo);
    }
    std::string label = std::move(labels[static_cast<size_t>(iFrom - 1)]);
    // Inserting into the shortened list puts the label at iTo in either direction: A, B, C, D with
    // 2 moved to 4 becomes A, C, D, B. HeldPositions::Moved follows the same rule.
    labels.erase(labels.begin() + (iFrom - 1));
    labels.insert(labels.begin() + (iTo - 1), std::move(label));
}

void FixBatchPhaseID(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels,
                     const NCObservations& observations, BatchImportSettings* pSettings, std::vector<int>& used,
                     bool bBatch)
{
    // Places batch, phase, unit and phase iteration at series 2 to 5, in that order, so that a
    // later step does not disturb an earlier one. Labels ID, Time without settings or batch become
    // ID, an empty one, class, unit, phase iteration, Time, and the used positions 1, 2 become 1,
    // 6.
    if (SameLayout(labels, observations))
        return;
    int B = pSettings ? pSettings->miBatchSeries : 0;
    int P = pSettings ? pSettings->miPhaseSeries : 0;
    int U = pSettings ? pSettings->miUnitSeries : 0;
    int I = pSettings ? pSettings->miPhaseIterationSeries : 0;
    // Ties the four local positions and the used list together, so that each move or insertion
    // below updates all of them.
    HeldPositions held{{&B, &P, &U, &I}, used};
    const auto size = [&] { return static_cast<int>(labels.size()); };
    // True only for a position that exists and has an empty label. A list that is too short gives
    // false and so gets an insertion.
    const auto isEmptyAt = [&](int k) { return size() >= k && labels[static_cast<size_t>(k - 1)].empty(); };
    // A series moves only within the labels: pad with empty series first.
    const auto moveTo = [&](int from, int to) {
        // Padding goes to the end and shifts nothing, so the held positions need no update for it.
        while (size() < to)
            InsertSeries(infos, labels, size() + 1);
        MoveSecondaryID(infos, labels, from, to);
        held.Moved(from, to);
    };
    const auto insertAt = [&](int at, const char* szLabel) {
        while (size() < at - 1)
            InsertSeries(infos, labels, size() + 1);
        InsertSeries(infos, labels, at);
        labels[static_cast<size_t>(at - 1)] = szLabel;
        held.Inserted(at);
    };

    // Batch at 2.
    bool bNoBatch = B < 1;
    // Decided before the label search, which can also find the batch series at 2 although the
    // settings name none.
    bool bAtTwo = B == 2;
    if (B < 1 && bBatch) {
        const auto it = std::find(labels.begin(), labels.end(), VarObs::mszBatchIDString);
        if (it != labels.end()) {
            bNoBatch = false;
            const int h = static_cast<int>(it - labels.begin()) + 1;
            if (h == 2)
                bAtTwo = true;
            else
                moveTo(h, 2); // every held position follows, the batch position stays unset
        }
    }
    if (bAtTwo) {
        // The project's own label lets MatchSecondaryIDs pair this series with the project's batch
        // series, whatever the import called it.
        if (observations.GetRawBatchID() > 0 && size() >= 2)
            labels[1] = observations.GetIDLabelRaw(observations.GetRawBatchID());
    } else if (B >= 1) {
        moveTo(B, 2);
    } else if (bNoBatch && !isEmptyAt(2)) {
        insertAt(2, "");
    }

    // Phase (or class) at 3.
    if (P >= 1) {
        // Tested because MoveSecondaryID throws when source and target are the same; unit and
        // phase iteration are tested for the same reason.
        if (P != 3)
            moveTo(P, 3);
        if (observations.GetRawPhaseID() > 0 && size() >= 3)
            labels[2] = observations.GetIDLabelRaw(observations.GetRawPhaseID());
    } else if (!isEmptyAt(3)) {
        // A non-batch import gets a class series here instead of a phase series.
        insertAt(3, bBatch ? VarObs::mszPhaseIDString : VarObs::mszClassIDString);
    }

    // Unit at 4, phase iteration at 5.
    if (U >= 1) {
        if (U != 4) {
            moveTo(U, 4);
            labels[3] = VarObs::mszUnitIDString;
        }
    } else if (!isEmptyAt(4)) {
        insertAt(4, VarObs::mszUnitIDString);
    }
    if (I >= 1) {
        if (I != 5) {
            moveTo(I, 5);
            labels[4] = VarObs::mszPhaseIterationIDString;
        }
    } else if (!isEmptyAt(5)) {
        insertAt(5, VarObs::mszPhaseIterationIDString);
    }

    // Only positions the settings already had are written back. Series inserted here stay unset in
    // the settings, so NCCreateDataset does not take them for imported ones.
    if (pSettings) {
        if (B > 0)
            pSettings->miBatchSeries = B;
        if (P > 0)
            pSettings->miPhaseSeries = P;
        if (U > 0)
            pSettings->miUnitSeries = U;
        if (I > 0)
            pSettings->miPhaseIterationSeries = I;
    }
}

void MatchSecondaryIDs(DatasetComponents::VariableInfoList& infos, std::vector<std::string>& labels,
                       const VarObs& container, std::vector<int>& used)
{
    Match(infos, labels, container, used);
}

void MatchSecondaryIDs(DatasetComponents::ObservationInfoList& infos, std::vector<std::string>& labels,
                       const VarObs& container, std::vector<int>& used)
{
    Match(infos, labels, container, used);
}

// ---- variables and observations -------------------------------------------------------------

void AddVariableIDs(DatasetComponents* pComponents, NCIntegralVector<unsigned int, 0u>& ids, NCProject& project,
                    std::vector<unsigned int>* pNewIds)
{
    auto& infos = *pComponents->mpVariableInfos;
    NCVariables& vars = project.GetVariables();
    const int n = static_cast<int>(infos.size());
    // One entry per imported column, in column order, whether the variable turns out to be new or
    // existing.
    if (ids.Size() != n)
        ids = NCIntegralVector<unsigned int, 0u>(n);
    // The infos already carry their unique identifiers, so nothing is looked up or added; the
    // infos themselves are dropped at the end.
    if (pComponents->mnFlags & ComponentFlags::kVariablesKnown) {
        for (int k = 1; k <= n; ++k)
            ids(k) = infos[static_cast<size_t>(k - 1)]->GetUniqueID();
    } else {
        // Variables are matched by their primary identifier through one index taken before the
        // loop.
        const auto pIndex = vars.GetInfosByUserID(1);
        const bool bEmptyProject = project.GetNumDataSets() == 0 && project.GetNumModels() == 0;
        const auto existing = [&](const VariableInfo& N) -> VariableInfo* {
            const VarObsInfo* p = pIndex->GetInfo(N.GetUserID(1).c_str());
            return p && p->AsVariableInfo() ? const_cast<VariableInfo*>(vars.GetVariableInfo(p->GetUniqueID()))
                                            : nullptr;
        };
        NCDataMatrix<float>* pData = pComponents->mpDataMatrix.get();
        for (int k = 1; k <= n; ++k) {
            std::unique_ptr<VariableInfo>& pN = infos[static_cast<size_t>(k - 1)];
            VariableInfo* E = existing(*pN);
            // Checked before this variable changes anything. It also ensures that the date-time
            // and qualitative casts of E below are not null.
            if (E && KindOf(*E) != KindOf(*pN))
                ReportTypeClash(pN->GetUserID(1));
            if (!E) {
                if (pN->GetUniqueID() == UNIQUEID_UNKNOWN)
                    pN->SetUniqueID(project.GenerateUniqueID());
                // Read before the move on the way into the project, after which pN is empty.
                ids(k) = pN->GetUniqueID();
                if (pNewIds)
                    pNewIds->push_back(ids[k]);
                vars.AddVariable(std::move(pN), nullptr);
                continue;
            }
            // An import can turn an existing variable into a Y variable; the reverse does not
            // happen at this point.
            if (pN->GetBlock() == 1 && E->GetBlock() != 1)
                E->SetBlock(VariableInfo::Y_BLOCK);
            // Cells are encoded relative to an origin and an accuracy. If either differs, the
            // column must be rewritten before the existing variable can describe it.
            if (const auto* pTimeN = pN->AsDateTimeVariableInfo(); pTimeN && pData) {
                const auto* pTimeE = E->AsDateTimeVariableInfo();
                if (pTimeN->GetOrigin().GetTime() != pTimeE->GetOrigin().GetTime() ||
                    pTimeN->GetTimeAccuracy() != pTimeE->GetTimeAccuracy())
                    Reencode(*pData, k, *pTimeN, *pTimeE);
            }
            if (const auto* pQualN = pN->AsQualitativeVariableInfo(); pQualN && pData)
                MergeSettings(*pData, k, *pQualN, *const_cast<QualitativeVariableInfo*>(E->AsQualitativeVariableInfo()),
                              vars);
            ids(k) = E->GetUniqueID();
            // The imported info is discarded, so phases that name it as maturity variable must
            // point to the existing one.
            if (pComponents->mpPhaseInfoVector)
                for (const auto& pPhase : *pComponents->mpPhaseInfoVector)
                    if (pPhase && pPhase->GetMaturityID() == pN->GetUniqueID())
                        pPhase->SetMaturityID(E->GetUniqueID());
            if (bEmptyProject)
                E->SetBlock(pN->GetBlock());
            // Only identifiers beyond those E has are copied: with 2 in E and 4 in the import, 3
            // and 4 are taken and E's own stay. This relies on the series having been matched
            // before.
            for (int s = E->SizeUserIDs() + 1; s <= pN->SizeUserIDs(); ++s)
                E->SetUserID(pN->GetUserID(s), s, nullptr);
            pN.reset();
        }
        // Variables may have been added since the index was taken, so it is dropped.
        vars.ClearInfosByUserID();
    }
    infos.clear();
    if (pComponents->mpVariableLabels)
        vars.Set_ID_Labels(pComponents->mpVariableLabels.get());
    vars.SetIsDirty(true);
}

ObservationInfoVector AddObservationInfos(DatasetComponents* pComponents, NCProject& project)
{
    NCObservations& obs = project.GetObservations();
    if (pComponents->mpObservationLabels)
        obs.Set_ID_Labels(pComponents->mpObservationLabels.get());
    auto& infos = *pComponents->mpObservationInfos;
    ObservationInfoVector rows;
    // Generates a unique identifier only where none is set. The info moves into the project, and
    // rows keeps the pointer that the project returns.
    const auto add = [&](std::unique_ptr<ObservationInfo>& p) {
        if (p->GetUniqueID() == UNIQUEID_UNKNOWN)
            p->SetUniqueID(project.GenerateUniqueID());
        rows.push_back(obs.Add(std::move(p), nullptr));
    };
    // Observations flagged as new are added without a search by name.
    if (pComponents->mnFlags & ComponentFlags::kObservationsNew) {
        for (auto& p : infos)
            add(p);
    } else {
        const auto pIndex = obs.GetInfosByUserID(1);
        for (auto& p : infos) {
            const VarObsInfo* pFound = pIndex->GetInfo(p->GetUserID(1).c_str());
            const ObservationInfo* O = pFound ? obs.GetObservationInfo(pFound->GetUniqueID()) : nullptr;
            if (!O) {
                add(p);
                continue;
            }
            auto* pEdit = const_cast<ObservationInfo*>(O);
            // As with variables, existing identifiers are kept and only further series are filled
            // in.
            for (int s = O->SizeUserIDs() + 1; s <= p->SizeUserIDs(); ++s)
                pEdit->SetUserID(p->GetUserID(s), s, nullptr);
            // Found and added observations go into rows in import order, so that row r still
            // belongs to row r of the data matrix.
            rows.push_back(O);
            p.reset();
        }
    }
    infos.clear();
    // Dropped before the batch names are looked up, since observations have been added after the
    // index was taken.
    obs.ClearInfosByUserID();

    std::unique_ptr<BatchInfoVector> pBuilt;
    const BatchInfoVector* pBatches = pComponents->mpBatchInfoVector.get();
    // Batches are derived from the rows if the import brought none; pBuilt keeps them alive for
    // the loop below.
    if (!pBatches && obs.GetRawBatchID() > 0) {
        pBuilt = BatchUtilities::CreateBatchInfoVector(obs, rows);
        pBatches = pBuilt.get();
    }
    if (pBatches) {
        // One index of the names, and the names added here, both ignoring
        // case: no index is rebuilt per batch.
        const auto pIndex = obs.GetInfosByUserID(1);
        std::unordered_set<std::string, DvStdString::CompareNoCaseHash, DvStdString::CompareEqualNoCase> added;
        for (const auto& pBatch : pBatches->mvecBatches) {
            if (!pBatch)
                continue;
            const std::string name = ObservationInfo::FormatBatchLevelName(pBatch->GetName());
            // Skips a name the project has already and one added earlier in this loop, for which
            // the insert reports false.
            if (pIndex->GetInfo(name.c_str()) || !added.insert(name).second)
                continue;
            // This observation stands for a whole batch: it joins the project but not rows, so the
            // dataset gets no extra row for it.
            obs.Add(std::make_unique<ObservationInfo>(std::vector<std::string>{name, pBatch->GetName()},
                                                      project.GenerateUniqueID()),
                    nullptr);
        }
    }
    obs.SetIsDirty(true);
    return rows;
}

// ---- the dataset ----------------------------------------------------------------------------

std::shared_ptr<NCDataSet> NCCreateDataset(DatasetComponents* pComponents, std::vector<std::string>& classNames,
                                           std::map<std::uint32_t, std::string>& idNames, int iNumber,
                                           NCProject& project)
{
    DatasetComponents& c = *pComponents;
    // The component lists are dereferenced below without a test, which relies on this call.
    c.Allocate();
    NCObservations& obs = project.GetObservations();
    NCVariables& vars = project.GetVariables();
    BatchImportSettings* pSettings = c.mpBatchImportSettings.get();
    // Every info has at least its primary series, labelled or not.
    if (c.mpObservationLabels->empty())
        c.mpObservationLabels->push_back(obs.GetIDLabelRaw(1));
    if (c.mpVariableLabels->empty())
        c.mpVariableLabels->push_back(vars.GetIDLabelRaw(1));
    // The used positions start as 1 to n, so three labels give 1, 2, 3. The alignment steps change
    // them before the dataset receives them.
    std::vector<int> usedObs(c.mpObservationLabels->size());
    std::vector<int> usedVars(c.mpVariableLabels->size());
    for (size_t k = 0; k < usedObs.size(); ++k)
        usedObs[k] = static_cast<int>(k + 1);
    for (size_t k = 0; k < usedVars.size(); ++k)
        usedVars[k] = static_cast<int>(k + 1);

    // Must run before the matching below, which needs the special series in place and carrying the
    // project's labels.
    if (project.GetFileVersion() > 5 || project.IsBatch()) {
        const bool bBatch =
            (pSettings && (pSettings->miBatchSeries >= 1 || pSettings->meProjectType != 0)) || project.IsBatch();
        FixBatchPhaseID(*c.mpObservationInfos, *c.mpObservationLabels, obs, pSettings, usedObs, bBatch);
    }
    MatchSecondaryIDs(*c.mpObservationInfos, *c.mpObservationLabels, obs, usedObs);
    MatchSecondaryIDs(*c.mpVariableInfos, *c.mpVariableLabels, vars, usedVars);

    const int D = project.GetNumDataSets();
    // Taken before anything is added, since it decides below whether the import may set the
    // project's batch series.
    const bool bEmptyProject = D == 0 && project.GetNumModels() == 0;
    const std::vector<std::string>& names = project.GetDataSetNames();
    std::string strName = c.mstrName;
    // The number is appended to the original name each time, not to the last attempt: with Data
    // and Data1 taken, the result is Data2.
    for (int n = 1; std::find(names.begin(), names.end(), strName) != names.end(); ++n) {
        std::ostringstream os;
        os.imbue(std::locale());
        os << c.mstrName << n;
        strName = os.str();
    }

    NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(c.mpVariableInfos->size()));
    std::vector<unsigned int> newIds;
    // Variables go first, so a type clash ends the creation before any observation has been added.
    AddVariableIDs(&c, ids, project, &newIds);
    ObservationInfoVector rows = AddObservationInfos(&c, project);

    if (pSettings) {
        if (pSettings->meProjectType == BatchImportSettings::eBatchConditionProject) {
            // Sorted copies for the overlap test; ids itself keeps its column order for the
            // dataset.
            const auto sortedVars = SortedIDs(ids);
            const auto sortedObs = SortedObsIDs(rows);
            for (int k = 1; k <= D; ++k) {
                const auto pInfo = project.GetDataSetSummary(project.GetDataSetNumber(k));
                if (!pInfo || (pInfo->GetDataType() & NCDataContainerBase::eBatchCondition) == 0)
                    continue;
                // The message needs shared variables and shared observations in the same dataset.
                // It is given once at most, and creation goes on afterwards.
                if (HasCommon(sortedVars, SortedIDs(pInfo->GetVarIDs())) &&
                    HasCommon(sortedObs, SortedObsIDs(pInfo->GetObservationInfoVector()))) {
                    UserComm::GetUserComm()->InformUser(
                        ExceptionMessage("The new batch condition dataset has both common variables and observations "
                                         "with another dataset. If both datasets are used in the same model, "
                                         "duplicated variables will only be used from the second dataset."),
                        ExceptionMessage("Dialog caption", "Create Dataset"), 0);
                    break;
                }
            }
        }
        // Without a batch series the phase position is taken over in any project. With one, batch
        // and phase positions are set only in an empty project; others keep theirs.
        if (pSettings->miBatchSeries < 1) {
            if (pSettings->miPhaseSeries >= 1)
                obs.SetRawPhaseID(pSettings->miPhaseSeries);
        } else if (bEmptyProject) {
            obs.SetRawBatchID(pSettings->miBatchSeries);
            if (pSettings->miPhaseSeries >= 1)
                obs.SetRawPhaseID(pSettings->miPhaseSeries);
        }
        if (pSettings->miUnitSeries >= 1)
            obs.SetRawUnitID(pSettings->miUnitSeries);
        if (pSettings->miPhaseIterationSeries >= 1)
            obs.SetRawPhaseIterationID(pSettings->miPhaseIterationSeries);
    }
    if (c.miSpectralSeries >= 1 && c.miSpectralSeries <= static_cast<int>(usedVars.size()))
        vars.SetRawSpectralID(usedVars[static_cast<size_t>(c.miSpectralSeries - 1)]);

    std::unique_ptr<ClassInfoVector> pPhases;
    // Comes after the phase position has been set on the observations, because SetupClasses
    // returns early without one.
    if (pSettings && pSettings->miPhaseSeries >= 1 && pSettings->meProjectType != 2) {
        // Kept in the components, not in a local, because the dataset takes its phases from there
        // further down.
        if (!c.mpPhaseInfoVector)
            c.mpPhaseInfoVector = BatchUtilities::CreatePhaseInfoVector(obs, rows);
        SetupClasses(c, classNames, idNames, project, rows, ids, newIds, *pSettings);
    }

    // The rows are moved away here, so later steps ask the dataset for its observations.
    auto pDataSet = NCDataSet::Create(project.GetSelf(), strName, iNumber, c.mpDataMatrix.get(), std::move(rows), &ids,
                                      usedObs, usedVars, c.mstrImportLog.c_str());
    if (pSettings) {
        if (pSettings->meProjectType == BatchImportSettings::eBatchConditionProject)
            pDataSet->SetSource(NCDataContainerBase::eBatchCondition, 0);
        if (pSettings->miBatchSeries >= 1) {
            // Imported batches are kept only if they match the batches of the dataset's rows in
            // number, order and name. Imported A, B against rows giving B, A fails, and the
            // rebuilt vector is used.
            const auto pB1 = BatchUtilities::CreateBatchInfoVector(obs, pDataSet->GetObservationInfoVector());
            const BatchInfoVector* pB0 = c.mpBatchInfoVector.get();
            bool bSame = pB0 && pB1 && pB0->mvecBatches.size() == pB1->mvecBatches.size();
            for (size_t k = 0; bSame && k < pB1->mvecBatches.size(); ++k)
                bSame = pB0->mvecBatches[k] && pB1->mvecBatches[k] &&
                        pB0->mvecBatches[k]->GetName() == pB1->mvecBatches[k]->GetName();
            pDataSet->SetBatchInfoVector(bSame ? pB0 : pB1.get());
            if (c.mpPhaseInfoVector) {
                // Only phases marked as used reach the dataset, as clones, so the component's own
                // vector stays whole.
                ClassInfoVector used;
                for (const auto& p : *c.mpPhaseInfoVector)
                    if (p && p->IsUsed())
                        used.push_back(p->Clone());
                pDataSet->SetPhaseInfoVector(&used);
            }
        }
    }
    return pDataSet;
}
