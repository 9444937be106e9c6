// Multiblock (MOCA) fit records: the options, the per-block result record with
// its stored form, the per-block working matrices and the fit's own fields.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"

class NCProgress;

// Options of a multiblock fit. The fields carry the values with which the model
// options create the record.
struct MOCAOptions
{
    bool mbFastSearch = true;        // fast search of each joint component's block combination
    bool mbSortComponents = true;    // sort the joint components when the fit ends
    double mdCorrelationLimit = 0.5; // correlation limit of the two-block joint search
    double mdWeightLimit = -0.03;    // block weight limit of the joint search

    // Both switches equal and both limits equal as doubles (NaN never equal).
    bool operator==(const MOCAOptions& rOther) const;
};

class MOCA
{
public:
    using FloatMatrix = NCDataMatrix<float>;
    using FloatVector = NCDataVector<float>;
    using SharedVectors = std::vector<std::shared_ptr<FloatVector>>;

    // Result record of one block. Stored as a light record: header "BlockData"
    // version 1, then a 13-item directory written by UnLoad.
    class BlockData : public UStreamLightObject
    {
    public:
        static constexpr unsigned short kCurrentVersion = 1;
        static constexpr const char* kMagic = "BlockData";
        static constexpr std::uint16_t kNumItems = 13;

        BlockData();

        // Writes the 13-item directory; true when the stream is still good.
        bool UnLoad(std::ostream& os) const;
        // Reads the directory written by UnLoad. False, without reading, when the
        // version found in the light header is not 1; false when the directory
        // or an item cannot be read, and then the record is left as it was.
        // Items absent from the directory leave their fields unchanged. The
        // three vector lists and mvecExplainedJ must be empty beforehand.
        bool ReLoad(std::istream& is);

        FloatMatrix mTu;                    // N x Au unique scores
        FloatMatrix mWu;                    // K x Au unique weights
        FloatMatrix mPu;                    // K x Au unique loadings, unit-length columns
        FloatVector mR2Xu;                  // Au values
        FloatMatrix mR2VXu;                 // Au x K
        float mfBlockWeight = 0.0F;         // consensus weight in the joint calculation; not stored
        SharedVectors mTj;                  // per joint component: N scores, or empty when the block takes no part
        SharedVectors mWj;                  // per joint component: K weights, or empty
        SharedVectors mPj;                  // per joint component: K loadings, or empty
        FloatVector mR2Xj;                  // Aj values, 0 where the block takes no part
        FloatMatrix mR2VXj;                 // Aj x K, a zero row where the block takes no part
        std::vector<double> mvecExplainedJ; // per joint component, the part of mdTotalSS removed
        double mdTotalSS = 0.0;             // uncentred sum of squares over the present values
        std::string mstrName;               // UTF-8 block name
    };

    // Working matrices of one block during the fit.
    struct InterimData
    {
        FloatMatrix mX; // N x Kb, the block without its unique variation
        FloatMatrix mT; // N x a joint scores mX * mW
        FloatMatrix mW; // Kb x a joint weights, unit-length columns
        FloatMatrix mP; // Kb x a joint loadings mX' * mT * (mT' * mT)^-1
    };

    using Combination = std::vector<unsigned long>; // ascending 0-based block indices
    using BlockDataList = std::vector<BlockData>;

    // An empty fit; the fields are filled by the caller or by the steps below.
    MOCA() = default;

    // Runs a complete fit of the blocks (all with the same rows, at least two,
    // none empty). varCVGroups holds one variable-group vector per block and is
    // used only together with pObsCVGroups; without observation groups both are
    // the default groups of min(7, N, K_1, ..., K_n) rounds. jointCounts is
    // empty (cross-validated counts) or an n x n table whose entries [i][k],
    // i < k, give the joint components of each block pair. UniqueComponents is
    // empty (automatic) or one count per block, negative for automatic.
    // pProgress may be null. Throws CancelException when cancelled.
    MOCA(const std::vector<FloatMatrix>& blocks, NCProgress* pProgress, const std::vector<NCIntVector>& varCVGroups,
         double significance, const MOCAOptions& options, std::vector<std::vector<int>> jointCounts,
         const std::vector<int>& UniqueComponents, const NCIntVector* pObsCVGroups);

