// NCSparseVector: a 1-based vector of a declared length that stores only its
// non-zero entries and, separately, the indices whose value is missing.
//
// Every index is stored (it has a value), missing (it reads as the fill value,
// -99 unless TreatMissingAs changed it) or absent (it reads 0). The element
// setters never store 0 or -99: 0 makes an index absent, -99 marks it
// missing. Loops over entries run over the stored indices in ascending order.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nc/mat/DataVector.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

template <typename FloatType>
class NCSparseMatrix;

template <typename FloatType>
class NCSparseVector
{
public:
    using Index = std::int32_t;
    using IndexSet = std::set<Index>;
    using iterator = typename IndexSet::const_iterator;
    using const_iterator = typename IndexSet::const_iterator;
    using MissingSet = std::unordered_set<Index>;
    using ValueMap = std::unordered_map<Index, FloatType>;

    static constexpr FloatType MisVal = static_cast<FloatType>(NCMissing::kMisInt);

    NCSparseVector() { InitHash(); }
    // Length n; every index set to x through the element setter (x = 0: no
    // entries, x = -99: every index missing).
    NCSparseVector(int n, FloatType x) : mNumCols(n)
    {
        InitHash();
        if (x != FloatType(0))
            for (Index k = n; k >= 1; --k)
                (*this)(k, x);
    }
    template <typename U>
    explicit NCSparseVector(const NCDataVector<U>& rDense)
    {
        InitHash();
        (*this)(rDense);
    }
    NCSparseVector(const NCSparseVector&) = default;
    NCSparseVector(NCSparseVector&&) noexcept = default;
    // Whole copy: values, marks, stored indices and fill value.
    NCSparseVector& operator=(const NCSparseVector&) = default;
    NCSparseVector& operator=(NCSparseVector&&) noexcept = default;
    ~NCSparseVector() = default;

    // Assignment from a dense vector: fill value -99, the dense length, and
    // every dense value through the element setter.
    template <typename U>
    NCSparseVector& operator()(const NCDataVector<U>& rDense)
    {
        mMissingFill = MisVal;
        mNumCols = rDense.Size();
        mIndices.clear();
        mValues.clear();
        mMissingVector.clear();
        for (Index k = mNumCols; k >= 1; --k) {
            const U v = rDense[k];
            if (v == static_cast<U>(NCMissing::kMisInt))
                (*this)(k, MisVal);
            else
                (*this)(k, static_cast<FloatType>(v));
        }
        return *this;
    }
    // Assignment from a sparse vector; the fill value is not copied. Marks
    // already on this vector are dropped first.
    NCSparseVector& operator()(const NCSparseVector& rOther)
    {
        if (&rOther == this)
            return *this;
        mIndices.clear();
        mValues.clear();
        mMissingVector.clear();
        mNumCols = rOther.mNumCols;
        for (Index k : rOther.mIndices)
            (*this)(k, rOther.StoredValue(k));
        SetMissingVector(rOther.mMissingVector);
        return *this;
    }
    // Exchanges everything but the fill values.
    void swap(NCSparseVector& rOther) noexcept
    {
        std::swap(mNumCols, rOther.mNumCols);
        mValues.swap(rOther.mValues);
        mMissingVector.swap(rOther.mMissingVector);
        mIndices.swap(rOther.mIndices);
    }

    // ---- size and access --------------------------------------------------------
    int size() const noexcept { return mNumCols; }
    int NumElements() const noexcept { return static_cast<int>(mIndices.size()); }
    // Sets the length only; entries and marks beyond it remain.
    void resize(int n) noexcept { mNumCols = n; }
    const_iterator begin() const noexcept { return mIndices.begin(); }
    const_iterator end() const noexcept { return mIndices.end(); }

