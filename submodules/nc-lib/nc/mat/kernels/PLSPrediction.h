// NCPLSResiduals / NCPLSPred: prediction of new observations with a fitted
// PLS model, one component at a time. Each step estimates the scores from
// the current X residuals and the component's weights (the missing-value
// aware NIPALS projection), removes the component from the X residuals and,
// in NCPLSPred, adds it to the predicted Y.
#pragma once

#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

// The scores of rows on one component's weights w (K values), as the
// prediction forms them: a row with more than iMaxMissing missing values, or
// without a value where w has one, has no score (-99); else the score is
// sum(w x) / max(sum(w w), sum(w w over all present w) / 3), each sum a long
// double chain in column order of the exact products, over the positions
// where w (and, in the first two, x) is present. Complete rows are scored
// eight at a time with the sums of the weights formed once. Only reads; one
// object serves several threads.
class NCPLSRowScores
{
public:
    NCPLSRowScores(const NCDataVector<float>& w, int iMaxMissing);

    float Score(const NCDataVector<float>& x) const;
    // The same of a 1-based buffer of K values of which nMissing are -99.
    float Score(const float* x, int nMissing) const;
    // pT[i] receives the score of row pRows[i] of X (1-based row numbers),
    // or of row iFirstRow + i when pRows is null, for i < n; returns the
    // number of rows without a score.
    int Scores(const NCDataMatrix<float>& X, const int* pRows, int n, float* pT, int iFirstRow = 1) const;

    static constexpr int kBatch = 8;

    // Work storage of MissingScores for kBatch rows (slots) of K values: the
    // terms of the rows scored together and the positions of each slot's
    // present values. A slot's positions are taken again only when its
    // missing count changes: the prediction's steps never make a missing
    // value present, so an unchanged count means the same positions. One
    // object a thread.
    class MissingWork
    {
    public:
        explicit MissingWork(int K);
        // Every slot's positions forgotten (the slots take other rows).
        void Reset();

    private:
        friend class NCPLSRowScores;
        int miK;
        std::vector<double> mTerms;  // four rows of K + 1 terms
        std::vector<int> mColumns;   // kBatch rows of K + 8 positions
        int mCount[kBatch] = {};     // the present values of each slot
        int mMissingAt[kBatch] = {}; // the missing count they were taken at (-1: none)
    };

    // pT[b] receives the score of row ppRows[b] (a 1-based buffer of K
    // values of which pMissing[b] are -99), b < n <= kBatch, as Score gives
    // it; rows side by side where every weight is present. pWork, when
    // given with pSlots, keeps the positions of the present values of row b
    // in slot pSlots[b] (distinct slots < kBatch) from one call to the next.
    void MissingScores(const float* const* ppRows, const int* pMissing, int n, float* pT, MissingWork* pWork = nullptr,
                       const int* pSlots = nullptr) const;
    // The same after one step of the deflation of every row b < n: first
    // ppRows[b][j] less pTBefore[b] p[j] for j = 1..K where the value is
    // present, in the float operations of the matrix update (a result of
    // -99 stored as the float below, a missing value kept), written to
    // ppOut[b] (which may be ppRows[b]). Every loading p[j] present, no
    // pTBefore[b] missing; pMissing[b] counts the missing values of the row
    // before (and after) the step. bKeep false: the deflated rows are not
    // needed afterwards, so ppOut[b] may or may not receive them (the scores
    // are the same).
    void DeflatedMissingScores(const float* const* ppRows, const float* p, const float* pTBefore, float* const* ppOut,
                               const int* pMissing, int n, float* pT, MissingWork* pWork = nullptr,
                               const int* pSlots = nullptr, bool bKeep = true) const;
    // pT[b] receives the score of the complete row ppRows[b] (1-based
    // buffers of K values), b < n <= kBatch.
    void CompleteScores(const float* const* ppRows, int n, float* pT) const;
    // The same after one step of the deflation: row b is first ppRows[b][j]
    // less pTBefore[b] p[j] for j = 1..K in the float operations of the
    // matrix update (a result of -99 stored as the float below), written to
    // ppOut[b] (which may be ppRows[b]), and then scored (pT may be
    // pTBefore). Every row complete, every loading p[j] present, no
    // pTBefore[b] missing.
    // ppFetch, when given, holds kBatch rows (1-based buffers of K values)
    // to be read next: they are fetched into the cache meanwhile. bKeep
    // false: the deflated rows are not needed afterwards, so ppOut may or
    // may not receive them (the scores are the same).
    void DeflatedCompleteScores(const float* const* ppRows, const float* p, const float* pTBefore, float* const* ppOut,
                                int n, float* pT, const float* const* ppFetch = nullptr, bool bKeep = true) const;

private:
    // MissingScores, and with pTBefore DeflatedMissingScores.
    void ScoreMissingRows(const float* const* ppRows, const int* pMissing, int n, float* pT, MissingWork* pWork,
                          const int* pSlots, const float* p, const float* pTBefore, float* const* ppOut,
                          bool bKeep) const;
    // pT[b] = the score of the numerator s[b] of a complete row, b < n.
    void FinishScores(const long double* s, int n, float* pT) const;
    // The scores of n complete rows (0-based buffers of K values) from their
    // double sums pSum[b] and sums of magnitudes pAbs[b], where these decide
    // the float of the chain; the others (their bits in the result) take the
    // chain over their row.
    void SumScores(const double* pSum, const double* pAbs, const float* const* ppRows, int n, float* pT) const;

