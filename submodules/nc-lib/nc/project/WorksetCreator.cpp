// The workset creator: its state, the exclusion rules it edits, and the
// edits of variables, blocks, classes and data.
#include "nc/project/WorksetCreator.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelUtilities.h"
#include "nc/project/CVGroups.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/BlockData.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
constexpr int kObservationBatchData = NCDataContainerBase::eBatch;

// A workset that has no data container yet counts as not being batch data.
bool IsObservationBatchData(const WorksetSpec& ws)
{
    const auto pContainer = ws.GetDataContainer();
    return pContainer && (pContainer->GetDataType() & kObservationBatchData) != 0;
}

// A term of one variable without lags.
ModelTerm* SingleTerm(unsigned int uVarID, const NCVariables* pVariables)
{
    // The result is a raw pointer the caller must own: it is either handed to AddTerm or wrapped
    // in a unique_ptr for a mere lookup.
    const NCUIntVector mothers{uVarID};
    return new ModelTerm(&mothers, TermLagInfoVector{}, pVariables);
}

// Whether a variable may not be used by a workset that edits model iModel:
// unknown variables, and variables made by that model or a later one.
struct RemoveIfFromModel
{
    int miModel;
    const NCVariables* mpVariables;

    bool operator()(unsigned int uID) const
    {
        // Without a variable list no identifier can be looked up, so every variable is rejected.
        const VariableInfo* pInfo = mpVariables ? mpVariables->GetVariableInfo(uID) : nullptr;
        if (!pInfo)
            return true;
        const int t = pInfo->GetVariableType();
        // Type 16 is left out of the range on purpose of the test: it is never rejected here. With
        // miModel 3, a type 17 variable made by model 2 stays, while one made by model 3 or 5 is
        // rejected.
        const bool bModelDerived = t == 14 || t == 15 || (t >= 17 && t <= 21);
        return bModelDerived && pInfo->GetOriginModel() >= miModel;
    }
};

// The size test must come first, because std::equal reads as many elements of b as a has. Order
// counts: {1,2} is a prefix of {1,2,5}, {2,1} is not, and an empty list is a prefix of any list.
bool IsPrefix(const std::vector<int>& a, const std::vector<int>& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}
} // namespace

// ---- construction ------------------------------------------------------------------------------

WorksetCreator::WorksetCreator(std::shared_ptr<WorksetSpec> pNew, std::shared_ptr<const WorksetSpec> pOld,
                               NCProject& project, Action eAction, int iClassOnly, unsigned int uType)
    : meModelType(uType),
      mpNewSpec(std::move(pNew)),
      mpOldSpec(std::move(pOld)),
      mrProject(project),
      meAction(eAction),
      miClassOnly(iClassOnly)
{
    // The other methods dereference the new spec without a test, so a null one is refused here.
    if (!mpNewSpec)
        throw NCInternalError("WorksetCreator");
    // AddTerm, RemoveTerm and LimitsAreDirty edit this container of the creator, which starts from
    // the rules of the new spec.
    mpExcludeValuesContainer = std::make_unique<ExcludeValuesContainer>(mpNewSpec->GetExcludeValues());
    if (!mpOldSpec)
        return;
    const auto pInfo = mrProject.GetModelInfo(mpOldSpec->GetModelNumber());
    if (!pInfo) {
        meOldModelType = 0;
    } else if (pInfo->meModelType == 0) {
        // A group mother has no type of its own: its class models' type.
        const auto models =
            ModelUtilities::FindMatchingModels(mrProject, pInfo->miModelNumber, false, ModelUtilities::ClassModels);
        // The list counts from 1. When the group has no class model, or the first one is unknown
        // to the project, both type members keep the values they had, so meModelType stays the
        // uType passed in.
        const auto pFirst = models.Size() > 0 ? mrProject.GetModelInfo(models[1]) : nullptr;
        if (pFirst) {
            meModelType = pFirst->meModelType;
            meOldModelType = pFirst->meModelType;
        }
    } else {
        meOldModelType = pInfo->meModelType;
    }
}

WorksetCreator::~WorksetCreator() = default;

// Returns the class the creator is limited to, 0 meaning no limit. With bOnlyForBatchData the
// limit is reported only while the new spec holds batch data; SetBlock passes false and so sees it
// for any data.
int WorksetCreator::GetClassOnly(bool bOnlyForBatchData) const
{
    if (bOnlyForBatchData && !IsObservationBatchData(*mpNewSpec))
        return 0;
    return miClassOnly;
}

