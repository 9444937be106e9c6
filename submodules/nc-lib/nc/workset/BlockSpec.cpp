/*
 * Holds the specification of one block: a sorted list of model terms with sparse scale and
 * transform settings, the chosen observations, and optional treatments per variable. Callers use
 * 1-based term indexes, while settings are keyed by 0-based position, so inserting or removing a
 * term has to move the keys as well. Counters per class and per scale block are kept in step with
 * each change. A lazily filled view of the dataset supplies the values and column lookup for
 * automatic transforms, and is emptied when the dataset or model number is set. Dataset signals
 * are tied to the life of the object.
 */
#include "nc/workset/BlockSpec.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

#include <boost/signals2/connection.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

DV_USTREAMABLE_DEFINE_DATA(BlockSpec, 2, "BlockSpec");

// Scoped connections disconnect when destroyed. The slots capture the block's this pointer, so
// they must not outlive it.
struct BlockSpec::Connections
{
    boost::signals2::scoped_connection mDatasetMergedConnection;
    boost::signals2::scoped_connection mVarObsAddedConnection;
    boost::signals2::scoped_connection mVarObsDeletedConnection;
};

namespace
{
using ScaleManager = IndexPairManager<BlockSpec::ScaleVector, ScaleStruct>;
using TransformManager = IndexPairManager<BlockSpec::TransformVector, TransformStruct>;
using TreatmentManager = IndexPairManager<BlockSpec::TreatmentVector, BatchYVarTreatment>;
} // namespace

// ---- dataset view ------------------------------------------------------------------------

BlockSpec::DSData::DSData(BlockSpec& block)
    : mpDefaultCenterValues(std::make_shared<DefaultCenterValues>()), mpBlockSpec(&block)
{}

std::shared_ptr<const NCUIntVector> BlockSpec::DSData::GetDSVariableIDs() const
{
    // Filled on first use and kept until Clear. Callers share ownership, so a list handed out
    // earlier stays valid after the cache is dropped.
    if (!mpDSVariableIDs) {
        DV_PRECONDITION(mpBlockSpec && mpBlockSpec->GetDataContainer());
        mpDSVariableIDs = std::make_shared<NCUIntVector>(mpBlockSpec->GetDataContainer()->GetVarIDs());
    }
    return mpDSVariableIDs;
}

std::shared_ptr<const NCDataMatrix<float>> BlockSpec::DSData::GetDSData() const
{
    if (mpDSData)
        return mpDSData;
    DV_PRECONDITION(mpBlockSpec && mpBlockSpec->GetDataContainer());
    const FullCompoundDataset& container = *mpBlockSpec->GetDataContainer();
    auto pData = std::make_shared<NCDataMatrix<float>>(container.DoGetData(false, nullptr));
    // The cache owns its rows: centring is subtracted from this copy, never
    // from the rows the container keeps.
    pData->ForceUnlink();
    const auto pIDs = GetDSVariableIDs();
    const auto pProject = container.GetProject();
    std::shared_ptr<const DefaultCenterValues> pUsed;
    // Centring needs the project. Without one, or without local centring data, the rows stay as
    // read and the centre values become an empty object, never null.
    if (pProject) {
        if (const auto pLocal = std::as_const(*pProject).GetLocalCenteringData())
            pUsed = pLocal->Subtract(*pData, container.GetObservationInfoVector(), *pIDs, *pProject, nullptr);
    }
    mpDefaultCenterValues = pUsed ? pUsed : std::make_shared<DefaultCenterValues>();
    mpDSData = std::move(pData);
    return mpDSData;
}

std::shared_ptr<const DefaultCenterValues> BlockSpec::DSData::GetDefaultCenterValues() const
{
    // The centre values are a by-product of building the matrix, so the matrix has to be built
    // first; on a filled cache this costs nothing.
    GetDSData();
    return mpDefaultCenterValues;
}

std::shared_ptr<const std::map<unsigned int, int>> BlockSpec::DSData::GetVariableLockupMap() const
{
    if (!mpVariableLookupMap) {
        const auto pIDs = GetDSVariableIDs();
        auto m = std::make_shared<std::map<unsigned int, int>>();
        for (int k = 1; k <= pIDs->Size(); ++k)
            m->emplace((*pIDs)[k], k); // a repeated identifier keeps its first column
        mpVariableLookupMap = std::move(m);
    }
    return mpVariableLookupMap;
}

void BlockSpec::DSData::Clear()
{
    // All cached parts go together, since matrix columns, identifiers and lookup must describe the
    // same dataset. The next getter call rebuilds what it needs.
    mpDSData.reset();
    mpDSVariableIDs.reset();
    mpVariableLookupMap.reset();
    mpDefaultCenterValues = std::make_shared<DefaultCenterValues>();
}

