/*
 * Grows a tree of models by splitting a fitted model's observations in two along its first score
 * and fitting a new model to each part. CreateTreeFromModel works level by level: CreatePLSTree
 * finds the cut for one model, CreateNewWorksets divides the observations, and CreateWorkset
 * saves, describes and fits each child. Model numbers travel back with a sign, negative for a
 * child that is not to be split further. The settings in mProperties steer all of this, and
 * UpdateDept changes their depth while it regrows leaves. GetDendroGram rebuilds the tree from the
 * parent numbers in the descriptors and must fill the observation positions and the root count
 * before CreateDendrogram recurses.
 */
#include "nc/analyses/PLSTrees.h"

#include <algorithm>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/OnionModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
// Descriptor saves that raise no model-changed signal.
constexpr int kSilentSave = 32;

// Minimum and maximum of the present values of the first column, -99 each without any.
void FirstColumnRange(const NCDataMatrix<float>& rY, float& rMin, float& rMax)
{
    rMin = rMax = kMis;
    bool bAny = false;
    for (int r = 1; r <= rY.SizeRows(); ++r) {
        if (rY.SizeColumns() < 1)
            break;
        const float v = rY[r][1];
        if (v == kMis)
            continue;
        // The first present value replaces both bounds, so the missing code they start with never
        // enters a comparison. For 3, missing, 1 the range becomes 3 to 3 and then 1 to 3; without
        // bAny the minimum would stay at the missing code.
        rMin = bAny ? std::min(rMin, v) : v;
        rMax = bAny ? std::max(rMax, v) : v;
        bAny = true;
    }
}

// Shifts from 0-based to 1-based storage: element k of the result is element k - 1 of the input.
// An empty input gives an empty vector.
NCIntVector ToIntVector(const std::vector<int>& rValues)
{
    NCIntVector v;
    v.SetNumValues(static_cast<int>(rValues.size()));
    for (int k = 1; k <= v.Size(); ++k)
        v(k) = rValues[static_cast<std::size_t>(k - 1)];
    return v;
}

// Every setting of the tree except the parent, which the descriptor keeps.
void TakeSettings(PLSTreeProperties& rTarget, const PLSTreeProperties& rSettings)
{
    // The model may itself be a child: UpdateDept grows new levels from leaves of an existing
    // tree. Copying the settings' parent number over its own would cut that leaf off from its
    // tree.
    const int iParent = rTarget.miParentModel;
    rTarget = rSettings;
    rTarget.miParentModel = iParent;
}

// Significance verdicts that allow a further split: R1, R2, R5, RB1, RB2.
bool VerdictAllowsSplit(int iVerdict)
{
    return iVerdict == 0 || iVerdict == 1 || iVerdict == 2 || iVerdict == 8 || iVerdict == 9;
}
} // namespace

// The properties are copied, so later changes by the caller have no effect here. The project is
// held by reference and must outlive this object.
PLSTrees::PLSTrees(NCProject& rProject, const PLSTreeProperties* pProperties) : mrProject(rProject)
{
    if (pProperties)
        mProperties = *pProperties;
}

void PLSTrees::DeleteTreeModel(int iModel)
{
    bool bAsked = true; // no question: the model was made here a moment ago
    mrProject.DeleteModel(iModel, bAsked, true);
}

