/*
 * Writes and reads the stored form of a column list and a text; both functions must keep the same
 * order, the list first.
 */
#include "nc/dataset/ColumnConcatenateInfo.h"

#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(ColumnConcatenateInfo, 1, 2, "CCI");

ColumnConcatenateInfo::~ColumnConcatenateInfo() = default;

bool ColumnConcatenateInfo::UStreamableWrite(std::ostream& os)
{
    return WriteToStream(mColumns, os) && WriteToStream(mstrText, os) && GenericStreamFuncs::StreamGood(os);
}

bool ColumnConcatenateInfo::UStreamableRead(std::istream& is, unsigned short)
{
    // Both parts go into locals, so a failure in either read returns before the members are
    // touched.
    NCIntegralVector<int, kMisInt> columns;
    std::string text;
    if (!ReadFromStream(columns, is, false) || !ReadFromStream(text, is, false))
        return false;
    mColumns = std::move(columns);
    mstrText = std::move(text);
    return GenericStreamFuncs::StreamGood(is);
}