void BlockSpec::DSData::ShareFrom(const DSData& other)
{
    // Fills the other view's caches first, so that both blocks then share one matrix, one
    // identifier list and one map instead of each building its own.
    other.GetDSData();
    other.GetVariableLockupMap();
    mpDSData = other.mpDSData;
    mpDSVariableIDs = other.mpDSVariableIDs;
    mpVariableLookupMap = other.mpVariableLookupMap;
}

// ---- life cycle --------------------------------------------------------------------------

BlockSpec::BlockSpec(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    Construct(std::move(pContainer));
}

// Brings the block to the empty state for a dataset; the constructors and Clear all go through it.
// The pointer is taken by value, which lets Clear pass the member that is assigned here.
void BlockSpec::Construct(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    mpConnections = std::make_unique<Connections>();
    mpModelTerms.clear();
    mpScales.clear();
    mpTransforms.clear();
    mpBlockScaleCounters.clear();
    mpClassCounters.clear();
    mpObservations.reset();
    mpDataSet = std::move(pContainer);
    mpBatchYVarTreatment.reset();
    // The treatment list exists only for a dataset with batch information. A null list is what
    // later makes SetBatchYVarTreatment do nothing.
    if (mpDataSet && mpDataSet->GetBatchInfoVector())
        mpBatchYVarTreatment = std::make_unique<TreatmentVector>();
    miModelNumber = 0;
    mpTermSorter = std::make_unique<TermSorter>();
    mpTermSorter->SetDataSetAndModel(mpDataSet);
    // The view points back to its block, so it is made anew for this object. A copied block thus
    // starts with empty caches and reads through itself, not through its source.
    mDSData = DSData(*this);
    Init();
}

BlockSpec::BlockSpec(const BlockSpec& other) : UStreamBase(other)
{
    // Construct gives the copy its own sorter, connections and dataset view; the contents follow.
    // Terms are cloned, because each block owns and may alter its own. They are appended in the
    // source's order, so no sorting is needed.
    Construct(other.mpDataSet);
    for (const auto& t : other.mpModelTerms)
        mpModelTerms.push_back(std::make_unique<ModelTerm>(*t));
    if (other.mpObservations)
        mpObservations = std::make_unique<NCIntVector>(*other.mpObservations);
    mpScales = other.mpScales;
    mpTransforms = other.mpTransforms;
    mpBlockScaleCounters = other.mpBlockScaleCounters;
    mpClassCounters = other.mpClassCounters;
    if (other.mpBatchYVarTreatment)
        mpBatchYVarTreatment = std::make_unique<TreatmentVector>(*other.mpBatchYVarTreatment);
    miModelNumber = other.miModelNumber;
    // The sorter's table is carried over too, so that later binary searches compare terms as the
    // source did when it ordered them.
    mpTermSorter->SetTable(other.mpTermSorter->GetTable());
    Init();
}

BlockSpec::~BlockSpec() = default;

void BlockSpec::Init()
{
    // Each connection replaces (and so disconnects) the one it held.
    mpConnections->mDatasetMergedConnection =
        NCSignals::ConnectDatasetMerged([this](NCDataSet&, NCSignals::DatasetMergeInfo&) { OnBCDatasetChanged(); });
    mpConnections->mVarObsAddedConnection =
        NCSignals::ConnectVarObsAdded([this](NCDataSet&, int, int) { OnBCDatasetChanged(); });
    // The at_front position makes this slot run ahead of those already connected to the deletion
    // signal.
    mpConnections->mVarObsDeletedConnection = NCSignals::ConnectVarObsDeleted(
        [this](NCDataSet&, const NCSignals::DeletedItems&, const NCSignals::DeletedItems&) { OnBCDatasetChanged(); },
        boost::signals2::at_front);
}

void BlockSpec::Clear()
{
    // Construct sets the model number to 0, so it is saved and put back: clearing drops the
    // contents but keeps dataset and model.
    const int iModel = miModelNumber;
    Construct(mpDataSet);
    SetModelNumber(iModel);
}

void BlockSpec::SetModelNumber(int iModel)
{
    miModelNumber = iModel;
    mpTermSorter->SetDataSetAndModel(mpDataSet);
    // Cached values belong to the previous setting and must be fetched again.
    mDSData.Clear();
}

void BlockSpec::UpdateDataConteinerWithoutReset(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    // Only the dataset, the sorter's link to it and the caches change. Terms, scales, transforms,
    // observations and treatments stay, so they must still make sense for the new container.
    mpDataSet = std::move(pContainer);
    mpTermSorter->SetDataSetAndModel(mpDataSet);
    mDSData.Clear();
}

