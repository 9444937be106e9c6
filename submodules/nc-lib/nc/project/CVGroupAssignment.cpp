// Turning a cross-validation group record into one group per observation,
// and handing the groups to an unfitted model.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "utl/UserComm.h"

#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/PCAModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/CVGroups.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

using IntVector = NCIntegralVector<int, NCMissing::kMisInt>;

namespace
{
using NCMissing::kMisInt;
using NCMissing::kMissing;

// The groups in use while a rule assigns: entries not yet assigned hold -99.
IntVector Unassigned(int n)
{
    return IntVector(n, kMisInt);
}

// The missing observations, in input order, spread over the groups by
// next(k) for the k-th of them (0-based).
template <class Next>
void SpreadMissing(IntVector& groups, const std::vector<std::pair<float, int>>& sorted, std::size_t first, Next next)
{
    // k counts the missing observations from 0, apart from i, which starts at their first place in
    // the sorted list. The second member of each pair is the 1-based position in the caller's
    // order, so the groups come out in that order.
    int k = 0;
    for (std::size_t i = first; i < sorted.size(); ++i)
        groups(sorted[i].second) = next(k++);
}
} // namespace

// ---- the rules --------------------------------------------------------------------------------

IntVector CVGroups::GetEveryNth(int iNumObservations, int iNumGroups)
{
    // With one group or fewer the zero fill is the result, which also keeps the modulo below from
    // dividing by zero. Otherwise the first observation falls in group 1 and each n-th in group 0:
    // five observations in three groups give 1, 2, 0, 1, 2.
    IntVector groups(iNumObservations, 0);
    if (iNumGroups > 1)
        for (int i = 1; i <= iNumObservations; ++i)
            groups(i) = i % iNumGroups;
    return groups;
}

IntVector CVGroups::GetBlocks(int iNumObservations, int iNumGroups)
{
    IntVector groups(iNumObservations, 0);
    if (iNumGroups < 2)
        return groups;
    // The first r blocks take one observation more than the others, so sizes differ by at most
    // one. Ten observations in three groups give d = 3 and r = 1, hence blocks of 4, 3 and 3. With
    // more groups than observations d is 0, and the groups from r on stay empty.
    const int d = iNumObservations / iNumGroups;
    const int r = iNumObservations % iNumGroups;
    int i = 1;
    for (int j = 0; j < iNumGroups && i <= iNumObservations; ++j) {
        const int size = j < r ? d + 1 : d;
        for (int k = 0; k < size && i <= iNumObservations; ++k)
            groups(i++) = j;
    }
    return groups;
}

