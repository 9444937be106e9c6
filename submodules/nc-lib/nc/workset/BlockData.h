// What flows through the preprocessing pipe of one block: the values
// (observations by columns), the column terms that name the columns, and
// whether every term of the block is centred.
//
// Invariant kept by every writer: as many terms as columns, in column order.
// The stream reader refuses a stored block that breaks it (NCError).
#pragma once

#include <iosfwd>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/workset/ColumnTerm.h"

class BlockData : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    BlockData() = default;
    BlockData(const BlockData&) = default;
    BlockData& operator=(const BlockData&) = default;
    ~BlockData() override;

    // Appends the other's columns and terms; the rows must agree when both
    // have them (internal error otherwise). True when every term was appended.
    bool Concat(const BlockData& other);

    NCDataMatrix<float> mMatrix;
    ColumnTerms mColumnTerms;
    bool mbCentered = false;
};