// ---- exclusion rules -----------------------------------------------------------------------------

void WorksetCreator::SetExcludeValuesContainer(const ExcludeValuesContainer* pContainer)
{
    // A null argument gives an empty container rather than none, so AddTerm and LimitsAreDirty can
    // keep using the pointer without a test.
    mpExcludeValuesContainer =
        pContainer ? std::make_unique<ExcludeValuesContainer>(*pContainer) : std::make_unique<ExcludeValuesContainer>();
}

void WorksetCreator::AddTerm(const ExcludeStruct* pRule)
{
    if (pRule)
        mpExcludeValuesContainer->AppendExcludedValues(*pRule);
}

bool WorksetCreator::RemoveTerm(const ColumnTerm* pTerm, bool bLimitOnly)
{
    if (!mpExcludeValuesContainer || !pTerm)
        return false;
    return bLimitOnly ? mpExcludeValuesContainer->RemoveLimit(pTerm) : mpExcludeValuesContainer->RemoveAll(pTerm);
}

// Recomputes the percentile limits of a variable's rule from the values in pData. Nothing happens
// when the variable has no limit rule or stands in neither block.
void WorksetCreator::LimitsAreDirty(const ColumnTerm* pTerm, const PSData* pData)
{
    if (!pTerm || !pData)
        return;
    ExcludeStruct* pRule = mpExcludeValuesContainer->FindLimit(pTerm);
    if (!pRule)
        return;
    for (const BlockData* pBlock : {pData->GetXBlock(), pData->GetYBlock()}) {
        if (!pBlock)
            continue;
        // Positions count from 1, so anything below 1 means the block lacks the column. X is
        // searched before Y, and the first block that has the column settles the limits.
        const int c = pBlock->mColumnTerms.Find(*pTerm);
        if (c < 1)
            continue;
        NCFloatVector column(pBlock->mMatrix.SizeRows());
        for (int r = 1; r <= pBlock->mMatrix.SizeRows(); ++r)
            column(r, pBlock->mMatrix[r][c]);
        ExcludeStruct rule(*pRule);
        // The column is sorted once for both percentiles.
        bool bSorted = false;
        NCIntVector sortIndex;
        rule.ReCalculateLimits(column, ExcludeStruct::PercLow, bSorted, &sortIndex, false);
        rule.ReCalculateLimits(column, ExcludeStruct::PercHigh, bSorted, &sortIndex, false);
        // The rule is replaced where it stands: the variable's other rules and
        // the order of the rules stay as they were.
        *pRule = rule;
        return;
    }
}

// ---- variables ------------------------------------------------------------------------------------

void WorksetCreator::ResetWorksetData()
{
    // The cached list is keyed only by model number and mother flag, so a change of the data
    // container would go unnoticed without this reset.
    mpDSVariableIDs.reset();
}

// Returns the variables of the data container that the new spec may use, in container order. The
// iVariable arguments of SetBlock and SetClass are 1-based positions in this filtered list, not in
// the container.
NCIntegralVector<unsigned int, 0u> WorksetCreator::GetDSVariableIDs()
{
    if (mpDSVariableIDs && miDSVariableIDsModel == mpNewSpec->GetModelNumber() &&
        mbDSVariableIDsMother == mpNewSpec->IsMotherWorkset())
        return *mpDSVariableIDs;
    miDSVariableIDsModel = mpNewSpec->GetModelNumber();
    mbDSVariableIDsMother = mpNewSpec->IsMotherWorkset();
    mpDSVariableIDs = std::make_unique<NCIntegralVector<unsigned int, 0u>>(mpNewSpec->GetDataContainer()->GetVarIDs());
    // Only editing an existing workset can meet variables derived from the model itself or from
    // later ones; for other actions the container's list is used whole.
    if (meAction == EditWorkset) {
        int iReference = mpNewSpec->GetModelNumber();
        if (mpNewSpec->IsMotherWorkset()) {
            // A mother workset is measured against the first positive model number of its group:
            // for group numbers 0, 4, 5 the reference is 4. If there is none, the reference stays
            // 0 and model-derived variables with an origin of 0 or higher are dropped.
            iReference = 0;
            std::vector<int> group;
            ProjectUtilities::GetModelGroupNumbers(mrProject, mpNewSpec->GetUniqueID(), group);
            for (const int m : group)
                if (m > 0) {
                    iReference = m;
                    break;
                }
        }
        const RemoveIfFromModel remove{iReference, &std::as_const(mrProject).GetVariables()};
        std::vector<unsigned int> kept;
        for (const unsigned int id : *mpDSVariableIDs)
            if (!remove(id))
                kept.push_back(id);
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(kept.size()));
        for (std::size_t k = 0; k < kept.size(); ++k)
            ids(static_cast<int>(k + 1)) = kept[k];
        *mpDSVariableIDs = ids;
    }
    return *mpDSVariableIDs;
}