// Gives pairs of value and 1-based position, ascending by value, with the missing ones at the end
// in input order. Sorting them along with the rest would place them by their number -99, among the
// real values. GroupSimilar relies on this layout: its first n pairs are exactly the observations
// that have a value.
void CVGroups::MakeSortedVector(std::vector<std::pair<float, int>>& rSorted, const NCDataVector<float>& values)
{
    rSorted.clear();
    std::vector<std::pair<float, int>> missing;
    for (int i = 1; i <= values.Size(); ++i) {
        if (values[i] == kMissing)
            missing.emplace_back(kMissing, i);
        else
            rSorted.emplace_back(values[i], i);
    }
    // Stable: equal values keep their input order.
    std::stable_sort(rSorted.begin(), rSorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rSorted.insert(rSorted.end(), missing.begin(), missing.end());
}

// Cuts the sorted values into runs of nearly equal length, so that neighbours in value share a
// group. Seven values in three groups give runs of 3, 2 and 2.
IntVector CVGroups::GroupSimilar(const NCDataVector<float>& values, bool bInformUser, int iNumGroups)
{
    std::vector<std::pair<float, int>> sorted;
    MakeSortedVector(sorted, values);
    const int G = std::max(iNumGroups, 1);
    const int n = values.Size() - values.GetNumMisVal();
    const int o = n / G;
    const int r = n % G;
    IntVector groups = Unassigned(values.Size());
    int iPair = 0;
    for (int g = 0; g < G && iPair < n; ++g) {
        const int size = g < r ? o + 1 : o;
        for (int k = 0; k < size && iPair < n; ++k)
            groups(sorted[static_cast<std::size_t>(iPair++)].second) = g;
    }
    if (n < values.Size()) {
        if (bInformUser)
            InformUserAboutMissingValues();
        // The missing ones are dealt out from the last group downwards, since the longer runs are
        // at the front. With three groups they go to 2, 1, 0, 2 and so on.
        SpreadMissing(groups, sorted, static_cast<std::size_t>(n), [G](int k) { return G - 1 - k % G; });
    }
    return groups;
}

// Deals the sorted observations out in turn, so that neighbours in value land in different groups.
// The values 5, 1, 3, 2 in two groups sort to 1, 2, 3, 5 and give 1, 0, 0, 1 in input order.
// Missing values stand last in the sorted list and simply continue the round.
IntVector CVGroups::GroupDissimilar(const NCDataVector<float>& values, bool bInformUser, int iNumGroups)
{
    std::vector<std::pair<float, int>> sorted;
    MakeSortedVector(sorted, values);
    if (bInformUser && values.GetNumMisVal() > 0)
        InformUserAboutMissingValues();
    const int G = std::max(iNumGroups, 1);
    IntVector groups = Unassigned(values.Size());
    for (std::size_t k = 0; k < sorted.size(); ++k)
        groups(sorted[k].second) = static_cast<int>(k % static_cast<std::size_t>(G));
    return groups;
}

// The number of groups is an outcome here, not a request: rNumGroups is overwritten with the count
// of distinct values, which GetCVGroupVector then holds against the limit. The values 5, -99, 2, 5
// give the groups 2, 0, 1, 2 and a count of three. The user is not told about missing values under
// this rule.
IntVector CVGroups::MakeGroupNumVector(const NCDataVector<float>& values, int& rNumGroups)
{
    // The missing value -99 is one more value, ranked by its number.
    std::set<float> distinct;
    for (int i = 1; i <= values.Size(); ++i)
        distinct.insert(values[i]);
    std::map<float, int> rank;
    for (const float v : distinct)
        rank.emplace(v, static_cast<int>(rank.size()));
    IntVector groups = Unassigned(values.Size());
    for (int i = 1; i <= values.Size(); ++i)
        groups(i) = rank[values[i]];
    rNumGroups = static_cast<int>(distinct.size());
    return groups;
}

IntVector CVGroups::GroupByRange(const NCDataVector<float>& values, bool bInformUser, double dRange, int& rNumGroups)
{
    // Written as a negated comparison so that a NaN is refused together with zero and negative
    // ranges.
    if (!(dRange > 0.0))
        throw NCError(ExceptionMessage("The range is to small."));
    const int n = values.Size();
    const int nMissing = values.GetNumMisVal();
    // Exactly half missing is still accepted; five of ten pass and six do not.
    if (static_cast<float>(nMissing) > 0.5f * static_cast<float>(n))
        throw NCError(ExceptionMessage(
            "Too many missing values in the data used for dividing observations in cross-validation groups."));
    bool bAny = false;
    float fMin = 0.0f;
    for (int i = 1; i <= n; ++i)
        if (values[i] != kMissing && (!bAny || values[i] < fMin)) {
            fMin = values[i];
            bAny = true;
        }
    // An empty vector gets past the test for missing values, as 0 is not greater than 0, and is
    // stopped here. From this point at least one value exists, so D below is at least 1 and the
    // modulo by it is defined.
    if (!bAny)
        throw NCError(ExceptionMessage("The range is to small."));
    // The bins are whole numbers kept as doubles: a small range over a wide
    // spread of values gives bins beyond any int, which only their ranks
    // have to fit.
    std::vector<double> bins(static_cast<std::size_t>(n) + 1, 0.0);
    std::set<double> used;
    for (int i = 1; i <= n; ++i) {
        if (values[i] == kMissing)
            continue;
        const float fOffset = values[i] - fMin; // single precision, as stored values are compared
        bins[static_cast<std::size_t>(i)] = std::floor(static_cast<double>(fOffset) / dRange);
        used.insert(bins[static_cast<std::size_t>(i)]);
    }
    // Bins that hold no value get no group, so the groups are numbered without gaps. The values 1,
    // 1.4 and 9 with a range of 0.5 fall in the bins 0, 0 and 16, which become the groups 0, 0 and
    // 1.
    std::map<double, int> rank;
    for (const double b : used)
        rank.emplace(b, static_cast<int>(rank.size()));
    const int D = static_cast<int>(rank.size());
    IntVector groups = Unassigned(n);
    for (int i = 1; i <= n; ++i)
        if (values[i] != kMissing)
            groups(i) = rank[bins[static_cast<std::size_t>(i)]];
    if (nMissing > 0) {
        if (bInformUser)
            InformUserAboutMissingValues();
        int k = 0;
        for (int i = 1; i <= n; ++i)
            if (values[i] == kMissing)
                groups(i) = k++ % D;
    }
    rNumGroups = D;
    return groups;
}

// Carries values from one list of observations over to another by unique ID, so the two may differ
// in order and length. An observation stays missing when it is null, is not in the source, or has
// a source position beyond the end of the values.
NCDataVector<float> CVGroups::MakeFloatVector(const ObservationInfoVector& observations,
                                              const NCDataVector<float>& sourceValues,
                                              const ObservationInfoVector& sourceObservations)
{
    NCDataVector<float> values(observations.Size(), kMissing);
    std::unordered_map<unsigned int, int> positions;
    for (int i = 1; i <= sourceObservations.Size(); ++i)
        if (const ObservationInfo* p = sourceObservations[i])
            positions.emplace(p->GetUniqueID(), i); // the first occurrence wins
    for (int k = 1; k <= observations.Size(); ++k) {
        const ObservationInfo* p = observations[k];
        if (!p)
            continue;
        if (const auto it = positions.find(p->GetUniqueID());
            it != positions.end() && it->second <= sourceValues.Size())
            values(k, sourceValues[it->second]);
    }
    return values;
}

// Takes no part in the grouping and reports only that it will be arbitrary for some observations.
// Callers decide by bInformUser whether it is shown; SetCVGroupsToModel passes false and so works
// silently.
void CVGroups::InformUserAboutMissingValues()
{
    UserComm::GetUserComm()->InformUser(
        ExceptionMessage("The data used for dividing observations in cross-validation groups has missing values for "
                         "some observations. These observations will be arbitrarily assigned to a cross-validation "
                         "group."),
        ExceptionMessage("Dialog caption", "Assigning Cross-Validation Groups."), 98542);
}

// ---- the sources of values -----------------------------------------------------------------------

IntVector CVGroups::MakeGroupdIDVector(const ObservationInfoVector& observations, const NCProject& project,
                                       int& rNumGroups, const NCDataContainerBase* pContainer) const
{
    const AliasAccess aliases(project.GetObservations(),
                              pContainer ? pContainer->GetUsedObsAliases() : std::vector<int>());
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(observations.Size()));
    for (int k = 1; k <= observations.Size(); ++k) {
        const ObservationInfo* p = observations[k];
        texts.push_back(p && miIndex >= 1 && miIndex <= aliases.SizeAliases() ? aliases.GetAlias(miIndex, *p)
                                                                              : std::string());
    }
    // Groups are numbered in the order of the texts, not by first appearance or by number: the
    // identifiers 9 and 10 give group 1 and group 0, because the text 10 sorts first. Observations
    // for which no identifier can be looked up share one text and therefore one group.
    std::map<std::string, int> rank;
    for (const auto& s : std::set<std::string>(texts.begin(), texts.end()))
        rank.emplace(s, static_cast<int>(rank.size()));
    IntVector groups = Unassigned(observations.Size());
    for (int k = 1; k <= observations.Size(); ++k)
        groups(k) = rank[texts[static_cast<std::size_t>(k - 1)]];
    rNumGroups = static_cast<int>(rank.size());
    return groups;
}

