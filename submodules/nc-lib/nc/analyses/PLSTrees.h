// PLSTrees: splits a fitted PLS model of a project into a binary tree of
// child models along its first score, changes the depth of such a tree and
// draws it as a dendrogram.
//
// 1. The tree exists only through the project's models: each child is a
//    complete model whose descriptor names its parent (ParentModel of its
//    PLS-tree settings) and the generations still allowed below it (depth).
// 2. A model is split into two children or not at all when the second
//    child cannot be made (its pipe or workset): the first is deleted again.
//    A stop asked for after the first child keeps it, and so does a failure
//    of the second child's fit: the models made so far stay, and the model
//    holds one child, or two without its split value.
// 3. A child is removed again when the description that links it to its
//    parent fails; a failure of its fit keeps it (at the components its fit
//    went back to) and passes on.
// 4. The cut of a model's observations (sorted by descending first score)
//    weighs balance against the variance kept within the two groups; cuts
//    lie in m + 1 .. N - m + 1 (m the minimum group size).
// Errors: the cut search raises Exception with its two messages; model
// creation and fitting pass theirs on. The caller's thread only.
#pragma once

#include <map>
#include <set>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/cluster/DendroGramNode.h"
#include "nc/model/PLSTreeProperties.h"
#include "nc/util/MissingValue.h"

class NCProject;
class NCProgress;
class ProjectionModel;
class ModelInfo;
class WorksetSpec;

class PLSTrees
{
public:
    // Copies the settings (defaults when null).
    PLSTrees(NCProject& rProject, const PLSTreeProperties* pProperties);

    // ---- cut search --------------------------------------------------------------------
    static long double GetMean(const NCDataMatrix<float>& rMatrix, int iFirst, int iLast, int& rCount);
    static long double GetVariance(const NCDataMatrix<float>& rMatrix, int iFirst, int iLast, int iType);
    // The weight of cutting before column c; -99 when a group has fewer than
    // two observations or a variance is missing.
    double CalculateCutVeight(int c, const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT, double dVY,
                              double dVT, int iType) const;
    // Three-probe search; a position in 3 .. N - 1 or -1. A probe weight of
    // -99 (no weight) never wins over a real one.
    int FindOptimalCut(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT) const;
    NCDataVector<float> GetAllCutWeights(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT, int iType) const;
    // The cut the tree uses; Exception "The model contains too few
    // observations." or "There was no significant minimum where the model
    // could be split.".
    int FindOptimalCutByPolynom(const NCDataMatrix<float>& rY, const NCDataMatrix<float>& rT) const;

    // ---- building --------------------------------------------------------------------------
    bool CreateTreeFromModel(int iModel, bool bQuiet);
    bool UpdateDept(int iModel);
    std::set<int> CreatePLSTree(int iModel, NCProgress* pProgress, int iDepth);
    std::set<int> CreateNewWorksets(const NCIntegralVector<int, NCMissing::kMisInt>& rOrder, int iCut,
                                    ProjectionModel* pParent, NCProgress* pProgress, int iDepth);
    int CreateWorkset(NCIntegralVector<int, NCMissing::kMisInt> positions, ProjectionModel* pParent,
                      const ModelInfo* pParentInfo, std::shared_ptr<const WorksetSpec> pParentWorkset,
                      NCProgress* pProgress, int iDepth, bool& rbCreated);

    // ---- dendrogram ------------------------------------------------------------------------
    // Owned by the caller (Destroy). Inner heights are the models' shares of
    // the root's observations; leaves hold positions in the root's list.
    DendroGram::DendroGramNode* GetDendroGram(int iModel);
    DendroGram::DendroGramNode* CreateDendrogram(int iModel, std::map<int, std::set<int>> children, int iLevel);

    const PLSTreeProperties& GetProperties() const { return mProperties; }
    PLSTreeProperties& GetProperties() { return mProperties; }

private:
    // Gives a new child its tree settings: the tree's, its parent, the
    // parent's Y range and its depth.
    void Describe(int iNew, ProjectionModel* pParent, int iDepth);
    // Fits a new child; its number, negated when it is not to be split
    // further, or 0.
    int Fit(int iNew, NCProgress* pProgress);
    // Removes a model the tree made (descendants too).
    void DeleteTreeModel(int iModel);

    NCProject& mrProject;
    PLSTreeProperties mProperties;
    int meVarianceType = 2;
    int miRootObservations = 0;
    std::map<unsigned int, int> mmapObservationPosition;
};