// Tries to split one model and returns the children that may be split again. An empty set can thus
// mean no split at all or two children that are both final.
std::set<int> PLSTrees::CreatePLSTree(int iModel, NCProgress* pProgress, int iDepth)
{
    std::set<int> children;
    auto pModel = std::dynamic_pointer_cast<ProjectionModel>(mrProject.GetModel(iModel));
    if (!pModel)
        return children;
    auto pPredictive = pModel->GetPredictiveModel();
    if (!pPredictive)
        return children;
    NCDataMatrix<float> Y = pPredictive->GetYResiduals(0, false, false, TriState::Default);
    const NCDataMatrix<float> scores = pModel->GetT();
    if (scores.SizeRows() < 1)
        return children;
    // Row 1 holds the first component's score for each observation; later components play no part
    // in the cut.
    NCDataVector<float> t = scores[1];
    NCDataVector<float> sorted;
    sorted.SetSize(t.Size());
    // order[k] is the original position of the k-th observation in sorted order. With order 3, 1,
    // 2 the third row of Y becomes the first row of Yo.
    const NCIntVector order = t.Sort(&sorted, true, false);
    const int N = sorted.Size();
    // Scores and Y rows are paired by position below, so a permutation of another length could not
    // be applied.
    if (order.Size() != N)
        return children;
    // Y's rows in score order, then observations as columns.
    NCDataMatrix<float> Yo(N, Y.SizeColumns());
    for (int k = 1; k <= N; ++k)
        Yo.SetRow(k, Y[order[k]]);
    Yo.Transpose();
    NCDataMatrix<float> T(1, N);
    T.SetRow(1, sorted);

    // The cut is the 1-based sorted position where the second group starts. A value of 1 or less
    // would leave the first group empty, so the model stays unsplit.
    const int c = FindOptimalCutByPolynom(Yo, T);
    if (c > 1) {
        children = CreateNewWorksets(order, c, pModel.get(), pProgress, iDepth);
        // The count is taken while the negative numbers are still in the set, so a split into two
        // final children also gets its split value recorded. A stop after the first child leaves
        // one number and the parent's descriptor as it was.
        if (children.size() == 2) {
            std::unique_ptr<ModelInfo> pInfo = mrProject.GetModelInfoCopy(iModel);
            if (pInfo) {
                // The threshold lies midway between the last score of the first group and the
                // first score of the second. With c = 4, sorted[3] = 1.0 and sorted[4] = 2.0 it is
                // 1.5.
                pInfo->mPLSTreeProperties.mfSplitValue = (sorted[c - 1] + sorted[c]) * 0.5f;
                FirstColumnRange(pPredictive->GetYVariables(true, true), pInfo->mPLSTreeProperties.mfYMin,
                                 pInfo->mPLSTreeProperties.mfYMax);
                mrProject.SaveModelInfo(pInfo.get(), kSilentSave);
            }
        }
    }
    std::erase_if(children, [](int n) { return n < 0; });
    return children;
}

// Gives sorted positions 1 to iCut - 1 to the first child and iCut to the end to the second: 10
// observations with a cut at 4 give 3 and 7. The numbers returned keep the sign that Fit gave
// them.
std::set<int> PLSTrees::CreateNewWorksets(const NCIntegralVector<int, kMisInt>& rOrder, int iCut,
                                          ProjectionModel* pParent, NCProgress* pProgress, int iDepth)
{
    std::set<int> result;
    const int iParent = pParent->GetModelNumber();
    const auto pWorkset = mrProject.GetWSSpec(iParent);
    const auto pInfo = mrProject.GetModelInfo(iParent);
    if (!pWorkset || !pInfo)
        return result;
    if (pProgress)
        pProgress->NextSpin();
    std::vector<int> first;
    for (int k = 1; k < iCut; ++k)
        first.push_back(rOrder[k]);
    bool bCreated = false;
    const int id1 = CreateWorkset(ToIntVector(first), pParent, pInfo.get(), pWorkset, pProgress, iDepth, bCreated);
    if (!bCreated)
        return result;
    result.insert(id1);
    // A stop after the first child keeps it: the caller stops growing, with
    // the models made so far.
    if (pProgress && pProgress->IsBreakPressed())
        return result;
    if (pProgress)
        pProgress->NextSpin();
    std::vector<int> second;
    for (int k = iCut; k <= rOrder.Size(); ++k)
        second.push_back(rOrder[k]);
    bCreated = false;
    // A failure of the second child's fit passes on and keeps the first.
    const int id2 = CreateWorkset(ToIntVector(second), pParent, pInfo.get(), pWorkset, pProgress, iDepth, bCreated);
    // The first child's number may be negative if it is not to be split further, so its absolute
    // value names the model to delete.
    if (!bCreated) {
        // No second child (its pipe or workset could not be made): the model
        // stays unsplit.
        DeleteTreeModel(std::abs(id1));
        return {};
    }
    result.insert(id2);
    return result;
}

