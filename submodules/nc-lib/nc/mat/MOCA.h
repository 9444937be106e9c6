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
    bool mbFastSearch = true;          // fast search of each joint component's block combination
    bool mbSortComponents = true;      // sort the joint components when the fit ends
    double mdCorrelationLimit = 0.5;   // correlation limit of the two-block joint search
    double mdWeightLimit = -0.03;      // block weight limit of the joint search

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

        FloatMatrix mTu;      // N x Au unique scores
        FloatMatrix mWu;      // K x Au unique weights
        FloatMatrix mPu;      // K x Au unique loadings, unit-length columns
        FloatVector mR2Xu;    // Au values
        FloatMatrix mR2VXu;   // Au x K
        float mfBlockWeight = 0.0F; // consensus weight in the joint calculation; not stored
        SharedVectors mTj;    // per joint component: N scores, or empty when the block takes no part
        SharedVectors mWj;    // per joint component: K weights, or empty
        SharedVectors mPj;    // per joint component: K loadings, or empty
        FloatVector mR2Xj;    // Aj values, 0 where the block takes no part
        FloatMatrix mR2VXj;   // Aj x K, a zero row where the block takes no part
        std::vector<double> mvecExplainedJ; // per joint component, the part of mdTotalSS removed
        double mdTotalSS = 0.0; // uncentred sum of squares over the present values
        std::string mstrName;   // UTF-8 block name
    };

    // Working matrices of one block during the fit.
    struct InterimData
    {
        FloatMatrix mX;   // N x Kb, the block without its unique variation
        FloatMatrix mT;   // N x a joint scores mX * mW
        FloatMatrix mW;   // Kb x a joint weights, unit-length columns
        FloatMatrix mP;   // Kb x a joint loadings mX' * mT * (mT' * mT)^-1
    };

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

    std::vector<BlockData> mvecBlockData;
    std::vector<std::int32_t> mvecComponentOrder;
    std::vector<InterimData> mvecInterimData;
    std::vector<FloatMatrix> mrData;
    NCIntVector mObsCVGroups;
    std::vector<NCIntVector> mrVarCVGroups;
    double mdSignificance = 0.05;
    MOCAOptions mOptions;
};