void BlockSpec::SetObservations(const NCIntVector* pObservations)
{
    // Null means that no observations are set, which differs from an empty list: SetAutoTransform
    // requires a list to be present.
    if (!pObservations) {
        mpObservations.reset();
        return;
    }
    if (mpObservations)
        *mpObservations = *pObservations;
    else
        mpObservations = std::make_unique<NCIntVector>(*pObservations);
}

void BlockSpec::Concat(const BlockSpec& other)
{
    for (int k = 1; k <= other.SizeTerms(); ++k) {
        // The term goes to its sorted place, which need not be k or the end, so its settings must
        // use the returned index. If an equal term exists, its own scale or transform stays unless
        // the other block has one to replace it.
        const int ix = AddModelTerm(new ModelTerm(*other.GetModelTerm(k)));
        if (const ScaleStruct* s = other.GetScale(k))
            SetScale(ix, s);
        if (const TransformStruct* t = other.GetTransform(k))
            SetTransform(ix, t);
    }
}

void BlockSpec::CopyDSData(const BlockSpec& other)
{
    mDSData.ShareFrom(other.mDSData);
}

const NCVariables* BlockSpec::Variables() const
{
    if (!mpDataSet)
        return nullptr;
    const auto pProject = mpDataSet->GetProject();
    // The variables live as long as the project; the container keeps it alive
    // for the caller, who holds the workset.
    return pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
}

// ---- terms ---------------------------------------------------------------------------------