// Makes one child from positions in the parent's observation list. rbCreated, not the returned
// number, tells whether a model was saved, since Fit can return 0 for a model that exists.
int PLSTrees::CreateWorkset(NCIntegralVector<int, kMisInt> positions, ProjectionModel* pParent,
                            const ModelInfo* pParentInfo, std::shared_ptr<const WorksetSpec> pParentWorkset,
                            NCProgress* pProgress, int iDepth, bool& rbCreated)
{
    rbCreated = false;
    // The positions arrive in score order; sorting puts the child's observations back in the
    // parent's order.
    std::sort(positions.begin(), positions.end());
    const int iParent = pParent->GetModelNumber();
    const ObservationInfoVector& parentObs = pParent->GetObservationInfoVector();
    const auto pContainer = mrProject.GetModelDataContainer(iParent);
    if (!pContainer)
        return 0;
    // The container's observations by identifier, searched by bisection.
    const ObservationInfoVector& containerObs = pContainer->GetObservationInfoVector();
    std::vector<std::pair<unsigned int, int>> byId;
    byId.reserve(static_cast<std::size_t>(containerObs.Size()));
    for (int k = 1; k <= containerObs.Size(); ++k)
        byId.emplace_back(containerObs[k]->GetUniqueID(), k);
    std::sort(byId.begin(), byId.end());
    // The workset takes rows of the data container, not positions in the parent, so each position
    // is translated through the observation's identifier. If the parent uses container rows 2, 5
    // and 9, its position 2 becomes row 5.
    std::vector<int> rows;
    for (int p : positions) {
        if (p < 1 || p > parentObs.Size())
            continue;
        const unsigned int uID = parentObs[p]->GetUniqueID();
        // Container rows start at 1, so a pair with row 0 sorts ahead of each entry with the same
        // identifier and the search lands on the first of them. An identifier not found is passed
        // on as -1.
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(uID, 0));
        rows.push_back(it != byId.end() && it->first == uID ? it->second : -1);
    }

    std::shared_ptr<WorksetSpec> pWorkset = WorksetSpec::Create(*pParentWorkset);
    const NCIntVector rowVector = ToIntVector(rows);
    pWorkset->SetObservations(&rowVector);
    const int iNew = mrProject.GetNextFreeModelNumber();
    pWorkset->SetModelNumber(iNew);
    std::shared_ptr<PSData> pData;
    const auto pPipe =
        pWorkset->GetPipe(&pData, pParentInfo->miClassNumber, pParentInfo->meModelType, true, true, false);
    if (!pPipe)
        return 0;
    if (!mrProject.SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr, pParentInfo->meModelType,
                               pParentInfo->mbIsBatchModel, iParent))
        return 0;
    rbCreated = true;
    // Until its descriptor names its parent the new model is no child of
    // the tree: nothing would find it with the tree (its descendants, its
    // depth, its dendrogram) and the caller would count it as growth. A
    // failure there removes it again.
    try {
        Describe(iNew, pParent, iDepth);
    } catch (...) {
        rbCreated = false;
        DeleteTreeModel(iNew);
        throw;
    }
    // A failure of the fit passes on and keeps the child: it is a whole
    // model of the tree, at the components its fit went back to (none for
    // a fit that never stored one), which a later fit continues.
    return Fit(iNew, pProgress);
}

// Copies the shared settings into the child, then sets what is its own: parent and depth. The
// parent number is what UpdateDept and GetDendroGram later use to place the model in the tree.
void PLSTrees::Describe(int iNew, ProjectionModel* pParent, int iDepth)
{
    const int iParent = pParent->GetModelNumber();
    if (std::unique_ptr<ModelInfo> pInfo = mrProject.GetModelInfoCopy(iNew)) {
        PLSTreeProperties& rTree = pInfo->mPLSTreeProperties;
        rTree = mProperties;
        rTree.miParentModel = iParent;
        // The child starts with the Y range of its parent; CreatePLSTree replaces it with the
        // child's own range if the child is split in turn.
        if (auto pParentPredictive = pParent->GetPredictiveModel())
            FirstColumnRange(pParentPredictive->GetYVariables(true, true), rTree.mfYMin, rTree.mfYMax);
        rTree.SetDepth(iDepth);
        rTree.ClearChanged();
        mrProject.SaveModelInfo(pInfo.get(), kSilentSave);
    }
}

// Returns the model number when the child may be split again, the negated number when it is final,
// and 0 when the model is not of the type that can be fitted here.
int PLSTrees::Fit(int iNew, NCProgress* pProgress)
{
    auto pModel = std::dynamic_pointer_cast<OnionModel>(mrProject.GetModel(iNew));
    if (!pModel)
        return 0;
    const int A = mProperties.GetComponents();
    // A component count below 1 leaves the number of components to the automatic fit. Otherwise
    // the count is an upper limit, as the loop ends at the first component that is refused.
    if (A < 1) {
        pModel->AutoFit(pProgress);
    } else {
        for (int a = 0; a < A; ++a) {
            if (!pModel->NextComponent(pProgress, false, true))
                break;
        }
    }
    mrProject.ComponentsChanged(iNew);
    // The descriptor is read after the fit because the test needs the resulting component count
    // and the first component's verdict. A child with 7 observations can pass, one with 6 cannot.
    // The size check on the verdicts must precede the access to element 1.
    const auto pInfo = mrProject.GetModelInfo(iNew);
    const bool bSplitFurther = pInfo && pInfo->miNumObservations > 6 && pInfo->SizeComponents() >= 1 &&
                               pInfo->mSignificance.Size() >= 1 && VerdictAllowsSplit(pInfo->mSignificance[1]);
    if (bSplitFurther)
        return iNew;
    // A child that ended without a fit is stored as a model with zero components, so that it can
    // stand as a leaf.
    if (!mrProject.IsModelFitted(iNew))
        pModel->SetZeroComponentModel();
    return -iNew;
}

