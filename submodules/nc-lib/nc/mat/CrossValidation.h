// Cross-validation groups and component validators.
//
// A cross-validation group vector has one entry per observation (or
// variable); entry i is the 0-based round in which row i is left out.
#pragma once

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class NCPCA;

// n entries, entry i = i mod G. A group count below 1 throws NCError.
NCIntegralVector<int, NCMissing::kMisInt> GetDeafultCVGroupsVector(int n, int G);

// Checks shared by the cross-validations; each throws NCError with a message
// for the user.
// At least one cross-validation group must be asked for.
void CheckCVGroupCount(int G);
// Round r (0-based) must leave some observations to fit on.
void CheckCVTrainingRows(int nTrainingRows, int r);
// Round r (0-based) of a column-wise cross-validation must keep some variables.
void CheckCVTrainingColumns(int nKeptColumns, int r);

// Asked by a fitting loop whether one more component is worth computing.
class NCComponentValidator
{
public:
    virtual ~NCComponentValidator();
    virtual bool IsPreComponentValidator() const = 0;
    virtual bool IsValid() = 0;
    virtual void Done() {}
};

class PCAComponentValidator : public NCComponentValidator
{
public:
    explicit PCAComponentValidator(NCPCA* pPCA) : mpPCA(pPCA) {}
    virtual void SetPCAModel(NCPCA* pPCA) { mpPCA = pPCA; }

protected:
    NCPCA* mpPCA = nullptr; // not owned
};

// Valid while the residual sum of squares exceeds the threshold share of
// the sum of squares before the first component.
class PCA_SS_ComponentValidator : public PCAComponentValidator
{
public:
    PCA_SS_ComponentValidator(NCPCA* pPCA, float fThreshold);
    bool IsPreComponentValidator() const override { return true; }
    bool IsValid() override;
    // Throws NCError when the starting sum of squares is not finite.
    void SetPCAModel(NCPCA* pPCA) override;

    float GetInitialSS() const noexcept { return mfInitialSS; }

private:
    float mfThreshold = 0;
    float mfInitialSS = 0;
};