NCDataVector<float> CVGroups::GetScoresVector(const ObservationInfoVector& observations, const NCProject& project) const
{
    // miIndex is a model number under this rule, whereas the other sources of values use it as a
    // column or an identifier index.
    const auto pModel = project.GetModel(miIndex);
    if (!pModel)
        throw NCError(ExceptionMessage("Model number {1} could not be loaded.") % miIndex);
    // Rows of T are components and columns are that model's observations. Only the first component
    // is used, and a model without components gives missing values throughout.
    const NCDataMatrix<float> T = pModel->GetT();
    NCDataVector<float> first(T.SizeColumns(), kMissing);
    if (T.SizeRows() >= 1)
        for (int c = 1; c <= T.SizeColumns(); ++c)
            first(c, T[1][c]);
    return MakeFloatVector(observations, first, pModel->GetObservationInfoVector());
}

NCDataVector<float> CVGroups::GetVariableVector(const ObservationInfoVector& observations,
                                                const NCFullDataContainerBase* pFull) const
{
    // Without data every value is missing. What follows depends on the grouping: the range rule
    // refuses such a vector, while the similar and dissimilar rules still spread the observations
    // over the groups.
    if (!pFull)
        return NCDataVector<float>(observations.Size(), kMissing);
    const NCDataMatrix<float> data = pFull->GetData(false, nullptr);
    // A stored record may name a column the data do not have.
    CheckUsable(data.SizeColumns());
    NCDataVector<float> column(data.SizeRows(), kMissing);
    for (int r = 1; r <= data.SizeRows(); ++r)
        column(r, data[r][miIndex]);
    return MakeFloatVector(observations, column, pFull->GetObservationInfoVector());
}