    // Joint weight matrix (K_b x A_b, unit-length columns) of every block from
    // the pairwise directions of the blocks' cross-products.
    std::vector<FloatMatrix> CombineLoadings(const std::vector<FloatMatrix>& blocks, NCProgress& rProgress,
                                             const std::vector<std::vector<int>>& jointCounts);
    // Total sums of squares of the blocks and the joint scores and loadings
    // of the filtered blocks for the joint weights W.
    void SetupInitialJoint(const std::vector<FloatMatrix>& W);
    // R2 of every unique and joint component against the whole block.
    void AddModelStatistics();
    // Orders the joint components by the number of blocks taking part.
    void SortComponents();

    // The joint component search: finds, records and removes joint
    // components until fewer than two blocks have joint variation left.
    void CalculateAllJointComponents(NCProgress& rProgress);
    // Full search: the candidate with the best agreement score.
    Combination FindBestCombination(const std::vector<FloatMatrix>& J, const std::vector<double>& refSS,
                                    const std::vector<Combination>& candidates, const Combination& active,
                                    NCProgress& rProgress);
    // Fast search: drops the weakest block until the rest agree; empty when no
    // joint component should be made.
    Combination FastFindBestCombination(const std::vector<FloatMatrix>& J, const std::vector<double>& refSS,
                                        const Combination& active, NCProgress& rProgress);
    // Computes the component of combination c, records it and removes it from
    // the joint parts of its blocks.
    void CalculateRealModel(std::vector<FloatMatrix>& J, const Combination& c, const std::vector<double>& refSS,
                            NCProgress& rProgress);
    // One joint component of the blocks of c: consensus score, block weights
    // and per-block OPLS vectors. With pStatistics, the fit of every block's
    // cross-validated model (others -99) and in *pPredictions its
    // cross-validated predictions (one row per predictive component).
    std::shared_ptr<BlockDataList> MOCACalculation(std::vector<FloatMatrix> D, Combination c,
                                                   const std::vector<double>& refSS, FloatVector* pStatistics,
                                                   std::vector<FloatMatrix>* pPredictions, NCProgress& rProgress) const;

    // Replaces the missing values of every block that has any by the
    // prediction of a cross-validated PCA of the block (at least one
    // component). obsGroups holds one group code 0..G-1 per observation and
    // must not be empty; varGroups one variable-group vector per block.
    static void PredictMissingWithPCA(std::vector<FloatMatrix>& rBlocks, NCProgress& rProgress,
                                      const NCIntVector& obsGroups, const std::vector<NCIntVector>& varGroups,
                                      double dThreshold);

    // Extracts the unique components of every block (see
    // ExtractUniqueVariation) into mvecBlockData and the blocks without them
    // into mvecInterimData. W holds the joint weights of each block (K x a);
    // UniqueComponents is empty (automatic counts) or holds one count per block.
    void FilterJointVariation(const std::vector<FloatMatrix>& rBlocks, const std::vector<FloatMatrix>& W,
                              NCProgress& rProgress, std::vector<int> UniqueComponents);

    // Unique components of block b: directions of the variation of X that its
    // joint weights Wb (K x a, empty for none) do not describe, iCount of them
    // or, for a negative count, as many as the cross-validation accepts (at
    // most 20). Fills mTu, mWu (K x Au), mPu (unit columns) of the record and
    // sets rInterim.mX to X without the unique variation.
    void ExtractUniqueVariation(int b, const FloatMatrix& X, const FloatMatrix& Wb, int iCount, BlockData& rRecord,
                                InterimData& rInterim, NCProgress& rProgress);

    BlockDataList mvecBlockData;
    std::vector<std::int32_t> mvecComponentOrder;
    std::vector<InterimData> mvecInterimData;
    std::vector<FloatMatrix> mrData;
    NCIntVector mObsCVGroups;
    std::vector<NCIntVector> mrVarCVGroups;
    double mdSignificance = 0.05;
    MOCAOptions mOptions;
};

// Copies of v's elements in the order of perm: [v[perm[0]], v[perm[1]], ...].
template <class T, class Index>
std::vector<T> apply_permutation(const std::vector<T>& v, const std::vector<Index>& perm)
{
    std::vector<T> out;
    out.reserve(perm.size());
    for (const Index i : perm)
        out.push_back(v.at(static_cast<std::size_t>(i)));
    return out;
}

// n vectors of n default-constructed elements.
template <class T>
std::vector<std::vector<T>> cell(std::size_t n)
{
    return std::vector<std::vector<T>>(n, std::vector<T>(n));
}