namespace
{
// The variable at the 1-based position of the list; a position of 0 or
// outside it is the caller's broken precondition.
unsigned int VariableAt(const NCIntegralVector<unsigned int, 0u>& ids, int iVariable)
{
    DV_PRECONDITION_MSG(iVariable != 0, "iDatasetIndex != 0");
    DV_PRECONDITION_MSG(iVariable > 0 && iVariable <= ids.Size(), "ix > 0 && ix <= miNumValues");
    return ids[iVariable];
}
} // namespace

// Puts a term into a block for one class. A positive iIndex names a term already in the workset;
// otherwise iVariable picks a variable for a new term. Returns the resulting term, or null when
// the move is not allowed or AddTerm gives no positive index.
const ModelTerm* WorksetCreator::SetBlock(int iIndex, int iClass, BlockE::Block eBlock, const NCVariables* pVariables,
                                          int iVariable)
{
    int iNew = -1;
    if (iIndex > 0) {
        const ModelTerm* pTerm = mpNewSpec->GetModelTerm(iIndex);
        if (!pTerm)
            throw NCError(ExceptionMessage("Term index {1} is out of range.") % iIndex);
        // Under a class limit, a term may change block only if iClass is its one and only class. A
        // term of classes 1 and 2 in X can't go to Y for class 1 alone, as that would move it for
        // class 2 too; staying in its block is allowed.
        const bool bMovable = GetClassOnly(false) == 0 ||
                              (pTerm->ExplicitelyBelongsToClass(iClass) && pTerm->GetClasses().size() == 1) ||
                              mpNewSpec->GetBlock(iIndex) == eBlock;
        if (!bMovable)
            return nullptr;
        auto pCopy = new ModelTerm(*pTerm);
        pCopy->SetClass(iClass);
        iNew = mpNewSpec->AddTerm(pCopy, eBlock);
    } else {
        const unsigned int uID = VariableAt(GetDSVariableIDs(), iVariable);
        ModelTerm* pTerm = SingleTerm(uID, pVariables);
        pTerm->SetClass(iClass);
        iNew = mpNewSpec->AddTerm(pTerm, eBlock);
        if (iNew > 0) {
            // Only a new term gets the default scaling, taken from the options for the block it
            // enters. The path for an existing term sets no scale here.
            NCWSOptions::ScaleTypes eX = NCWSOptions::UV, eY = NCWSOptions::UV;
            mpNewSpec->GetOptions().GetDefaultScaleTypes(eX, eY);
            const NCWSOptions::ScaleTypes eType = eBlock == BlockE::Y ? eY : eX;
            ScaleStruct scale;
            scale.meBaseScale = NCWSOptions::GetBaseScaleType(eType);
            scale.meCenter = NCWSOptions::GetCenterType(eType);
            mpNewSpec->SetScale(iNew, &scale);
        }
    }
    if (eBlock == BlockE::Y && IsObservationBatchData(*mpNewSpec)) {
        // This lookup uses iVariable even when iIndex named the term, so for batch data a Y
        // assignment needs a valid position in both cases. A treatment already set for the
        // variable is kept.
        const unsigned int uID = VariableAt(GetDSVariableIDs(), iVariable);
        if (!mpNewSpec->GetBatchYVarTreatment(uID)) {
            BatchYVarTreatment treatment(BatchYVarTreatment::GetDefaultTreatment(uID, mpNewSpec->GetDataContainer()));
            mpNewSpec->SetBatchYVarTreatment(uID, &treatment);
        }
    }
    return iNew > 0 ? mpNewSpec->GetModelTerm(iNew) : nullptr;
}