NCDataVector<float> CVGroups::GetSecondaryIDVector(const ObservationInfoVector& observations, const NCProject& project,
                                                   const NCDataContainerBase* pContainer) const
{
    if (!pContainer)
        return NCDataVector<float>(observations.Size(), kMissing);
    const AliasAccess aliases(project.GetObservations(), pContainer->GetUsedObsAliases());
    const ObservationInfoVector& source = pContainer->GetObservationInfoVector();
    // The values are first laid out in the container's own order, because MakeFloatVector expects
    // them to run parallel to the observation list they come with.
    NCDataVector<float> values(source.Size(), kMissing);
    for (int i = 1; i <= source.Size(); ++i)
        if (const ObservationInfo* p = source[i])
            values(i, aliases.GetAliasAsFloat(miIndex, *p));
    return MakeFloatVector(observations, values, source);
}

IntVector CVGroups::GetWholeBatchCVGroups(const ObservationInfoVector& observations, const NCProject& project,
                                          const NCDataContainerBase* pContainer, int& rNumGroups) const
{
    if (!project.IsBatch() || !pContainer || (pContainer->GetDataType() & 0x20) == 0)
        throw NCError(ExceptionMessage("Cross-validation groups can not contain whole batches since the model is not "
                                       "a batch evolution model."));
    const auto pBeginnings = BatchUtilities::GetBatchBeginnings(project.GetObservations(), observations);
    if (!pBeginnings || pBeginnings->Size() == 0)
        throw NCInternalError("CVGroups::GetWholeBatchCVGroups");
    const int B = pBeginnings->Size();
    if (B == 1)
        throw NCError(ExceptionMessage("With only one batch in the model, the batch cross-validation groups with whole "
                                       "batches in the same group cannot be used. The default for regular models and "
                                       "batch level models is therefore used."));
    // There can be no more groups than batches, as a batch is not split. The lowered number goes
    // back to the caller through the reference: seven groups asked for with five batches become
    // five.
    rNumGroups = std::min(std::max(rNumGroups, 1), B);
    IntVector groups = Unassigned(observations.Size());
    for (int b = 1; b <= B; ++b) {
        const int iFirst = (*pBeginnings)[b];
        // A batch ends just before the next one begins, and the last runs to the end of the list.
        // With beginnings 1, 41 and 90 among 120 observations and two groups, 1 to 40 go to group
        // 0, 41 to 89 to group 1 and 90 to 120 to group 0 again.
        const int iLast = b < B ? (*pBeginnings)[b + 1] - 1 : observations.Size();
        for (int i = std::max(iFirst, 1); i <= iLast && i <= observations.Size(); ++i)
            groups(i) = (b - 1) % rNumGroups;
    }
    return groups;
}

