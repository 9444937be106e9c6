// The exchange objects of the C interface: vectors of floats, ints, booleans
// and component triples, float matrices, string vectors and string matrices.
// Each is a handle object (KRHandleBase) that a host holds opaquely.
//
// ToHandle stores a new object in a caller's slot by the slot rule
// (KRSlot.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "handles/KRSlot.h"

template <typename FloatType>
class NCDataMatrix;

class KRFloatVector : public KRHandleBase
{
public:
    explicit KRFloatVector(int iSize) : mValues(static_cast<std::size_t>(iSize), 0.0f) {}
    static KR_FloatVector ToHandle(KRFloatVector* p, KR_FloatVector* pSlot) { return KRSlot::Store(p, pSlot); }
    std::vector<float> mValues;
};

class KRIntVector : public KRHandleBase
{
public:
    explicit KRIntVector(int iSize) : mValues(static_cast<std::size_t>(iSize), 0) {}
    static KR_IntVector ToHandle(KRIntVector* p, KR_IntVector* pSlot) { return KRSlot::Store(p, pSlot); }
    std::vector<int> mValues;
};

class KRBoolVector : public KRHandleBase
{
public:
    explicit KRBoolVector(int iSize) : mValues(static_cast<std::size_t>(iSize), false) {}
    static KR_BoolVector ToHandle(KRBoolVector* p, KR_BoolVector* pSlot) { return KRSlot::Store(p, pSlot); }
    std::vector<bool> mValues;
};

// One entry per model: predictive, X-side orthogonal and Y-side orthogonal
// component counts, in that order.
class KRComponentVector : public KRHandleBase
{
public:
    explicit KRComponentVector(int iSize) : mComponents(static_cast<std::size_t>(iSize)) {}
    std::vector<std::array<int, 3>> mComponents;
};

// Owns its matrix (mbDelete) or views a result table's own matrix.
class KRFloatMatrix : public KRHandleBase
{
public:
    // An owning rows x columns matrix, every element missing (-99).
    KRFloatMatrix(int iRows, int iColumns);
    // Wraps pMatrix; takes it over when bDelete.
    KRFloatMatrix(NCDataMatrix<float>* pMatrix, bool bDelete) : mpMatrix(pMatrix), mbDelete(bDelete) {}
    ~KRFloatMatrix() override;

    static KR_FloatMatrix ToHandle(KRFloatMatrix* p, KR_FloatMatrix* pSlot) { return KRSlot::Store(p, pSlot); }
    bool IsOwnedByCaller() const noexcept override { return mbDelete; }

    NCDataMatrix<float>* mpMatrix;
    bool mbDelete;
};

class KRStringVector : public KRHandleBase
{
public:
    explicit KRStringVector(std::vector<std::string> strings, bool bShouldDelete = true)
        : mStrings(std::move(strings)), mbShouldDelete(bShouldDelete)
    {}
    static KR_StringVector ToHandle(KRStringVector* p, KR_StringVector* pSlot) { return KRSlot::Store(p, pSlot); }
    bool IsOwnedByCaller() const noexcept override { return mbShouldDelete; }

    std::vector<std::string> mStrings;
    bool mbShouldDelete;
};

class KRStringMatrix : public KRHandleBase
{
public:
    using Rows = std::vector<std::vector<std::string>>;
    explicit KRStringMatrix(std::unique_ptr<Rows> pRows) : mpRows(std::move(pRows)) {}
    static KR_StringMatrix ToHandle(KRStringMatrix* p, KR_StringMatrix* pSlot) { return KRSlot::Store(p, pSlot); }

    int SizeRows() const { return static_cast<int>(mpRows->size()); }
    int SizeColumns() const { return mpRows->empty() ? 0 : static_cast<int>(mpRows->front().size()); }

    std::unique_ptr<Rows> mpRows;
    bool mbShouldDelete = true;
};