// Gives a term a new class set. An existing term is added again as a changed copy in its present
// block; a variable without a term enters the X block. iVariable is read only when iIndex is not
// positive, so callers with an index may pass -1.
void WorksetCreator::SetClass(int iIndex, int iVariable, const std::set<int>& classes)
{
    const std::set<std::int32_t> classSet(classes.begin(), classes.end());
    if (iIndex > 0) {
        const ModelTerm* pTerm = mpNewSpec->GetModelTerm(iIndex);
        if (!pTerm)
            throw NCError(ExceptionMessage("Term index {1} is out of range.") % iIndex);
        auto pCopy = new ModelTerm(*pTerm);
        pCopy->SetClasses(&classSet);
        mpNewSpec->AddTerm(pCopy, mpNewSpec->GetBlock(iIndex));
        return;
    }
    const unsigned int uID = VariableAt(GetDSVariableIDs(), iVariable);
    ModelTerm* pTerm = SingleTerm(uID, &std::as_const(mrProject).GetVariables());
    pTerm->SetClasses(&classSet);
    const int iNew = mpNewSpec->AddTerm(pTerm, BlockE::X);
    if (iNew > 0) {
        const ScaleStruct scale; // unit variance, centred
        mpNewSpec->SetScale(iNew, &scale);
    }
}

// Makes the single-variable terms of the new spec follow those of the source: terms the source has
// are taken over with block and scale, the others are removed with their exclusion rules. Returns
// how many expanded terms were removed along the way, and 0 for a null source.
int WorksetCreator::SetVariablesFromSpec(const WorksetSpec* pSource)
{
    if (!pSource)
        return 0;
    const NCVariables* pVariables = &std::as_const(mrProject).GetVariables();
    std::map<unsigned int, int> sourcePositions;
    const auto sourceIDs = pSource->GetDataContainer()->GetVarIDs();
    for (int k = 1; k <= sourceIDs.Size(); ++k)
        sourcePositions.emplace(sourceIDs[k], k);
    // The term built here serves only as a search key and is freed on return.
    const auto simpleIndex = [pVariables](const WorksetSpec& ws, unsigned int uID) {
        std::unique_ptr<ModelTerm> pTerm(SingleTerm(uID, pVariables));
        return ws.GetIndex(pTerm.get());
    };
    bool bBlockScaled = false;
    int nRemoved = 0;
    const auto ids = mpNewSpec->GetDataContainer()->GetVarIDs();
    for (int k = 1; k <= ids.Size(); ++k) {
        const int t = simpleIndex(*mpNewSpec, ids[k]);
        // A variable missing from the source's container counts as unused there, so s is 0 and its
        // term in the new spec is removed below.
        const int s = sourcePositions.count(ids[k]) != 0 ? simpleIndex(*pSource, ids[k]) : 0;
        if (t > 0 && !bBlockScaled)
            bBlockScaled = mpNewSpec->IsBlockScaled(t);
        if (s > 0) {
            const BlockE::Block eSourceBlock = pSource->GetBlock(s);
            // Expanded terms are removed before the variable moves from X to Y, while t still
            // points at its X term. The max keeps a negative return value from lowering the count.
            if (t > 0 && mpNewSpec->GetBlock(t) == BlockE::X && eSourceBlock == BlockE::Y)
                nRemoved += std::max(0, mpNewSpec->RemoveExpanded(t));
            const int iNew = mpNewSpec->AddTerm(new ModelTerm(*pSource->GetModelTerm(s)), eSourceBlock);
            if (iNew > 0 && pSource->GetScale(s))
                mpNewSpec->SetScale(iNew, pSource->GetScale(s));
        } else if (t > 0) {
            if (const auto pColumn = mpNewSpec->GetModelTerm(t)->GetColumnTerm(1, pVariables))
                RemoveTerm(pColumn.get(), false);
            nRemoved += std::max(0, mpNewSpec->RemoveExpanded(t));
            // Removing expanded terms can shift positions, so the variable's own term is looked up
            // again instead of reusing t.
            const int iNow = simpleIndex(*mpNewSpec, ids[k]);
            if (iNow > 0)
                mpNewSpec->RemoveTerm(iNow);
        }
    }
    // If a visited term was block scaled, the block scaling of all first-order terms without lags
    // is cleared, including that copied from the source. Base scaling and centring survive because
    // only the block fields of the copied scale change.
    if (bBlockScaled) {
        for (int i = 1; i <= mpNewSpec->SizeTerms(); ++i) {
            const ModelTerm* pTerm = mpNewSpec->GetModelTerm(i);
            const ScaleStruct* pScale = mpNewSpec->GetScale(i);
            if (!pTerm || pTerm->GetTermOrder() != 1 || pTerm->HasLags() || !pScale || pScale->miBlockNo == 0)
                continue;
            ScaleStruct scale(*pScale);
            scale.meBlockScale = BlockScaleTypeE::None;
            scale.miBlockNo = 0;
            mpNewSpec->SetScale(i, &scale);
        }
    }
    return nRemoved;
}

