// Fixed data of a pipe front: row-independent vectors and full matrices that
// a stream may name by class. The pipe front of the current format stores only
// its column terms, so these holders exist so that such streams can be read
// and written back unchanged.
//
// Contracts: Get(row, column) takes 1-based indexes; an index outside the
// held vector or matrix is a precondition failure. Clone() gives an
// independent holder (copy-on-write copies of the values).
#pragma once

#include <memory>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"

class PipeFrontFixedData : public UStreamBase
{
public:
    ~PipeFrontFixedData() override = default;

    // The value at a row and a column.
    virtual float Get(int iRow, int iColumn) const = 0;
    virtual int SizeColumns() const = 0;
    // A new holder of the same class with the same values.
    virtual std::unique_ptr<PipeFrontFixedData> Clone() const = 0;
};

// One value per column, the same for every row ("PFFVD" version 1: the header,
// the root record, then the vector object, no directory).
class PipeFrontFixedVectorData : public PipeFrontFixedData
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    PipeFrontFixedVectorData() = default;
    explicit PipeFrontFixedVectorData(const NCDataVector<float>& rValues) : mValues(rValues) {}

    float Get(int iRow, int iColumn) const override;
    int SizeColumns() const override { return mValues.Size(); }
    std::unique_ptr<PipeFrontFixedData> Clone() const override;

    const NCDataVector<float>& GetValues() const { return mValues; }
    NCDataVector<float>& GetValues() { return mValues; }

private:
    NCDataVector<float> mValues;
};

// A full matrix ("PFFMD" version 1: the header, the root record, then the
// matrix object, no directory).
class PipeFrontFixedMatrixData : public PipeFrontFixedData
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    PipeFrontFixedMatrixData() = default;
    explicit PipeFrontFixedMatrixData(const NCDataMatrix<float>& rValues) : mValues(rValues) {}

    float Get(int iRow, int iColumn) const override;
    int SizeColumns() const override { return mValues.SizeColumns(); }
    std::unique_ptr<PipeFrontFixedData> Clone() const override;

    const NCDataMatrix<float>& GetValues() const { return mValues; }
    NCDataMatrix<float>& GetValues() { return mValues; }

private:
    NCDataMatrix<float> mValues;
};