// ---- dispatch, limits and handing over ---------------------------------------------------------------

IntVector CVGroups::PrivateGetCVGroupVector(const ObservationInfoVector& observations, const NCProject& project,
                                            int& rNumGroups, bool bInformUser,
                                            const NCFullDataContainerBase* pFull) const
{
    // The cast to unsigned lets one comparison catch negative types as well as those past the last
    // known one.
    if (static_cast<std::uint32_t>(meType) > static_cast<std::uint32_t>(Blocks))
        throw NCError(ExceptionMessage("Internal error.\nUnknown CV group type in CVGroups::GetCVGroupVector."));
    const int n = observations.Size();
    switch (meType) {
    case EveryNth:
        return GetEveryNth(n, rNumGroups);
    case Blocks:
        return GetBlocks(n, rNumGroups);
    case WholeBatches:
        return GetWholeBatchCVGroups(observations, project, pFull, rNumGroups);
    default:
        break;
    }
    // Identifiers that must be equal are compared as texts, so that ones which are not numbers
    // still form groups. The other groupings need an order or a distance and take them as floats
    // through GetSecondaryIDVector.
    if (meType == ObservationID && meGroupBy == SameValues)
        return MakeGroupdIDVector(observations, project, rNumGroups, pFull);
    // Deferred so that the source is read only once a valid grouping has been chosen; scores, for
    // one, require another model to be fetched.
    const auto values = [&] {
        switch (meType) {
        case Scores:
            return GetScoresVector(observations, project);
        case Variable:
            return GetVariableVector(observations, pFull);
        default:
            return GetSecondaryIDVector(observations, project, pFull);
        }
    };
    switch (meGroupBy) {
    case Dissimilar:
        return GroupDissimilar(values(), bInformUser, rNumGroups);
    case Similar:
        return GroupSimilar(values(), bInformUser, rNumGroups);
    case SameValues:
        return MakeGroupNumVector(values(), rNumGroups);
    case Range:
        return GroupByRange(values(), bInformUser, mdRange, rNumGroups);
    default:
        throw NCError(ExceptionMessage("Internal error.\nIllegal grouping type in CVGroups::GetCVGroupVector."));
    }
}

IntVector CVGroups::GetCVGroupVector(const ObservationInfoVector& observations, const NCProject& project, int iModel,
                                     int& rNumGroups, const NCFullDataContainerBase* pFull, bool bInformUser) const
{
    // A record of fewer than two groups puts every observation in group 0
    // under the every-n-th and block rules; the value rules count their own.
    const int iMax = PrivateGetMaxCVGroups(project, iModel, observations.Size());
    // Lowering the request is enough for the rules that take a number of groups. The rules that
    // count distinct values or bins write their own count into G, which is why it is checked again
    // after the call. With a limit of 5, a request for 7 becomes 5, but nine distinct values are
    // refused.
    int G = std::min(miNumGroups, iMax);
    IntVector groups = PrivateGetCVGroupVector(observations, project, G, bInformUser, pFull);
    if (G > iMax)
        throw NCError(ExceptionMessage("The settings for assigning cross-validation groups calls for {1} groups but "
                                       "the maximum number can only be {2}.\nThis is because PCA models can not have "
                                       "more groups than the number of variables.") %
                      G % iMax);
    // Recorded only once the groups have passed the limit, so a refused grouping leaves the last
    // number in use as it was.
    miNumGroupsInUse = G;
    rNumGroups = G;
    return groups;
}