    NCDataVector<float> mW;
    const float* mpW;
    int miK;
    int miMaxMissing;
    std::vector<int> mPresent;  // positions of the present weights
    std::vector<double> mWd;    // the weights in double (0-based)
    std::vector<double> mWd2;   // their squares, exact in double, and +0 after them
    long double mdComplete = 0; // the divisor of a complete row
    // SumScores: the divisor in double and the factor of a double sum's
    // bound (0: every row takes the chain).
    double mdDivisor = 0;
    double mdBound = 0;
};

// The residuals of X (N x K) after the first a components of the scores T
// (one row per component, N values) and the loadings P (one row per
// component, K values): row i less T(b, i) P(b) for b = 1 .. a in turn, each
// step the float operations of X.AddVprimV(T[b], P[b], -1) (a missing score
// makes the row missing, a missing loading the element), so the result and
// its missing counts equal those a updates bit for bit. Each row is read
// from X and takes every step in one visit on one thread of the team, and is
// written once into storage of its own; a = 0 gives X.
NCDataMatrix<float> NCResidualsAfter(const NCDataMatrix<float>& X, const NCDataMatrix<float>& T,
                                     const NCDataMatrix<float>& P, int a);

class NCPLSResiduals
{
public:
    void CalcNextComponent();

    // Most missing values a row of K values may have to be scored on
    // component a.
    static int MaxMissing(int K, int a, float fTolerance);

    NCDataVector<float> mT; // N scores of the last component
    NCDataMatrix<float> mW; // A x K
    NCDataMatrix<float> mP; // A x K
    NCDataMatrix<float>* mpXResiduals = nullptr;
    int miCompComputed = 0;
    float mfTolerance = 0;

protected:
    // pOwnX, when given, is the X residual matrix and is owned from here on
    // (also when a check below fails); otherwise pXResiduals is lent.
    NCPLSResiduals(std::unique_ptr<NCDataMatrix<float>> pOwnX, NCDataMatrix<float>* pXResiduals,
                   const NCDataMatrix<float>& W, const NCDataMatrix<float>& P, float fTolerance);

    std::unique_ptr<NCDataMatrix<float>> mpOwnX;
};

class NCPLSPred : public NCPLSResiduals
{
public:
    // Owning forms: X is copied, the predicted Y (N x M) is created.
    NCPLSPred(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pW, const NCDataMatrix<float>* pP,
              const NCDataMatrix<float>* pC, float fTolerance);
    NCPLSPred(const NCDataMatrix<float>& X, const NCDataMatrix<float>& W, const NCDataMatrix<float>& P,
              const NCDataMatrix<float>& C, float fTolerance);
    // Lending form: works in the caller's X and sets the caller's predicted Y
    // (sized N x M by the caller) to 0.
    NCPLSPred(NCDataMatrix<float>& rX, NCDataMatrix<float>& rYPred, const NCDataMatrix<float>& W,
              const NCDataMatrix<float>& P, const NCDataMatrix<float>& C, float fTolerance);
    NCPLSPred(const NCPLSPred&) = delete;
    NCPLSPred& operator=(const NCPLSPred&) = delete;
    // An owned predicted Y that nothing else shares is freed on the threads
    // of the switch for many rows.
    ~NCPLSPred();

    void CalcNextComponent();
    // Every remaining component at once, without forming the X residuals:
    // chunks of rows go to whichever thread of the team is free; each row is
    // deflated in that thread's work storage and its predicted Y updated,
    // with the same operations as CalcNextComponent, so the scores and the
    // predicted Y are those of calling it for each component, on any thread
    // count. One parallel region in all. Returns the scores of each
    // component (element a - 1 for component a); mT is the last one's. The X
    // residual matrix is then no longer formed: mpXResiduals is null.
    std::vector<NCDataVector<float>> CalcScoresAndY();
    // The same with the X residuals after the last component, formed in the
    // same pass: each row is deflated by every component in turn while it is
    // in the cache, written once into storage of its own; the X residual
    // matrix is then those residuals, bit for bit and with the missing counts
    // that calling CalcNextComponent for each component leaves (in the
    // lending form the caller's X), on any thread count. Returns the scores
    // as CalcScoresAndY; nothing is changed when no component is left.
    std::vector<NCDataVector<float>> CalcScoresYAndResiduals();

    NCDataMatrix<float>* mpYPred = nullptr;
    NCDataMatrix<float> mC; // A x M
    bool mbOwner = true;

private:
    // The work of both; with pResiduals (a matrix of rows sharing the X
    // residual rows, which are read meanwhile), the residuals after the last
    // component are written there.
    std::vector<NCDataVector<float>> ScoresAndY(NCDataMatrix<float>* pResiduals);

    std::unique_ptr<NCDataMatrix<float>> mpOwnY;
};