    FloatType operator[](Index col) const
    {
        DV_PRECONDITION_MSG(col > 0 && col <= mNumCols + 1, "col > 0 && col <= mNumCols + 1");
        return Read(col);
    }
    FloatType operator[](const_iterator it) const
    {
        DV_PRECONDITION_MSG(*it > 0 && *it <= mNumCols + 1, "*col > 0 && *col <= mNumCols + 1");
        return StoredValue(*it);
    }
    bool Has(Index k) const { return mIndices.count(k) != 0; }
    bool IsMisVal(Index k) const { return !mMissingVector.empty() && mMissingVector.count(k) != 0; }
    // Whether the ranges [first, last stored index] of the two vectors meet.
    bool Overlap(const NCSparseVector& rOther) const
    {
        if (mIndices.empty() || rOther.mIndices.empty())
            return false;
        const Index a1 = *mIndices.begin(), a2 = *mIndices.rbegin();
        const Index b1 = *rOther.mIndices.begin(), b2 = *rOther.mIndices.rbegin();
        return (b1 >= a1 && b1 <= a2) || (a1 >= b1 && a1 <= b2);
    }

    // ---- setting and erasing ------------------------------------------------------
    // -99 marks col missing, 0 makes it absent (also clearing a mark), any
    // other value is stored (clearing a mark).
    FloatType operator()(Index col, FloatType x)
    {
        DV_PRECONDITION_MSG(col <= mNumCols, "col <= mNumCols");
        DV_PRECONDITION_MSG(col > 0, "col > 0");
        if (x == MisVal) {
            mMissingVector.insert(col);
            mIndices.erase(col);
            mValues.erase(col);
        } else if (x != FloatType(0)) {
            mValues[col] = x;
            mIndices.insert(col);
            mMissingVector.erase(col);
        } else {
            mValues.erase(col);
            mIndices.erase(col);
            mMissingVector.erase(col);
        }
        return x;
    }
    // As the index setter on a stored index (which carries no mark).
    FloatType operator()(const_iterator it, FloatType x)
    {
        const Index col = *it;
        DV_PRECONDITION_MSG(col <= mNumCols, "*col <= mNumCols");
        if (x == MisVal) {
            mMissingVector.insert(col);
            mIndices.erase(col);
            mValues.erase(col);
        } else if (x != FloatType(0))
            mValues[col] = x;
        else {
            mValues.erase(col);
            mIndices.erase(col);
        }
        return x;
    }
    // Removes the stored value at k; a missing mark at k stays.
    void erase(Index k)
    {
        mIndices.erase(k);
        mValues.erase(k);
    }
    void erase(const_iterator it) { erase(*it); }
    void erase(const_iterator first, const_iterator last)
    {
        const std::vector<Index> keys(first, last);
        for (Index k : keys)
            erase(k);
    }

    // ---- missing marks --------------------------------------------------------------
    const MissingSet& GetMissingVector() const noexcept { return mMissingVector; }
    // Marks every index of rMarks missing, then sets every marked index again
    // to the fill value through the element setter.
    void SetMissingVector(const MissingSet& rMarks)
    {
        for (Index k : rMarks) {
            mMissingVector.insert(k);
            mIndices.erase(k);
            mValues.erase(k);
        }
        if (mMissingFill == MisVal)
            return; // setting -99 again changes nothing
        const std::vector<Index> snapshot(mMissingVector.begin(), mMissingVector.end());
        for (Index k : snapshot)
            (*this)(k, mMissingFill);
    }
    void SetAllToMissing()
    {
        mMissingVector.reserve(static_cast<std::size_t>(mNumCols > 0 ? mNumCols : 0));
        for (Index k = mNumCols; k >= 1; --k)
            mMissingVector.insert(k);
        mValues.clear();
        mIndices.clear();
    }
    // What a missing index reads as (a const operation on the fill value).
    void TreatMissingAs(FloatType x) const noexcept { mMissingFill = x; }
    FloatType GetMissingFill() const noexcept { return mMissingFill; }

    // ---- dense conversions ----------------------------------------------------------
    NCDataVector<float> GetNCFloatVector() const { return ToDense<float>(); }
    NCDataVector<FloatType> GetDataVector() const { return ToDense<FloatType>(); }