// Returns true when at least one model was added, even if growth stopped early. A model without
// components has no score to split on and is refused.
bool PLSTrees::CreateTreeFromModel(int iModel, bool bQuiet)
{
    std::unique_ptr<ModelInfo> pInfo = mrProject.GetModelInfoCopy(iModel);
    if (!pInfo || pInfo->SizeComponents() < 1)
        return false;
    const int iStart = mrProject.GetNumModels();
    NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
    TakeSettings(pInfo->mPLSTreeProperties, mProperties);
    pInfo->mPLSTreeProperties.ClearChanged();
    mProperties.ClearChanged();
    mrProject.SaveModelInfo(pInfo.get(), kSilentSave);

    // Each pass lowers the level count before splitting, and the children store that count as
    // their depth. With depth 3 the successive generations get 2, 1 and 0, and the loop ends after
    // the last.
    int iLevels = mProperties.GetDepth();
    std::set<int> current{iModel};
    while (true) {
        std::set<int> next;
        --iLevels;
        for (int n : current) {
            if (progress.IsBreakPressed())
                return mrProject.GetNumModels() > iStart;
            std::set<int> children;
            try {
                children = CreatePLSTree(n, &progress, iLevels);
            } catch (const Exception& e) {
                // An error reaches the caller only if no model has been added yet and the call is
                // not quiet. Otherwise the failed model adds nothing to the next level and the
                // loop goes on with its neighbours.
                if (mrProject.GetNumModels() == iStart && !bQuiet)
                    throw Exception(e.GetMessageList());
            }
            next.insert(children.begin(), children.end());
        }
        current = std::move(next);
        if (current.empty() || iLevels < 1)
            break;
    }
    mrProject.SetActiveModel(iModel, false);
    return mrProject.GetNumModels() > iStart;
}

// Adjusts an existing tree to a new depth instead of rebuilding it: all remaining depths shift by
// the same difference, models that fall below 0 are deleted, and leaves with levels left are grown
// again.
bool PLSTrees::UpdateDept(int iModel)
{
    std::unique_ptr<ModelInfo> pInfo = mrProject.GetModelInfoCopy(iModel);
    if (!pInfo || pInfo->SizeComponents() < 1)
        return false;
    const int iNew = mProperties.GetDepth();
    const int iOld = pInfo->mPLSTreeProperties.GetDepth();
    const int iDelta = iNew - iOld;
    if (iDelta == 0)
        return false;
    const int iStart = mrProject.GetNumModels();
    std::set<int> descendants;
    ModelUtilities::GetPLSTreeDependencies(mrProject, iModel, descendants, nullptr);
    // Starts with the whole tree as candidates; the loop below strikes out each model that is
    // named as a parent, which leaves the leaves.
    std::set<int> leaves = descendants;
    leaves.insert(iModel);
    pInfo->mPLSTreeProperties.SetDepth(iNew);
    pInfo->mPLSTreeProperties.ClearChanged();
    mrProject.SaveModelInfo(pInfo.get(), kSilentSave);

    std::vector<int> doomed;
    for (int d : descendants) {
        std::unique_ptr<ModelInfo> pChild = mrProject.GetModelInfoCopy(d);
        if (!pChild)
            continue;
        leaves.erase(pChild->mPLSTreeProperties.miParentModel);
        // Going from depth 3 to 2 turns stored depths 2, 1 and 0 into 1, 0 and -1, and the last is
        // deleted. Going from 2 to 3 turns a leaf at 0 into 1, which allows one more generation.
        const int iDepth = pChild->mPLSTreeProperties.GetDepth() + iDelta;
        if (iDepth < 0) {
            leaves.erase(d);
            doomed.push_back(d);
        } else {
            pChild->mPLSTreeProperties.SetDepth(iDepth);
            pChild->mPLSTreeProperties.ClearChanged();
            mrProject.SaveModelInfo(pChild.get(), kSilentSave);
        }
    }
    // Deletion waits until the loop has read every descendant's parent number. The lookup skips a
    // model that is already gone.
    for (int d : doomed) {
        if (mrProject.GetModelInfo(d))
            DeleteTreeModel(d);
    }
    for (int l : leaves) {
        const auto pLeaf = mrProject.GetModelInfo(l);
        if (!pLeaf)
            continue;
        const int iDepth = pLeaf->mPLSTreeProperties.GetDepth();
        if (iDepth > 0) {
            // CreateTreeFromModel takes its level count from mProperties, so the leaf's remaining
            // depth must be set before the call. The quiet flag keeps a failure in one leaf from
            // ending the growth of the others.
            mProperties.SetDepth(iDepth);
            CreateTreeFromModel(l, true);
        }
    }
    return mrProject.GetNumModels() > iStart;
}