// Gives the new spec other data. If the old datasets are not the leading part of the new ones, the
// workset starts over as a default one. Otherwise the user's settings stay, and only added
// observations and variables are filled in from a default workset on the new data.
void WorksetCreator::SetDataContainer(std::shared_ptr<const FullCompoundDataset> pContainer)
{
    if (!pContainer)
        throw NCInternalError("WorksetCreator::SetDataContainer");
    const auto pOld = mpNewSpec->GetDataContainer();
    const std::vector<int> oldDatasets = pOld ? pOld->GetDatasets() : std::vector<int>{};
    const std::vector<int> newDatasets = pContainer->GetDatasets();
    const int iType = pContainer->GetDataType();
    const bool bBatch = (iType & kObservationBatchData) != 0;

    bool bReset = false;
    if ((iType & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0) {
        // The phase iterations shape the data only where the observations
        // carry an iteration series.
        const bool bIterations = std::as_const(mrProject).GetObservations().GetRawPhaseIterationID() > 0;
        bReset = !IsPrefix(oldDatasets, newDatasets) ||
                 (bIterations && pOld && pOld->GetPhaseIterations() != pContainer->GetPhaseIterations());
    } else {
        // With old datasets {1,2}, new ones {1,2,5} keep the settings, while {2,5} or {1} reset
        // them. An empty old list doesn't force a reset.
        bReset = !oldDatasets.empty() && !IsPrefix(oldDatasets, newDatasets);
    }
    if (bReset || !pOld) {
        mpNewSpec->SetDataContainer(pContainer);
        mpNewSpec->MakeDefaultWorkset(true);
        ResetWorksetData();
        return;
    }

    // This default workset on the new data is only a source to copy from: its classes,
    // observations, blocks, scales and transforms serve what the old data did not have.
    auto pReference = WorksetSpec::Create(pContainer, &mpNewSpec->GetOptions());
    pReference->MakeDefaultWorkset(true);
    // These values must be read before the container is replaced below; N0 and K0 later separate
    // old rows and columns from added ones.
    const NCIntVector oldObservations = mpNewSpec->GetObservations();
    const NCIntVector oldClasses = mpNewSpec->GetObsClasses() ? *mpNewSpec->GetObsClasses() : NCIntVector();
    const int N0 = pOld->SizeObservations();
    const int K0 = pOld->SizeVariables();
    const ObservationInfoVector oldInfos = pOld->GetObservationInfoVector();

    mpNewSpec->UpdateDataConteinerWithoutReset(pContainer);

    // The classes of batch data are its phases: when the new data bring
    // other phases, each class-specific term the new default workset also
    // has takes that workset's class set.
    const auto classSet = [](const NCIntVector* pClasses) {
        return pClasses ? std::set<int>(pClasses->begin(), pClasses->end()) : std::set<int>();
    };
    if (bBatch && classSet(&oldClasses) != classSet(pReference->GetObsClasses())) {
        for (int i = 1; i <= mpNewSpec->SizeTerms(); ++i) {
            const ModelTerm* pTerm = mpNewSpec->GetModelTerm(i);
            // Terms without classes apply to every class and get -1, so they are skipped like
            // terms the reference lacks.
            const int r = pTerm && !pTerm->GetClasses().empty() ? pReference->GetIndex(pTerm) : -1;
            if (r < 1)
                continue;
            const std::set<std::int32_t>& classes = pReference->GetModelTerm(r)->GetClasses();
            if (classes != pTerm->GetClasses())
                SetClass(i, -1, std::set<int>(classes.begin(), classes.end()));
        }
    }

    const int N = pContainer->SizeObservations();
    if (N > N0 && bBatch) {
        // Batch data: the reference's phases as classes, then the phase
        // trimmings and excluded phases of the edited workset once more.
        mpNewSpec->SetClassNames(pReference->GetClasses());
        mpNewSpec->SetClasses(pReference->GetObsClasses());
        mpNewSpec->SetObservations(&pReference->GetObservations());
        if (TrimPhaseSpecsVector* pTrims = mpNewSpec->GetTrimPhaseSpecs()) {
            // The trimmings are copied first because Clear empties the very list that is then
            // replayed through TrimPhase.
            const TrimPhaseSpecsVector stored(*pTrims);
            pTrims->Clear();
            for (const auto& [iPhase, pList] : stored.GetPhaseMap())
                if (pList)
                    for (const TrimPhasSpecs* pSpec : *pList)
                        if (pSpec)
                            mpNewSpec->TrimPhase(iPhase, pSpec, false);
        }
        // Held by value, so that ExcludePhase can't change the list while it is being walked.
        const NCIntVector excluded = mpNewSpec->GetExcludedPhases();
        for (const int iPhase : excluded)
            mpNewSpec->ExcludePhase(iPhase);
        // Observations the user had left out stay out, found by identifier.
        if (oldObservations.Size() > 0 && oldObservations.Size() < N0) {
            // Collects the identifiers of the old rows missing from the selection: with 10 old
            // rows and rows 1 to 8 selected, those of rows 9 and 10.
            std::set<int> kept(oldObservations.begin(), oldObservations.end());
            std::set<unsigned int> leftOut;
            for (int r = 1; r <= N0 && r <= oldInfos.Size(); ++r)
                if (!kept.count(r) && oldInfos[r])
                    leftOut.insert(oldInfos[r]->GetUniqueID());
            const ObservationInfoVector& newInfos = pContainer->GetObservationInfoVector();
            NCIntVector current = mpNewSpec->GetObservations();
            // An empty list is taken as all observations, so it is written out as 1 to N before
            // rows can be struck from it.
            if (current.Size() == 0) {
                current = NCIntVector(N);
                for (int r = 1; r <= N; ++r)
                    current(r) = r;
            }
            std::vector<int> list;
            // A row is dropped only when its identifier is known to be left out; rows without
            // observation information stay.
            for (const int r : current)
                if (!(r >= 1 && r <= newInfos.Size() && newInfos[r] && leftOut.count(newInfos[r]->GetUniqueID())))
                    list.push_back(r);
            NCIntVector observations(static_cast<int>(list.size()));
            for (std::size_t k = 0; k < list.size(); ++k)
                observations(static_cast<int>(k + 1)) = list[k];
            mpNewSpec->SetObservations(&observations);
        }
    } else if (N > N0) {
        // Old observations keep their classes; new ones take the reference's.
        if (oldClasses.Size() > 0) {
            const NCIntVector* pRef = pReference->GetObsClasses();
            // With old classes {1,1,2} and reference classes {1,1,1,3,3}, the result is
            // {1,1,2,3,3}. Rows the reference has no class for get 0.
            NCIntVector classes(N);
            for (int r = 1; r <= N; ++r)
                classes(r) = pRef && r <= pRef->Size() ? (*pRef)[r] : 0;
            for (int r = 1; r <= std::min(N0, oldClasses.Size()); ++r)
                classes(r) = oldClasses[r];
            mpNewSpec->SetClasses(&classes);
        }
        // A partial selection of the user stays, with the new observations added.
        if (oldObservations.Size() > 0 && oldObservations.Size() < N0) {
            // After the update, positions above N0 are the added rows. An old selection of {1,2,3}
            // out of 10 rows, with rows 11 and 12 new, becomes {1,2,3,11,12}.
            const NCIntVector current = mpNewSpec->GetObservations();
            std::vector<int> list(oldObservations.begin(), oldObservations.end());
            for (const int i : current)
                if (i > N0)
                    list.push_back(i);
            NCIntVector observations(static_cast<int>(list.size()));
            for (std::size_t k = 0; k < list.size(); ++k)
                observations(static_cast<int>(k + 1)) = list[k];
            mpNewSpec->SetObservations(&observations);
        }
    }
    const NCVariables* pVariables = &std::as_const(mrProject).GetVariables();
    const auto ids = pContainer->GetVarIDs();
    // Old variables are taken to fill the first K0 columns of the new container, so only later
    // ones are added. A variable that the default workset does not use is left out.
    for (int k = K0 + 1; k <= ids.Size(); ++k) {
        std::unique_ptr<ModelTerm> pTerm(SingleTerm(ids[k], pVariables));
        const int r = pReference->GetIndex(pTerm.get());
        if (r < 1)
            continue;
        // AddTerm takes over the term, hence the release; on the skip above, the unique_ptr frees
        // it.
        const int iNew = mpNewSpec->AddTerm(pTerm.release(), pReference->GetBlock(r));
        if (iNew < 1)
            continue;
        if (const ScaleStruct* pScale = pReference->GetScale(r))
            mpNewSpec->SetScale(iNew, pScale);
        if (const TransformStruct* pTransform = pReference->GetTransform(r))
            mpNewSpec->SetTransform(iNew, pTransform);
    }
}

// ---- utilities --------------------------------------------------------------------------------------

bool WorksetCreatorUtilities::ExcludeVar(WorksetCreator& creator, std::vector<int>& indexes)
{
    WorksetSpec& ws = *creator.GetNewSpec();
    const bool bBefore = ws.HasClassSpecificVariables();
    std::sort(indexes.begin(), indexes.end());
    if (indexes.empty())
        return false;
    const auto pProject = std::dynamic_pointer_cast<NCProject>(ws.GetProject());
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    UserCommSwitcher<MemoryUserComm> memory;
    // Going from the highest position down keeps the remaining ones valid: {2,5,3} is removed as
    // 5, 3, 2, and taking out 5 moves neither 3 nor 2.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const int ix = *it;
        const ModelTerm* pTerm = ix > 0 ? ws.GetModelTerm(ix) : nullptr;
        if (!pTerm)
            continue;
        // The rule goes first, while pTerm still stands in the workset and can supply its column.
        if (const auto pColumn = pTerm->GetColumnTerm(1, pVariables))
            creator.RemoveTerm(pColumn.get(), false);
        ws.RemoveTerm(ix);
        // A No ends the loop, but terms already removed stay removed.
        if (memory.Get().GetAnswer() == UserComm::No)
            break;
    }
    return ws.HasClassSpecificVariables() != bBefore;
}

