// Cross-validation groups and component validators.
//
// A cross-validation group vector has one entry per observation (or
// variable); entry i is the 0-based round in which row i is left out.
#pragma once

#include "nc/mat/IntegralVector.h"

class NCPCA;

// n entries, entry i = i mod G (G >= 1).
NCIntegralVector<int, -99> GetDeafultCVGroupsVector(int n, int G);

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