DendroGram::DendroGramNode* PLSTrees::GetDendroGram(int iModel)
{
    const NCIntegralVector<int, kMisInt> group =
        ModelUtilities::FindMatchingModels(mrProject, iModel, true, ModelUtilities::AllGroupModels);
    std::vector<int> models(group.begin(), group.end());
    std::sort(models.begin(), models.end());
    const auto pInfo = mrProject.GetModelInfo(iModel);
    // The root's observation count is the divisor for all node heights, so it is set before the
    // recursion starts.
    miRootObservations = pInfo ? pInfo->miNumObservations : 0;
    std::map<int, std::set<int>> children;
    for (int g : models) {
        const auto pG = mrProject.GetModelInfo(g);
        if (pG && pG->mPLSTreeProperties.miParentModel > 0)
            children[pG->mPLSTreeProperties.miParentModel].insert(g);
    }
    // Maps each observation identifier to its position in the root model, so that leaves at any
    // level list their observations on one common scale.
    mmapObservationPosition.clear();
    if (auto pModel = mrProject.GetModel(iModel)) {
        const ObservationInfoVector& obs = pModel->GetObservationInfoVector();
        for (int k = 1; k <= obs.Size(); ++k)
            mmapObservationPosition[obs[k]->GetUniqueID()] = k;
    }
    return CreateDendrogram(iModel, children, 1);
}

// Builds the subtree below a model and hands the raw node to the caller, who owns it until it is
// passed to a parent node.
DendroGram::DendroGramNode* PLSTrees::CreateDendrogram(int iModel, std::map<int, std::set<int>> children, int iLevel)
{
    auto it = children.find(iModel);
    if (it != children.end() && !it->second.empty()) {
        // The set is ordered by model number, so the lower number goes left and the higher right.
        // A lone child fills both branches.
        const int iLeft = *it->second.begin();
        const int iRight = *it->second.rbegin();
        DendroGram::DendroGramNode* pLeft = CreateDendrogram(iLeft, children, iLevel + 1);
        DendroGram::DendroGramNode* pRight = nullptr;
        try {
            pRight = CreateDendrogram(iRight, children, iLevel + 1);
        } catch (...) {
            // No parent node owns the left branch yet, so it has to be destroyed here when the
            // right one fails.
            pLeft->Destroy();
            throw;
        }
        const auto pInfo = mrProject.GetModelInfo(iModel);
        // The height is the model's share of the root's observations: with 40 in the root, the
        // root node gets 1.0 and a split model with 10 gets 0.25. The cast avoids integer
        // division, which would give 0.
        const float fHeight =
            static_cast<float>(pInfo ? pInfo->miNumObservations : 0) / static_cast<float>(miRootObservations);
        auto* pNode = new DendroGram::DendroGramNode(fHeight, pLeft, pRight);
        pNode->SetTag(static_cast<std::uint32_t>(iModel));
        return pNode;
    }
    // A model without children becomes a leaf that carries its observations' positions in the
    // root, in ascending order. The tag on leaves and inner nodes alike is the model number, which
    // links a node back to its model.
    auto* pLeaf = new DendroGram::DendroGramNode();
    if (auto pModel = mrProject.GetModel(iModel)) {
        const ObservationInfoVector& obs = pModel->GetObservationInfoVector();
        for (int k = 1; k <= obs.Size(); ++k)
            pLeaf->mvecIndices.push_back(mmapObservationPosition[obs[k]->GetUniqueID()]);
        std::sort(pLeaf->mvecIndices.begin(), pLeaf->mvecIndices.end());
    }
    pLeaf->SetTag(static_cast<std::uint32_t>(iModel));
    return pLeaf;
}