int BlockSpec::AddModelTerm(ModelTerm* pTerm)
{
    DV_PRECONDITION(pTerm);
    // Takes ownership at once, so the term is freed if a comparison throws or an equal term is
    // already there.
    std::unique_ptr<ModelTerm> p(pTerm);
    const TermSorter& less = *mpTermSorter;
    auto it = mpModelTerms.end();
    // Adding in ascending order is the cheap case: a term that sorts after the last one is
    // appended without a search. Otherwise lower_bound finds its place or an equal term.
    if (!mpModelTerms.empty() && !less(mpModelTerms.back().get(), p.get()))
        it = std::lower_bound(mpModelTerms.begin(), mpModelTerms.end(), p,
                              [&less](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    if (it != mpModelTerms.end() && **it == *p) {
        // An equal term is overwritten in place and keeps its index, scale and transform. Its
        // classes may differ, so the old ones are counted off before the assignment loses them and
        // the new ones are counted after it.
        for (const int c : (*it)->GetClasses())
            ChangeClassVar(c, -1);
        **it = *p;
        for (const int c : p->GetClasses())
            ChangeClassVar(c, +1);
        return static_cast<int>(it - mpModelTerms.begin()) + 1;
    }
    const int k = static_cast<int>(it - mpModelTerms.begin());
    mpModelTerms.insert(it, std::move(p));
    ModelTermAdded(k);
    return k + 1;
}

void BlockSpec::ModelTermAdded(int iPos0)
{
    // Settings are keyed by position. Inserting at 0-based position 2 makes the former term 2 into
    // term 3, so both managers must be told, or its scale and transform would pass to the
    // newcomer.
    ScaleManager::NewTerm(iPos0, mpScales);
    TransformManager::NewTerm(iPos0, mpTransforms);
    for (const int c : mpModelTerms[static_cast<size_t>(iPos0)]->GetClasses())
        ChangeClassVar(c, +1);
}

void BlockSpec::RemoveTerm(int ix)
{
    DV_PRECONDITION(ix >= 1 && ix <= SizeTerms());
    // The classes are read while the term still exists. Likewise the scale is looked up for the
    // block counter before the manager drops its entry.
    for (const int c : mpModelTerms[static_cast<size_t>(ix - 1)]->GetClasses())
        ChangeClassVar(c, -1);
    mpModelTerms.erase(mpModelTerms.begin() + (ix - 1));
    UpdateScalingBlockList(nullptr, ScaleManager::FindData(mpScales, ix - 1));
    ScaleManager::RemoveTerm(ix - 1, mpScales);
    TransformManager::RemoveTerm(ix - 1, mpTransforms);
}

const ModelTerm* BlockSpec::GetModelTerm(int ix) const
{
    if (ix < 1 || ix > SizeTerms())
        return nullptr;
    return mpModelTerms[static_cast<size_t>(ix - 1)].get();
}

std::vector<std::shared_ptr<const ModelTerm>> BlockSpec::GetModelTerms(int iClass) const
{
    std::vector<std::shared_ptr<const ModelTerm>> out;
    // Returns copies, so the list stays usable after the block changes, and changes to the block
    // do not show in it.
    for (const auto& t : mpModelTerms)
        if (t->BelongsToClass(iClass))
            out.push_back(std::make_shared<const ModelTerm>(*t));
    return out;
}

int BlockSpec::GetIndex(const ModelTerm* pTerm) const
{
    if (!pTerm)
        return -1;
    try {
        const TermSorter& less = *mpTermSorter;
        // Binary search, valid only while the terms are ordered by this sorter. An internal error
        // from a comparison is taken as not found and gives -1, as a null term does.
        const auto it = std::lower_bound(mpModelTerms.begin(), mpModelTerms.end(), pTerm,
                                         [&less](const auto& a, const ModelTerm* b) { return less(a.get(), b); });
        if (it != mpModelTerms.end() && **it == *pTerm)
            return static_cast<int>(it - mpModelTerms.begin()) + 1;
    } catch (const NCInternalError&) {
    }
    return -1;
}

int BlockSpec::GetIndex(const ColumnTerm* pTerm) const
{
    if (!pTerm)
        return -1;
    const ModelTerm t(*pTerm, Variables());
    return GetIndex(&t);
}

int BlockSpec::GetIndex(const ColumnTerm* pTerm, int iStart) const
{
    if (!pTerm)
        return -1;
    // Meant for callers that walk terms in order: up to 101 terms from iStart are compared
    // directly, for instance 1 to 101 for iStart 1 or less. This spares building a ModelTerm; only
    // if the window has no match does the full search run.
    const int from = std::max(iStart, 1);
    const int to = std::min(from + 100, SizeTerms());
    for (int i = from; i <= to; ++i)
        if (mpModelTerms[static_cast<size_t>(i - 1)]->HasSameMothersAndLags(*pTerm))
            return i;
    return GetIndex(pTerm);
}

int BlockSpec::GetSimpleNonLaggedTermIndex(int iColumn) const
{
    const auto pIDs = mDSData.GetDSVariableIDs();
    DV_PRECONDITION(iColumn >= 1 && iColumn <= pIDs->Size());
    const unsigned int uID = (*pIDs)[iColumn];
    const NCUIntVector mother{uID};
    const ModelTerm own(&mother, TermLagInfoVector{}, Variables());
    const TermSorter& s = *mpTermSorter;
    // -1 before the sought term, 0 at it, 1 after it.
    auto match = [&](const ModelTerm& t) {
        // Lagged and expanded terms count as lying after the sought one. The search thus needs the
        // simple unlagged terms at the front of the list, in the sorter's order.
        if (t.HasLags() || t.GetTermOrder() > 1)
            return 1;
        // CompareTerms gives 0 when the first term sorts before the second and 1 when it sorts
        // after; other results count as a match here.
        const int c = s.CompareTerms(&t, &own, TermSorter::DontUseLags);
        return c == 0 ? -1 : c == 1 ? 1 : 0;
    };
    const auto it =
        std::partition_point(mpModelTerms.begin(), mpModelTerms.end(), [&](const auto& t) { return match(*t) == -1; });
    // partition_point yields the first term not before the sought one, which may be a different
    // term. The order, lag and identifier tests below confirm the hit.
    if (it == mpModelTerms.end())
        return -1;
    const ModelTerm& t = **it;
    if (t.GetTermOrder() == 1 && !t.HasLags() && t.GetMotherVariables()[1] == uID)
        return static_cast<int>(it - mpModelTerms.begin()) + 1;
    return -1;
}

std::vector<int> BlockSpec::FindExpandedTerms(const ModelTerm* pTerm) const
{
    DV_PRECONDITION(pTerm);
    std::vector<int> out;
    const int order = pTerm->GetTermOrder();
    for (int i = 1; i <= SizeTerms(); ++i) {
        const ModelTerm& c = *mpModelTerms[static_cast<size_t>(i - 1)];
        // Only terms of higher order can be expansions, so the term itself and its equals are not
        // reported.
        if (c.GetTermOrder() <= order)
            continue;
        bool bAll = true;
        for (int m = 1; m <= order && bAll; ++m) {
            bool bFound = false;
            // A factor matches only if variable and lag both agree. For x1 at lag 0, the product
            // x1*x2 is found when its x1 has lag 0 as well, but not when it has lag 2.
            for (int k = 1; k <= c.GetTermOrder() && !bFound; ++k)
                bFound = c.GetMotherVariables()[k] == pTerm->GetMotherVariables()[m] && c.GetLag(k) == pTerm->GetLag(m);
            bAll = bFound;
        }
        if (bAll)
            out.push_back(i);
    }
    return out;
}

NCIntVector BlockSpec::FindMatchingLaggedTerms(const ModelTerm* pTerm) const
{
    DV_PRECONDITION(pTerm);
    std::vector<int> hits;
    for (int i = 1; i <= SizeTerms(); ++i) {
        const ModelTerm& t = *mpModelTerms[static_cast<size_t>(i - 1)];
        // Lags are left out of the comparison, so the result lists the lagged versions of a term
        // whatever their lag; 2 is the sorter's answer for equal terms.
        if (t.HasLags() && mpTermSorter->CompareTerms(&t, pTerm, TermSorter::DontUseLags) == 2)
            hits.push_back(i);
    }
    NCIntVector out(static_cast<int>(hits.size()), 0);
    for (size_t k = 0; k < hits.size(); ++k)
        out(static_cast<int>(k + 1)) = hits[k];
    return out;
}

int BlockSpec::SizeSimpleTermsNonLagged() const
{
    int n = 0;
    for (const auto& t : mpModelTerms)
        n += (t->GetTermOrder() <= 1 && !t->HasLags()) ? 1 : 0;
    return n;
}

int BlockSpec::SizeSimpleTermsLagged() const
{
    int n = 0;
    for (const auto& t : mpModelTerms)
        n += (t->GetTermOrder() == 1 && t->HasLags()) ? 1 : 0;
    return n;
}

int BlockSpec::SizeExpanded() const
{
    int n = 0;
    for (const auto& t : mpModelTerms)
        n += t->GetTermOrder() >= 2 ? 1 : 0;
    return n;
}

int BlockSpec::SizeModelTerms(int iClass) const
{
    // Class 0 stands for the whole block, which is also why ChangeClassVar never counts it.
    if (iClass == 0)
        return SizeTerms();
    int n = 0;
    for (const auto& t : mpModelTerms)
        n += t->BelongsToClass(iClass) ? 1 : 0;
    return n;
}

int BlockSpec::SizeClassVars(int iClass) const
{
    const auto it = mpClassCounters.find(iClass);
    return it == mpClassCounters.end() ? 0 : it->second;
}

int BlockSpec::SizeNonClassVars() const
{
    int n = 0;
    for (const auto& t : mpModelTerms)
        n += t->GetClasses().empty() ? 1 : 0;
    return n;
}

void BlockSpec::ChangeClassVar(int iClass, int iChange)
{
    // Counters exist only for classes in use: an entry is created by a positive change and erased
    // at zero, so a missing entry reads as 0 in SizeClassVars. Going below zero means that adds
    // and removals no longer pair up.
    if (iClass == 0 || iChange == 0)
        return;
    const auto it = mpClassCounters.find(iClass);
    if (it == mpClassCounters.end()) {
        DV_PRECONDITION(iChange > 0);
        mpClassCounters.emplace(iClass, iChange);
        return;
    }
    it->second += iChange;
    DV_PRECONDITION(it->second >= 0);
    if (it->second == 0)
        mpClassCounters.erase(it);
}

// ---- per-term settings ---------------------------------------------------------------------

bool BlockSpec::IsNeutral(const ScaleStruct& s)
{
    // Neutral means no centring, no base scale, no block scale and a modifier of exactly 1. Such
    // an entry would change nothing, so a missing entry can stand for it.
    return s.meCenter == CenterTypeE::None && s.meBaseScale == ScaleE::None &&
           s.meBlockScale == BlockScaleTypeE::None && s.mfModifier == 1.0f;
}

const ScaleStruct* BlockSpec::GetScale(int ix) const
{
    return ScaleManager::FindData(mpScales, ix - 1);
}

void BlockSpec::SetScale(int ix, const ScaleStruct* pScale)
{
    DV_PRECONDITION(ix >= 1 && ix <= SizeTerms());
    // A neutral scale is not stored, so its block number is not counted
    // either: the counters count the stored entries.
    const ScaleStruct* pStored = pScale && !IsNeutral(*pScale) ? pScale : nullptr;
    // Has to come before the entry is replaced or erased, because the old block number is read
    // from it.
    UpdateScalingBlockList(pStored, GetScale(ix));
    if (pStored)
        ScaleManager::InsertData(mpScales, ix - 1, *pStored);
    else
        ScaleManager::Erase(ix - 1, mpScales);
}

const TransformStruct* BlockSpec::GetTransform(int ix) const
{
    return TransformManager::FindData(mpTransforms, ix - 1);
}

void BlockSpec::SetTransform(int ix, const TransformStruct* pTransform)
{
    DV_PRECONDITION(ix >= 1 && ix <= SizeTerms());
    // A null pointer and type None both remove the entry. A real transform is allowed on a term
    // with a single factor only; UStreamableRead holds stored blocks to the same rule.
    if (pTransform && pTransform->meType != TransformE::None) {
        DV_PRECONDITION(mpModelTerms[static_cast<size_t>(ix - 1)]->GetTermOrder() == 1);
        TransformManager::InsertData(mpTransforms, ix - 1, *pTransform);
    } else {
        TransformManager::Erase(ix - 1, mpTransforms);
    }
}

int BlockSpec::GetHighestScaleBlockNum() const
{
    // Gives 0 when no stored scale has a block number above 0.
    int n = 0;
    for (const auto& e : mpScales)
        n = std::max(n, e.second.miBlockNo);
    return n;
}

void BlockSpec::ChangeBlockScaleCounter(int iBlock, int iChange)
{
    // operator[] starts an unknown block at 0, and a block that falls back to 0 is erased, so the
    // map lists only blocks with a nonzero count.
    const int v = (mpBlockScaleCounters[iBlock] += iChange);
    if (v == 0)
        mpBlockScaleCounters.erase(iBlock);
}

void BlockSpec::UpdateScalingBlockList(const ScaleStruct* pNew, const ScaleStruct* pOld)
{
    // 0 means no block. Moving a term from block 2 to block 3 lowers the count of 2 and raises
    // that of 3; an unchanged number leaves both alone.
    const int o = pOld ? pOld->miBlockNo : 0;
    const int n = pNew ? pNew->miBlockNo : 0;
    if (o == n)
        return;
    if (o != 0)
        ChangeBlockScaleCounter(o, -1);
    if (n != 0)
        ChangeBlockScaleCounter(n, +1);
}

const BatchYVarTreatment* BlockSpec::GetBatchYVarTreatment(unsigned int uVarID) const
{
    if (!mpBatchYVarTreatment)
        return nullptr;
    // Treatments are keyed by variable identifier, not by term position, so adding or removing
    // terms does not disturb them.
    return TreatmentManager::FindData(*mpBatchYVarTreatment, static_cast<int>(uVarID));
}

void BlockSpec::SetBatchYVarTreatment(unsigned int uVarID, const BatchYVarTreatment* pTreatment)
{
    if (!mpBatchYVarTreatment)
        return;
    if (pTreatment)
        TreatmentManager::InsertData(*mpBatchYVarTreatment, static_cast<int>(uVarID), *pTreatment);
    else
        TreatmentManager::Erase(static_cast<int>(uVarID), *mpBatchYVarTreatment);
}

// ---- defaults ------------------------------------------------------------------------------

void BlockSpec::MakeDefaultWorkset(NCWSOptions::ScaleTypes eScale)
{
    const NCVariables* pVariables = Variables();
    DV_PRECONDITION(pVariables);
    const ScaleStruct typeScale(NCWSOptions::GetBaseScaleType(eScale), NCWSOptions::GetCenterType(eScale), 1.0f,
                                BlockScaleTypeE::None, 0, kMis);
    const ScaleStruct scoreScale(ScaleE::None, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, kMis);
    // The block is emptied before it is filled, so earlier terms, settings and observations are
    // lost; dataset and model number remain.
    Clear();
    const NCUIntVector ids = mpDataSet->GetVarIDs();
    for (int k = 1; k <= ids.Size(); ++k) {
        const VariableInfo* pInfo = pVariables->GetVariableInfo(ids[k]);
        DV_PRECONDITION(pInfo);
        const NCUIntVector mother{ids[k]};
        mpModelTerms.push_back(std::make_unique<ModelTerm>(&mother, TermLagInfoVector{}, pVariables));
        // The key is the position of the term just appended. Keys therefore rise from 0 and the
        // scale list comes out in order without using the manager.
        const int key = SizeTerms() - 1;
        const auto type = pInfo->GetVariableType();
        // Score variables are centred but not scaled whatever eScale asks for, even with None. For
        // other variables a neutral scale is not stored, as in SetScale.
        if (type == VariableInfo::HIERARCHICAL_SCORE || type == VariableInfo::HIERARCHICAL_ORTHOGONAL_SCORE)
            mpScales.emplace_back(key, scoreScale);
        else if (eScale != NCWSOptions::None && !IsNeutral(typeScale))
            mpScales.emplace_back(key, typeScale);
    }
}

std::pair<int, int> BlockSpec::SetAutoTransform(bool bAll, const std::vector<int>* pTerms)
{
    // Term indexes from 1 to nSimple are taken to be the simple unlagged terms, which again relies
    // on their standing first. Requested indexes outside that range are dropped silently.
    const int nSimple = SizeSimpleTermsNonLagged();
    std::vector<int> list;
    if (pTerms) {
        for (const int i : *pTerms)
            if (i >= 1 && i <= nSimple)
                list.push_back(i);
    } else {
        for (int i = 1; i <= nSimple; ++i)
            list.push_back(i);
    }
    DV_PRECONDITION(mpObservations);
    const auto pData = mDSData.GetDSData();
    const auto pLookup = mDSData.GetVariableLockupMap();
    const NCDataMatrix<float>& data = *pData;
    // Observation numbers beyond the data rows are skipped, so reading data[r] stays within the
    // matrix.
    std::vector<int> rows;
    for (const int r : *mpObservations)
        if (r >= 1 && r <= data.SizeRows())
            rows.push_back(r);
    auto column = [&](const ModelTerm& t) {
        const auto it = pLookup->find(t.GetMotherVariables()[1]);
        DV_PRECONDITION(it != pLookup->end());
        return it->second;
    };
    auto logTransform = [](float c) {
        TransformStruct t;
        t.meType = TransformE::Log;
        t.mfConstants[1] = 1.0f;
        t.mfConstants[2] = c;
        return t;
    };
    NCProgress progress(dv3::gettext("Auto transforming"), 1.0f, static_cast<float>(std::max(nSimple, 1)), false, false,
                        false, std::string());
    int nTransformed = 0;
    std::set<int> removed;
    for (size_t k = 0; k < list.size(); ++k) {
        progress.SetValueInternal(static_cast<float>(k));
        const int ix = list[k];
        const ModelTerm& t = *mpModelTerms[static_cast<size_t>(ix - 1)];
        // One statistic per term needs one column, so terms that expand to several are passed over
        // and keep the transform they have.
        if (t.GetNumExpandedColumns() > 1)
            continue;
        const int col = column(t);
        int P = 0;
        // These starting values hold only while no positive value has been seen. The test on P
        // comes before the ratio mn / mx, so the ratio is never formed from them.
        float mn = std::numeric_limits<float>::max(), mx = -1.0f;
        bool bNeg = false, bZero = false;
        NCDataVector<float> present;
        for (const int r : rows) {
            const float v = data[r][col];
            if (v == kMis)
                continue;
            present.push_back(v);
            if (v > 0) {
                ++P;
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
            bNeg = bNeg || v < 0;
            bZero = bZero || v == 0;
        }
        const int n = present.Size();
        long double s = present.GetSkewness();
        // Divides the skewness by its standard error. With n = 10 the root is sqrt(540 / 1144),
        // about 0.69, so a skewness of 1.5 becomes about 2.2 and passes the limit of 2. For n of 2
        // or less the formula would divide by zero or turn negative, so it is skipped.
        if (n > 2 && s != kMisDouble)
            s /= std::sqrt(6.0L * n * (n - 1) / (static_cast<long double>(n - 2) * (n + 1) * (n + 3)));
        const float sf = static_cast<float>(s);
        // A log is chosen for a column with more than 4 positive values that are also over a tenth
        // of all observations, no negative value, a smallest positive value under a tenth of the
        // largest, and clear skewness either way. With 100 observations at least 11 positive
        // values are needed.
        const bool bQualifies = P > 4 && P > 0.1 * static_cast<double>(mpObservations->Size()) && !bNeg &&
                                mn / mx < 0.1f && s != kMisDouble && (sf > 2.0f || sf < -2.0f);
        if (bQualifies) {
            // Zeros have no logarithm, so if there are any the constant is half the smallest
            // positive value; otherwise it is 0.
            const TransformStruct tr = logTransform(bZero ? 0.5f * mn : 0.0f);
            SetTransform(ix, &tr);
            ++nTransformed;
        } else if (GetTransform(ix)) {
            SetTransform(ix, nullptr);
            removed.insert(ix);
        }
    }
    // With bAll, one qualifying term is enough to have the remaining listed terms transformed too;
    // if none qualified, nothing more happens.
    if (bAll && nTransformed > 0) {
        for (size_t k = 0; k < list.size(); ++k) {
            progress.SetValueInternal(static_cast<float>(k));
            const int ix = list[k];
            const ModelTerm& t = *mpModelTerms[static_cast<size_t>(ix - 1)];
            if (GetTransform(ix) || t.GetTermOrder() != 1 || t.HasLags() || t.GetNumExpandedColumns() > 1 ||
                data.SizeRows() == 0)
                continue;
            const int col = column(t);
            bool bAny = false, bZero = false;
            float m = 0;
            for (const int r : rows) {
                const float v = data[r][col];
                if (v == kMis)
                    continue;
                // Zeros are noted but kept out of the minimum, so m is the smallest nonzero value
                // and can yield a usable constant.
                if (v == 0) {
                    bZero = true;
                    continue;
                }
                if (!bAny || v < m)
                    m = v;
                bAny = true;
            }
            // A column with nothing but zeros and missing values offers no basis for a constant
            // and stays untransformed.
            if (!bAny)
                continue;
            // Chosen so that the smallest value plus c is positive. For m = -2, c is 1 + 2 = 3 and
            // -2 becomes 1; for m = 4 with zeros present, c is 2; for m = 4 without zeros, c is 0.
            const float c = m < 0 ? 0.5f * std::fabs(m) - m : bZero ? 0.5f * std::fabs(m) : 0.0f;
            const TransformStruct tr = logTransform(c);
            SetTransform(ix, &tr);
            // A term stripped in the first pass and transformed in this one counts as transformed,
            // not as removed.
            removed.erase(ix);
            ++nTransformed;
        }
    }
    return {nTransformed, static_cast<int>(removed.size())};
}

// ---- stream --------------------------------------------------------------------------------

bool BlockSpec::UStreamableWrite(std::ostream& os)
{
    // Entries 0 to 5 are terms, scales, transforms, observations, model number and treatments.
    // Observations and treatments are written only when set, and the reader takes a missing entry
    // as null. Counters are not stored, since the reader rebuilds them.
    OutputStreamDirectory dir(os, 6);
    WriteToStreamDir(mpModelTerms, dir, 0);
    WriteToStreamDir(mpScales, dir, 1);
    WriteToStreamDir(mpTransforms, dir, 2);
    if (mpObservations)
        WriteToStreamDir(*mpObservations, dir, 3);
    WriteToStreamDir(static_cast<std::int32_t>(miModelNumber), dir, 4);
    if (mpBatchYVarTreatment)
        WriteToStreamDir(*mpBatchYVarTreatment, dir, 5);
    dir.Close();
    return os.good();
}

bool BlockSpec::UStreamableRead(std::istream& is, unsigned short nStoredVersion)
{
    // The old contents are gone even if the version is then refused or the read fails, so a false
    // result does not leave the previous block in place.
    Clear();
    if (nStoredVersion != 2)
        return false;
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        std::vector<std::unique_ptr<ModelTerm>> terms;
        ReadFromStreamDir(terms, dir, 0, true);
        // Scalings and transforms are keyed by the position of their term: a
        // stream with an absent term has no place for them and is refused.
        for (const auto& t : terms)
            if (!t)
                return false;
        // Terms are appended as stored, without sorting, because the keys of scales and transforms
        // refer to these positions.
        for (auto& t : terms)
            mpModelTerms.push_back(std::move(t));
        // Class counts are not in the stream and are derived from the terms, so that later
        // removals find counters to lower.
        for (const auto& t : mpModelTerms)
            for (const int c : t->GetClasses())
                if (c != 0)
                    ChangeClassVar(c, +1);
        // Keys are term indexes: each must name a term, ascending and once.
        auto checkKeys = [this](const auto& v, const char* szWhat) {
            int last = -1;
            for (const auto& e : v) {
                // With 3 terms, keys 0 and 2 pass; 0, 0 fails as a repeat, 2, 1 as descending and
                // 3 as out of range. Passing keys are also valid indexes into mpModelTerms, which
                // the transform check below uses without a test of its own.
                if (e.first < 0 || e.first >= SizeTerms() || e.first <= last)
                    throw NCError(ExceptionMessage("A stored block has a {1} for the term index {2} of {3} terms.") %
                                  szWhat % e.first % SizeTerms());
                last = e.first;
            }
        };
        // The scalings and their block counts are kept before the transforms
        // are read: a read that fails later leaves them in the block.
        ScaleVector scales;
        ReadFromStreamDir(scales, dir, 1, true);
        checkKeys(scales, "scaling");
        for (const auto& e : scales)
            if (!ScaleStruct::IsValidScale(e.second.meBaseScale))
                throw NCError(ExceptionMessage("A stored block has an invalid scaling."));
        mpScales = std::move(scales);
        // Rebuilds the block counters, which Clear has emptied, from the scales just accepted.
        for (const auto& e : mpScales)
            if (e.second.meBlockScale != BlockScaleTypeE::None)
                ChangeBlockScaleCounter(e.second.miBlockNo, +1);
        TransformVector transforms;
        ReadFromStreamDir(transforms, dir, 2, true);
        checkKeys(transforms, "transform");
        // Runs after checkKeys, which makes the term access valid. The message shows the 1-based
        // index that callers use.
        for (const auto& e : transforms)
            if (e.second.meType != TransformE::None && mpModelTerms[static_cast<size_t>(e.first)]->GetTermOrder() != 1)
                throw NCError(ExceptionMessage("A stored block transforms the expanded term {1}.") % (e.first + 1));
        mpTransforms = std::move(transforms);
        mpObservations.reset();
        if (dir.GetInput(3)) {
            auto p = std::make_unique<NCIntVector>();
            ReadFromStreamDir(*p, dir, 3, true);
            mpObservations = std::move(p);
        }
        std::int32_t iModel = 0;
        ReadFromStreamDir(iModel, dir, 4, true);
        miModelNumber = iModel;
        // Clear may have created an empty list for a dataset with batches; from here on the stream
        // alone decides whether the block has one.
        mpBatchYVarTreatment.reset();
        if (dir.GetInput(5)) {
            auto p = std::make_unique<TreatmentVector>();
            ReadFromStreamDir(*p, dir, 5, true);
            mpBatchYVarTreatment = std::move(p);
        }
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