namespace
{
// The workset terms of a block that belong to the class (0: all).
int ModelTermsOfClass(const WorksetSpec& ws, BlockE::Block eBlock, int iClass)
{
    return ws.SizeModelTerms(eBlock, iClass);
}
} // namespace

// Gives the largest number of groups a model can take. Without a model to ask, the number of
// observations is the limit; the kinds bound by their variables are limited by the terms of their
// class too, and get 0 when there is no workset to count them in.
int CVGroups::PrivateGetMaxCVGroups(const NCProject& project, int iModel, int iNumObservations)
{
    if (iModel <= 0)
        return iNumObservations;
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pInfo)
        return iNumObservations;
    const auto pWorkset = project.GetWSSpec(iModel);
    const int iClass = pInfo->miClassNumber;
    switch (pInfo->meModelType) {
    case 2:
    case 4:
    case 8:
    case 16:
    case 1026:
    case 1028:
    case 1032:
    case 1040:
    case 1282:
    case 1288:
    case 1296:
        return iNumObservations;
    case 257:
    case 1025:
        return pWorkset ? std::min(iNumObservations, ModelTermsOfClass(*pWorkset, BlockE::X, iClass)) : 0;
    case 513:
        return pWorkset ? std::min(iNumObservations, ModelTermsOfClass(*pWorkset, BlockE::Y, iClass)) : 0;
    case 769:
        return pWorkset ? std::min(iNumObservations, ModelTermsOfClass(*pWorkset, BlockE::X, iClass) +
                                                         ModelTermsOfClass(*pWorkset, BlockE::Y, iClass))
                        : 0;
    case 32: {
        if (!pWorkset)
            return 0;
        // The class with the fewest terms sets the limit for all: classes with 12, 7 and 9 terms
        // give 7. Class 0 and classes without terms are passed over, and 0 remains when no class
        // has a term. A term that belongs to several classes counts in each of them.
        int iSmallest = 0;
        for (const int iUsed : pWorkset->GetUsedClassNums()) {
            if (iUsed == 0)
                continue;
            int nTerms = 0;
            for (int t = 1; t <= pWorkset->SizeTerms(); ++t)
                if (const ModelTerm* pTerm = pWorkset->GetModelTerm(t); pTerm && pTerm->GetClasses().count(iUsed))
                    ++nTerms;
            if (nTerms > 0 && (iSmallest == 0 || nTerms < iSmallest))
                iSmallest = nTerms;
        }
        return std::min(iNumObservations, iSmallest);
    }
    default:
        // No other kinds of models exist; their observations are the limit.
        return iNumObservations;
    }
}

int CVGroups::GetMaxCVGroups(const NCProject& project, int iModel)
{
    const auto pWorkset = project.GetWSSpec(iModel);
    const auto pInfo = project.GetModelInfo(iModel);
    if (!pWorkset || !pInfo)
        return 0;
    // The high byte of the type is tested here and the low byte is used in the switch below. For
    // 1282, which is 0x502, this is true and the low byte is 2, so the observations alone set the
    // limit.
    const bool bDA = (pInfo->meModelType & 0xFF00u) == 0x500u;
    const int N = pWorkset->GetObsToUse(pInfo->miClassNumber, bDA).Size();
    switch (pInfo->meModelType & 0xFFu) {
    case 1:
        return std::min(N, pWorkset->SizeModelTerms(BlockE::X, pInfo->miClassNumber));
    case 32:
        return PrivateGetMaxCVGroups(project, iModel, N);
    default:
        return N;
    }
}