// Turns the settings of a qualitative variable into the observation classes and then takes that
// variable out of the workset. False is returned when a condition is not met, but also after
// success if ExcludeVar reports no change, so it is no sign of failure.
bool WorksetCreatorUtilities::SetClassesFromQualitativeSettings(WorksetCreator& creator, int iIndex)
{
    WorksetSpec& ws = *creator.GetNewSpec();
    const ModelTerm* pTerm = iIndex > 0 ? ws.GetModelTerm(iIndex) : nullptr;
    if (!pTerm || pTerm->GetTermOrder() != 1)
        return false;
    const auto pProject = std::dynamic_pointer_cast<NCProject>(ws.GetProject());
    if (!pProject)
        return false;
    // A first-order term has a single mother variable, which the order test above ensures.
    const unsigned int uID = pTerm->GetMotherVariables()[1];
    const VariableInfo* pInfo = std::as_const(*pProject).GetVariables().GetVariableInfo(uID);
    const QualitativeVariableInfo* pQualitative = pInfo ? pInfo->AsQualitativeVariableInfo() : nullptr;
    if (!pQualitative)
        return false;
    const auto pContainer = ws.GetDataContainer();
    const auto ids = pContainer->GetVarIDs();
    int c = 0;
    // The data matrix is read by column, so the identifier is translated to its 1-based position
    // in the container.
    for (int k = 1; k <= ids.Size() && c == 0; ++k)
        if (ids[k] == uID)
            c = k;
    if (c == 0)
        return false;
    const NCDataMatrix<float> values = pContainer->GetData(false, nullptr);
    NCIntVector classes(values.SizeRows());
    for (int r = 1; r <= values.SizeRows(); ++r) {
        const float v = values[r][c];
        // Missing values go to class 0. The small addition guards the truncation against rounding:
        // a stored 2.9995 becomes 3 instead of 2.
        classes(r) = v == kMis ? 0 : static_cast<int>(v + 0.001f);
    }
    ws.SetClasses(&classes);
    std::vector<std::string> names;
    NCStringVector::Convert(pQualitative->GetSettingNames(), names);
    ws.SetClassNames(std::move(names));
    // The variable now defines the classes, so its term is removed through ExcludeVar, which also
    // drops its exclusion rules.
    std::vector<int> indexes{iIndex};
    return ExcludeVar(creator, indexes);
}
