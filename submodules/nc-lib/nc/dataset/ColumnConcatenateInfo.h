// A list of integers and a text kept with batch import settings; nothing in
// the library fills or reads it beyond its stored form.
#pragma once

#include <string>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

// Stored as "CCI" version 2: the list object, then the text, without a
// directory.
class ColumnConcatenateInfo : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    ColumnConcatenateInfo() = default;
    ColumnConcatenateInfo(const ColumnConcatenateInfo&) = default;
    ColumnConcatenateInfo& operator=(const ColumnConcatenateInfo&) = default;
    ~ColumnConcatenateInfo() override;

    NCIntegralVector<int, NCMissing::kMisInt> mColumns;
    std::string mstrText;
};