    // ---- arithmetic ------------------------------------------------------------------
    // result += other (the object itself takes no part).
    void Add(NCSparseVector& rResult, const NCSparseVector& rOther) const { AddSub(rResult, rOther, true); }
    void Sub(NCSparseVector& rResult, const NCSparseVector& rOther) const { AddSub(rResult, rOther, false); }
    NCSparseVector operator+(const NCSparseVector& rOther) const
    {
        NCSparseVector r(*this);
        Add(r, rOther);
        return r;
    }
    NCSparseVector operator-(const NCSparseVector& rOther) const
    {
        NCSparseVector r(*this);
        Sub(r, rOther);
        return r;
    }
    NCSparseVector& operator+=(const NCSparseVector& rOther)
    {
        Add(*this, rOther);
        return *this;
    }
    NCSparseVector& operator-=(const NCSparseVector& rOther)
    {
        Sub(*this, rOther);
        return *this;
    }
    // this -= c * other; c = -99 makes every index missing.
    NCSparseVector& SubMul(const NCSparseVector& rOther, const FloatType& c)
    {
        if (c == MisVal) {
            SetAllToMissing();
            return *this;
        }
        const MissingSet marks = rOther.mMissingVector; // rOther may be this vector
        const std::vector<Index> idx(rOther.mIndices.begin(), rOther.mIndices.end());
        std::vector<FloatType> vals;
        vals.reserve(idx.size());
        for (Index k : idx)
            vals.push_back(rOther.StoredValue(k));
        for (std::size_t i = 0; i < idx.size(); ++i) {
            if (IsMisVal(idx[i]))
                continue;
            (*this)(idx[i], Read(idx[i]) - vals[i] * c);
        }
        SetMissingVector(marks);
        return *this;
    }
    // Multiplies every held value of result by x in place (0 keeps the
    // entries, stored as 0); x = -99 makes result entirely missing.
    void ScalarMultiply(NCSparseVector& rResult, FloatType x) const
    {
        if (x == MisVal)
            rResult.SetAllToMissing();
        for (auto& kv : rResult.mValues)
            kv.second *= x;
    }
    NCSparseVector& operator*=(FloatType x)
    {
        ScalarMultiply(*this, x);
        return *this;
    }
    NCSparseVector operator*(FloatType x) const
    {
        NCSparseVector r(*this);
        ScalarMultiply(r, x);
        return r;
    }
    NCSparseVector& operator/=(FloatType x)
    {
        if (x == MisVal) {
            SetAllToMissing();
            return *this;
        }
        for (auto& kv : mValues)
            kv.second /= x;
        return *this;
    }

    // ---- element-wise products -------------------------------------------------------
    void DotMultiply(NCSparseVector& rResult, const NCSparseVector& rOther) const
    {
        std::vector<Index> zero;
        for (Index k : rResult.mIndices) {
            const FloatType v = rOther[k];
            if (v != FloatType(0))
                rResult.mValues[k] *= v;
            else
                zero.push_back(k);
        }
        for (Index k : zero)
            rResult.erase(k);
        rResult.SetMissingVector(rOther.mMissingVector);
    }
    void DotMultiply(NCSparseVector& rResult, const NCDataVector<FloatType>& rDense) const
    {
        std::vector<Index> drop;
        const std::vector<Index> snapshot(rResult.mIndices.begin(), rResult.mIndices.end());
        for (Index k : snapshot) {
            const FloatType d = rDense[k];
            if (d == MisVal || d == FloatType(0))
                drop.push_back(k);
            else
                rResult(rResult.mIndices.find(k), rResult.StoredValue(k) * d);
        }
        for (Index k : drop)
            rResult.erase(k);
        if (rDense.GetNumMisVal() > 0) {
            MissingSet marks;
            for (Index k = 1; k <= rDense.Size(); ++k)
                if (rDense[k] == MisVal)
                    marks.insert(k);
            rResult.SetMissingVector(marks);
        }
    }
    NCSparseVector& DotMultiplicationThis(const NCSparseVector& rOther)
    {
        DotMultiply(*this, rOther);
        return *this;
    }
    NCSparseVector& DotMultiplicationThis(const NCDataVector<FloatType>& rDense)
    {
        DotMultiply(*this, rDense);
        return *this;
    }
    NCSparseVector DotMultiplication(const NCSparseVector& rOther) const
    {
        NCSparseVector r(*this);
        DotMultiply(r, rOther);
        return r;
    }
    NCSparseVector DotMultiplicationInv(const NCSparseVector& rOther) const
    {
        NCSparseVector r = DotMultiplication(rOther);
        const std::vector<Index> snapshot(r.mIndices.begin(), r.mIndices.end());
        for (Index k : snapshot)
            r(k, FloatType(1) / r.StoredValue(k));
        return r;
    }
    // Entries up to index b (0: all) become this value times other's value.
    NCSparseVector DotMultiplicationRange(const NCSparseVector& rOther, int b) const
    {
        NCSparseVector r(*this);
        if (b == 0)
            b = mNumCols;
        const std::vector<Index> snapshot(r.mIndices.begin(), r.mIndices.end());
        for (Index k : snapshot) {
            if (k > b)
                break;
            r(k, StoredValue(k) * rOther[k]);
        }
        return r;
    }

