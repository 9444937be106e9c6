// Singular value decomposition of a float matrix, A = U diag(w) V', and the
// pseudo-inverse under a condition-number limit.
#pragma once

#include <memory>

#include "nc/mat/DataMatrix.h"

// Golub-Reinsch decomposition of the m x n matrix a[1..m][1..n] (m >= n):
// a is replaced by U, w[1..n] receives the singular values (non-negative,
// unsorted) and v[1..n][1..n] the right singular vectors. Returns false when
// a singular value does not converge within 32000 iterations (a, w and v
// then hold partial results). When pbCancel is given, the flag is read at
// every step and a set flag throws CancelException. n <= 0 returns true.
bool NR_svdcmp(float** a, int m, int n, float* w, float** v, const bool* pbCancel);

// The result of NCDataMatrix<float>::SVD.
template <typename FloatType>
class NCSVD
{
public:
    enum Status
    {
        Success = 0,
        MissingValues = 1, // the input held missing values; nothing computed
        NoConvergence = 2
    };

    NCSVD(const NCSVD&) = delete;
    NCSVD& operator=(const NCSVD&) = delete;
    virtual ~NCSVD();

    int GetStatus() const noexcept { return miStatus; }
    // m x n left singular vectors as columns (the decomposed matrix itself).
    const NCDataMatrix<FloatType>* GetU() const noexcept { return mpU; }
    // n x n right singular vectors as columns.
    const NCDataMatrix<FloatType>* GetV() const noexcept { return mpV; }
    // The n singular values, descending.
    const NCDataVector<FloatType>* GetW() const noexcept { return mpW; }

    // Orders the singular values descending (the columns of U and V along
    // with them) and sets negligible ones to 0.
    void DoSort();

    // The n x m pseudo-inverse V diag(1/w) U'. Null when the decomposition
    // failed, or when fMaxCondition is not -99 and w_1 / w_n exceeds it or
    // w_n is 0. With -99 every non-zero singular value is used.
    std::unique_ptr<NCDataMatrix<FloatType>> GetInverse(float fMaxCondition) const;

protected:
    NCSVD() = default;

    NCDataMatrix<FloatType>* mpV = nullptr;
    NCDataVector<FloatType>* mpW = nullptr;
    NCDataMatrix<FloatType>* mpU = nullptr;
    int miStatus = Success;
};

// The dynamic type of every result of NCDataMatrix<float>::SVD.
template <typename FloatType>
class SVDBuilder : public NCSVD<FloatType>
{
public:
    // A failed decomposition: no U, V or W.
    explicit SVDBuilder(int iStatus) { this->miStatus = iStatus; }
    // A successful one; takes ownership of the three objects.
    SVDBuilder(NCDataMatrix<FloatType>* pU, NCDataVector<FloatType>* pW, NCDataMatrix<FloatType>* pV)
    {
        this->mpU = pU;
        this->mpW = pW;
        this->mpV = pV;
    }
};

extern template class NCSVD<float>;
extern template class SVDBuilder<float>;