void CVGroups::SetCVGroupsToModel(const std::shared_ptr<ModelBase>& pModel,
                                  const std::shared_ptr<const NCProject>& pProject, bool bAllowSingleGroup) const
{
    if (!pModel || !pProject)
        throw NCInternalError("CVGroups::SetCVGroupsToModel");
    // A model that already has components keeps the groups it was fitted with, and one that does
    // not cross-validate needs none. Both are left alone without an error.
    if (pModel->GetComponents() >= 1 || !pModel->GetModelOptions().mbCrossValidate)
        return;
    // One group or fewer: the model keeps the groups it has.
    if (miNumGroups <= 1)
        return;
    const int iModel = pModel->GetModelNumber();
    // Null for models that are not PCA models; the pointer then serves as the test for whether
    // groups of variables are needed as well.
    auto* pPCA = dynamic_cast<CVGroups_NCPCModelAccess*>(pModel.get());
    const NCVariables* pVariables = &pProject->GetVariables();
    // Every group is formed and checked before the model is touched: a
    // refused setting leaves the model's groups and rounds as they were.
    int d = miNumGroups;
    // d goes in as the number of groups wanted and is read back afterwards, since the call may
    // settle on another number for the variables.
    IntVector varGroups;
    if (pPCA) {
        if (!pModel->GetXTerms())
            throw NCInternalError("CVGroups::SetCVGroupsToModel");
        ProjectionModel::GetDefaultVarCVGroups(varGroups, d, *pModel->GetXTerms(), pVariables,
                                               pModel->SizeObservations());
    }
    // The record asks for d groups while the groups are made; its own
    // number comes back in every case.
    struct Restore
    {
        std::int32_t& rValue;
        std::int32_t iOld;
        ~Restore() { rValue = iOld; }
    } restore{miNumGroups, miNumGroups};
    // GetCVGroupVector takes its request from this member, so the number settled for the variables
    // has to stand here during the call. The guard above puts the old number back on a throw as
    // well as on a normal return.
    miNumGroups = d;
    int G = 0;
    const auto pFull = pProject->GetFullModelDataContainer(iModel);
    const IntVector groups =
        GetCVGroupVector(pModel->GetObservationInfoVector(), *pProject, iModel, G, pFull.get(), false);
    // Checked on the number the rule arrived at, not on the request: observations that all share
    // one value give a single group even when seven were asked for.
    if (G <= 1 && !bAllowSingleGroup)
        throw NCError(ExceptionMessage("Can not set the cross-validation groups for model {1} because there is only "
                                       "one group and there has to be at least two.") %
                      iModel);
    int iVarRounds = d;
    // A PCA model needs as many groups of variables as of observations. If the rule arrived at
    // another number, say 4 where d is 7, the variable groups are made anew for 4. Should that
    // call come back with a number other than 4, the two cannot be matched and the setting is
    // refused.
    if (pPCA && d != G) {
        int iAgain = G;
        IntVector again;
        ProjectionModel::GetDefaultVarCVGroups(again, iAgain, *pModel->GetXTerms(), pVariables,
                                               pModel->SizeObservations());
        if (iAgain != G) {
            if (meGroupBy == SameValues)
                throw NCError(ExceptionMessage("Observations with the same values can not be grouped into the same "
                                               "cross-validation group because model {1} is a PCA model and the "
                                               "number of different values are larger than the number of "
                                               "variables.") %
                              iModel);
            throw NCError(ExceptionMessage("The current settings for dividing observations into cross-validation "
                                           "groups can not be used for model {1}.") %
                          iModel);
        }
        varGroups = again;
        iVarRounds = G;
    }
    // From here on nothing in this function throws an error of its own, so the variable groups and
    // the observation groups are replaced together.
    if (pPCA)
        pPCA->SetVariableCVVector(varGroups, iVarRounds);
    pModel->SetObservationCVGroups(&groups, G);
}