    // ---- inner products (accumulated in FloatType) ------------------------------------
    FloatType operator*(const NCSparseVector& rOther) const
    {
        const bool bWalkThis = NumElements() < rOther.NumElements();
        const NCSparseVector& walked = bWalkThis ? *this : rOther;
        const NCSparseVector& looked = bWalkThis ? rOther : *this;
        const bool bMarks = !looked.mMissingVector.empty();
        FloatType sum = 0;
        for (Index k : walked.mIndices) {
            if (bMarks && looked.mMissingVector.count(k) != 0)
                continue;
            const auto it = looked.mValues.find(k);
            if (it == looked.mValues.end())
                continue;
            sum += walked.StoredValue(k) * it->second;
        }
        return sum;
    }
    FloatType GetSS() const { return *this * *this; }
    FloatType operator*(const NCDataVector<FloatType>& rDense) const
    {
        FloatType sum = 0;
        for (Index k : mIndices) {
            const FloatType d = rDense[k];
            if (d != MisVal)
                sum += StoredValue(k) * d;
        }
        return sum;
    }
    // Inner product over the stored indices <= b present in both (b = 0: all).
    FloatType MulRange(const NCSparseVector& rOther, int b) const
    {
        if (b == 0)
            return *this * rOther;
        FloatType sum = 0;
        for (Index k : mIndices) {
            if (k > b)
                break;
            const auto it = rOther.mValues.find(k);
            if (it != rOther.mValues.end() && rOther.mIndices.count(k) != 0)
                sum += StoredValue(k) * it->second;
        }
        return sum;
    }

    // ---- solving (see SparseMatrix.h) -------------------------------------------------
    // Replaces this vector by the solution x of m x = this.
    NCSparseVector& operator/(NCSparseMatrix<FloatType>& m);

private:
    void InitHash()
    {
        mValues.max_load_factor(1.0f);
        mMissingVector.max_load_factor(1.0f);
    }
    FloatType StoredValue(Index k) const
    {
        const auto it = mValues.find(k);
        return it == mValues.end() ? FloatType(0) : it->second;
    }
    FloatType Read(Index k) const
    {
        const auto it = mValues.find(k);
        if (it != mValues.end())
            return it->second;
        if (IsMisVal(k))
            return mMissingFill;
        return FloatType(0);
    }
    void AddSub(NCSparseVector& rResult, const NCSparseVector& rOther, bool bAdd) const
    {
        const MissingSet marks = rOther.mMissingVector; // rOther may be rResult
        const std::vector<Index> idx(rOther.mIndices.begin(), rOther.mIndices.end());
        std::vector<FloatType> vals;
        vals.reserve(idx.size());
        for (Index k : idx)
            vals.push_back(rOther.StoredValue(k));
        for (std::size_t i = 0; i < idx.size(); ++i) {
            const Index k = idx[i];
            if (rResult.IsMisVal(k))
                continue;
            const FloatType cur = rResult[k];
            rResult(k, bAdd ? cur + vals[i] : cur - vals[i]);
        }
        rResult.SetMissingVector(marks);
    }
    template <typename D>
    NCDataVector<D> ToDense() const
    {
        NCDataVector<D> d(mNumCols, D(0));
        for (Index k : mIndices)
            d(k, static_cast<D>(StoredValue(k)));
        for (Index k : mMissingVector)
            d(k, static_cast<D>(mMissingFill));
        return d;
    }

    std::int32_t mNumCols = 0;
    ValueMap mValues;
    MissingSet mMissingVector;
    IndexSet mIndices;
    mutable FloatType mMissingFill = MisVal;
};

extern template class NCSparseVector<float>;
extern template class NCSparseVector<double>;
