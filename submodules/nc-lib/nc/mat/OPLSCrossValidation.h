// Cross-validation of an OPLS model (older kind), round by round: the first
// round fits the predictive components, every later round adds one
// orthogonal component. Each group's model is kept between rounds in an
// OPLSCrossvalidationData record, from which the next round rebuilds it.
#pragma once

#include <iosfwd>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCOPLS;
class NCProgress;

class OPLSCrossvalidationData
{
public:
    OPLSCrossvalidationData() = default;
    // G empty groups; SSY = column sums of squares of the whole Y.
    OPLSCrossvalidationData(int G, const NCDataMatrix<float>& Y);
    void clear();

    // Writes the record as a stream directory of seven items; false when the
    // stream went bad.
    bool UnLoad(std::ostream& os) const;
    // Reads a record written by UnLoad; false, with the record emptied, when
    // an item is missing or damaged.
    bool ReLoad(std::istream& is);

    std::vector<std::vector<NCDataMatrix<float>>> mWLists;
    std::vector<std::vector<NCDataMatrix<float>>> mPLists;
    std::vector<std::vector<NCDataMatrix<float>>> mCLists;
    std::vector<NCDataMatrix<float>> mWo;
    std::vector<NCDataMatrix<float>> mPo;
    std::vector<NCDataMatrix<float>> mCo;
    NCDataVector<float> mSSY;
};

class OPLSCrossValidation
{
public:
    // Sets up and runs the first round. A null group vector gives the default
    // groups; G is limited to the number of observations. G below 1, or a
    // group without training observations, throws NCError.
    OPLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int A, int G,
                        NCProgress* pProgress, NCIntegralVector<int, NCMissing::kMisInt>* pGroups);
    // Continues from a stored record; computes nothing.
    OPLSCrossValidation(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY,
                        const OPLSCrossvalidationData* pData, NCIntegralVector<int, NCMissing::kMisInt>* pGroups);

    // One more orthogonal component for every group's model.
    void NextComponent(NCProgress* pProgress);
    float GetQ2Lim() const;

    void GetGroupMatrices(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y, int g,
                          NCDataMatrix<float>& rXTrain, NCDataMatrix<float>& rYTrain, NCDataMatrix<float>& rXTest,
                          NCIntegralVector<int, NCMissing::kMisInt>& rTestPositions,
                          NCIntegralVector<int, NCMissing::kMisInt>& rTrainPositions) const;
    void SaveModelMatrices(NCOPLS& rCore, int g);
    void SaveGroupResults(NCOPLS& rCore, NCDataMatrix<float>& rXTest,
                          const NCIntegralVector<int, NCMissing::kMisInt>& rTestPositions,
                          const NCIntegralVector<int, NCMissing::kMisInt>& rTrainPositions, int g);
    void CalculateQ2();

    NCDataMatrix<float> mX;
    NCDataMatrix<float> mY;
    OPLSCrossvalidationData mData;
    int miNumGroups = 0;
    NCDataMatrix<float> mYPredCV;
    int miNumPredictive = 0;
    NCDataVector<float> mGroupResidualSS;
    NCDataMatrix<float> mTCV;
    NCDataVector<float> mToCV;
    std::vector<NCDataMatrix<float>> mGroupT;
    NCDataMatrix<float> mGroupTo;
    NCDataVector<float> mGroupTrainSS;
    float mfQ2 = 0.0f;
    NCDataVector<float> mQ2PerY;
    NCIntegralVector<int, NCMissing::kMisInt> mCVGroups;

private:
    void SetUpResults();
    void SetGroups(NCIntegralVector<int, NCMissing::kMisInt>* pGroups);
    // One round over every group; bFirst fits new cores, otherwise the stored
    // models are rebuilt and extended by one orthogonal component.
    void RunRound(NCProgress* pProgress, bool bFirst);
};
