/*
 * Implements two stream-readable holders of fixed values, one answering by column alone and one by
 * row and column. Registered creator functions make an empty holder from its class name, and
 * UStreamableRead then fills it. Reading goes through one shared helper, so both classes treat a
 * failed read alike.
 */
#include "nc/workset/PipeFrontFixedData.h"

#include <cstdint>
#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "utl/Precondition.h"

DV_USTREAMABLE_DEFINE_RECORD(PipeFrontFixedVectorData, 1, 1, "PFFVD");
DV_USTREAMABLE_DEFINE_RECORD(PipeFrontFixedMatrixData, 1, 1, "PFFMD");

namespace
{
// The creation argument is ignored: the holder starts empty and gets its content from the stream.
// The caller takes over the raw pointer.
UStreamBase* CreatePipeFrontFixedVectorData(const boost::any&)
{
    return new PipeFrontFixedVectorData;
}
UStreamBase* CreatePipeFrontFixedMatrixData(const boost::any&)
{
    return new PipeFrontFixedMatrixData;
}
// These namespace-scope objects register the creators as a side effect of their construction, so
// they matter although no code here refers to them again.
const FactoryRepository<UStreamBase*> gVectorDataRegistration(FactoryTypeName<PipeFrontFixedVectorData>(),
                                                              "PipeFrontFixedVectorData",
                                                              &CreatePipeFrontFixedVectorData);
const FactoryRepository<UStreamBase*> gMatrixDataRegistration(FactoryTypeName<PipeFrontFixedMatrixData>(),
                                                              "PipeFrontFixedMatrixData",
                                                              &CreatePipeFrontFixedMatrixData);
// The held values, taken only when the whole record reads.
template <class Values>
bool ReadHeldValues(Values& rTarget, std::istream& is)
{
    // Reading into a local keeps the target's earlier values when ReadFromStream fails.
    Values values;
    if (!ReadFromStream(values, is, false))
        return false;
    rTarget = values;
    return GenericStreamFuncs::StreamGood(is);
}
} // namespace

float PipeFrontFixedVectorData::Get(int, int iColumn) const
{
    // Only the column is checked; the row is ignored, so any row number gives the same value.
    DV_PRECONDITION(iColumn > 0 && iColumn <= mValues.Size());
    return mValues[iColumn];
}

std::unique_ptr<PipeFrontFixedData> PipeFrontFixedVectorData::Clone() const
{
    // The vector's copy constructor shares the values under the vector's lock.
    return std::make_unique<PipeFrontFixedVectorData>(mValues);
}

bool PipeFrontFixedVectorData::UStreamableWrite(std::ostream& os)
{
    return WriteToStream(mValues, os);
}

bool PipeFrontFixedVectorData::UStreamableRead(std::istream& is)
{
    // The base part comes first in the stream; if it fails, the && leaves the held values unread
    // and unchanged.
    return UStreamableReadBases(is) && ReadHeldValues(mValues, is);
}

float PipeFrontFixedMatrixData::Get(int iRow, int iColumn) const
{
    // Unlike in the vector holder, the row selects the value here, so it is checked as well.
    DV_PRECONDITION(iRow > 0 && iRow <= mValues.SizeRows());
    DV_PRECONDITION(iColumn > 0 && iColumn <= mValues.SizeColumns());
    return mValues[iRow][iColumn];
}

std::unique_ptr<PipeFrontFixedData> PipeFrontFixedMatrixData::Clone() const
{
    return std::make_unique<PipeFrontFixedMatrixData>(mValues);
}

bool PipeFrontFixedMatrixData::UStreamableWrite(std::ostream& os)
{
    return WriteToStream(mValues, os);
}

bool PipeFrontFixedMatrixData::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadHeldValues(mValues, is);
}
