// MOCAModel: the multiblock (MOCA) model of a project. Its X terms are
// divided into blocks; the MOCA core splits the variation of the blocks into
// joint components (shared by several blocks) and unique ones (of one block),
// block by block. No predictive components, no Y, no predictions.
//
// 1. Blocks: every X term carries a block number (0: no block); the blocks
//    are the distinct non-zero numbers in ascending order (a negative number
//    names a block as a positive one does), addressed by their 0-based
//    position (block index). Result records, joint component
//    lists and every block-indexed operation use that order.
// 2. "Fitted" means that the model holds block records; while it does, the
//    cross-validation groups, rounds and switch are frozen.
//    SetZeroComponentModel keeps one empty, named record per block.
// 3. A stored model is checked on read: the term blocks must match the X
//    terms and the joint component order must be a permutation of the joint
//    components, before either sizes or indexes anything.
// 4. Calls on one model are serialised by the caller; the matrix cache guards
//    itself.
//
// Stream "MultiblockModel" version 1: the UStreamBase record, then a
// directory of the entries 0 to 8 (6 to 8 optional). Any other version fails
// the read.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/MOCA.h"
#include "nc/model/MatrixCache.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

class MOCAModel : public virtual UStreamBase,
                  public ModelBase,
                  public PredictionModelCalculations,
                  public std::enable_shared_from_this<MOCAModel>
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    // One set of block numbers per X term, in term order: empty for no block,
    // one number for its block; more throw "Only one block per variable is
    // supported.".
    MOCAModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
              const std::vector<std::set<int>>& rTermBlocks);
    ~MOCAModel() override;
    // The model object the project makes for a stored multiblock model: the
    // project's default options and the descriptor's block sets of the terms.
    static std::shared_ptr<ModelBase> CreateForProject(int iModelNumber, const std::shared_ptr<ModelProject>& pProject);

    // ---- ModelPredictionBase / ModelBase -----------------------------------------------------------
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObservationInfos; }
    std::shared_ptr<ModelProject> GetProject() const override { return mpProject.lock(); }
    int SizeObservations() const override { return mObservationInfos.Size(); }
    int GetComponents() const override { return 0; }
    int SizeXTerms() const override { return mXTerms.Size(); }
    const ColumnTerms* GetXTerms() const override { return &mXTerms; }
    int GetModelNumber() const override { return miModelNumber; }
    NCDataMatrix<float> GetT() const override { return NCDataMatrix<float>(0, SizeObservations()); }
    void SetZeroComponentModel() override;
    std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const override;
    const NCModelOptions& GetModelOptions() const override { return *mpModelOptions; }
    // Other cross-validation rounds or switch only while unfitted; options
    // that differ empty the cache before they are taken.
    void SetModelOptions(const NCModelOptions* pOptions) override;
    // Fits, names the blocks, stores the model and tells the project.
    void AutoFit(NCProgress* pProgress) override;
    int GetCVRounds() const override;
    // The groups set by the caller, or observation i in group i mod G with G
    // the smallest of the rounds, the X terms, the observations and the
    // variable groups of the blocks; NCError when G would be below 1.
    NCIntegralVector<int, NCMissing::kMisInt> GetObservationCVGroupsVector() const override;
    void LoadWSData() override;
    void ClearCache() const override { mMatrixCache.ClearCache(); }
    const UStreamBase& GetUstream() const override { return *this; }
    UStreamBase& GetUstream() override { return *this; }
    const NCIntegralVector<int, NCMissing::kMisInt>* GetClasses() const override { return nullptr; }
    NCDataMatrix<float> GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eStandardized,
                                      TriState::State eReconstruct) const override;
    // A multiblock model is never a hierarchical base model: null.
    DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int) override { return nullptr; }
    void SetObservationCVGroups(const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, int iRounds) override;

    // ---- blocks and results ---------------------------------------------------------------------------
    bool IsFitted() const { return !mBlockData.empty(); }
    int SizeBlocks() const { return static_cast<int>(BlockNumbers().size()); }
    // The block numbers in block-index order.
    std::vector<int> BlockNumbers() const;
    // 1-based positions of the X terms of block index b, ascending.
    NCIntegralVector<int, NCMissing::kMisInt> GetColumns(int b) const;
    ColumnTerms GetXTerms(int b) const;
    ColumnTerms GetNoBlockTerms() const;
    int SizeJointComponents() const;
    int SizeUniqueComponents() const;
    const std::vector<MOCA::BlockData>& GetBlockData() const { return mBlockData; }
    const std::vector<int>& GetJointComponentOrder() const { return mJointComponentOrder; }
    const std::vector<int>& GetTermBlocks() const { return mTermBlocks; }
    bool IsCentered() const { return mbCentered; }
    // Variances (SS / (N - 1) when centred, else SS / N) of the joint and
    // unique scores of block index b; NCInternalError for another index.
    void GetTjVariance(int b, NCDataVector<float>& rVariances, NCDataVector<float>* pDF,
                       NCDataVector<float>* pMeans) const;
    void GetTuVariance(int b, NCDataVector<float>& rVariances, NCDataVector<float>* pDF,
                       NCDataVector<float>* pMeans) const;
    // Correlations of block b's columns with each of its joint scores (one
    // row per joint component; a row of missing values where the block takes
    // no part). Cached.
    NCDataMatrix<float> GetPjCorr(int b) const;

private:
    void CheckBlockIndex(int b, const char* szWhere) const;
    void Variance(const std::vector<NCDataVector<float>>& scores, const std::vector<bool>& present,
                  NCDataVector<float>& rVariances, NCDataVector<float>* pDF, NCDataVector<float>* pMeans) const;
    bool ReadDirectory(std::istream& is);

    std::weak_ptr<ModelProject> mpProject;
    int miModelNumber = 0;
    ObservationInfoVector mObservationInfos;
    ColumnTerms mXTerms;
    std::unique_ptr<NCModelOptions> mpModelOptions;
    NCIntegralVector<int, NCMissing::kMisInt> mObservationCVGroups;
    NCDataMatrix<float> mXData;
    std::vector<int> mTermBlocks;
    bool mbCentered = true;
    mutable MatrixCache mMatrixCache;
    std::vector<MOCA::BlockData> mBlockData;
    std::vector<int> mJointComponentOrder;
};
