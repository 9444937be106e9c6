/*
 * Joins blocks column by column and streams a block as matrix, column terms and centred flag. Both
 * the joining and the reading treat matrix and terms as a pair, since a term describes the column
 * at the same position.
 */
#include "nc/workset/BlockData.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/NCError.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(BlockData, 2, 2, "BlockData");

BlockData::~BlockData() = default;

bool BlockData::Concat(const BlockData& other)
{
    // One uncentred part makes the whole uncentred. A default block starts as false, so appending
    // to it never yields true unless the flag is set first.
    mbCentered = mbCentered && other.mbCentered;
    mMatrix.ConcatColumns(other.mMatrix);
    return mColumnTerms.Concat(other.mColumnTerms);
}

bool BlockData::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 3);
    WriteToStreamDir(mMatrix, dir, 0);
    WriteToStreamDir(mColumnTerms, dir, 1);
    WriteToStreamDir(static_cast<std::uint8_t>(mbCentered ? 1 : 0), dir, 2);
    dir.Close();
    return os.good();
}

bool BlockData::UStreamableRead(std::istream& is, unsigned short)
{
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        std::uint8_t nCentered = 0;
        ReadFromStreamDir(mMatrix, dir, 0, true);
        ReadFromStreamDir(mColumnTerms, dir, 1, true);
        ReadFromStreamDir(nCentered, dir, 2, true);
        mbCentered = nCentered != 0;
        // Checked only after both parts are read. Three columns with two terms throw, whereas a
        // stream error returns false; the directory is closed either way.
        if (mColumnTerms.Size() != mMatrix.SizeColumns())
            throw NCError(ExceptionMessage("A stored block has {1} column terms for {2} columns.") %
                          mColumnTerms.Size() % mMatrix.SizeColumns());
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
