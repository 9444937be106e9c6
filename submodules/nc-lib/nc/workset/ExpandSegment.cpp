/*
 * Terms are gathered up front with AppendTerm or restored by the stream read, and Forward then
 * turns each into a column at the right end of a block's matrix. Forward finds the factor columns
 * through the block's own term list and appends each built term to that list, so a later term can
 * use it as a factor. It leaves the segment's own list unchanged, so the same segment can be run
 * on block after block.
 */
#include "nc/workset/ExpandSegment.h"

#include <istream>
#include <ostream>

#include <boost/any.hpp>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/workset/BlockData.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(ExpandSegment, 2, 2, "ExpandSegment");

namespace
{
UStreamBase* CreateExpandSegment(const boost::any&)
{
    return new ExpandSegment;
}
const FactoryRepository<UStreamBase*> gExpandSegmentRegistration(FactoryTypeName<ExpandSegment>(), "ExpandSegment",
                                                                 &CreateExpandSegment);
} // namespace

ExpandSegment::ExpandSegment() : mpExpandedTerms(std::make_unique<ColumnTerms>()) {}

ExpandSegment::ExpandSegment(const std::shared_ptr<const DatasetProjectServices>& pProject)
    : PipeSegment(pProject), mpExpandedTerms(std::make_unique<ColumnTerms>())
{}

ExpandSegment::~ExpandSegment() = default;

bool ExpandSegment::AppendTerm(const ColumnTerm& term)
{
    return mpExpandedTerms->AppendTerm(term);
}

bool ExpandSegment::Forward(NCPipeSegmentMessageList&, BlockData& rData, const ObservationInfoVector*,
                            const PredictionData*, int) const
{
    const int m = mpExpandedTerms->Size();
    if (m == 0)
        return true;
    NCDataMatrix<float>& rMatrix = rData.mMatrix;
    const int n = rMatrix.SizeColumns();
    // All new columns go in at once behind the existing n, so the column numbers of the loaded
    // factors do not shift. With n = 3 and two terms, the terms are built in columns 4 and 5.
    rMatrix.InsertColumns(n + 1, m);
    for (int j = 1; j <= m; ++j) {
        const ColumnTerm& term = (*mpExpandedTerms)[j];
        const int t = n + j;
        for (int k = 1; k <= term.GetTermOrder(); ++k) {
            // The factor is found by term order: a lagged or qualitative
            // factor finds only the column of exactly that term, which may be
            // one this segment built for an earlier term.
            const int c = rData.mColumnTerms.Find(term.GetSubTerm(k));
            // The position found in the term list is used directly as a matrix column number, so
            // the list and the matrix columns must stand in the same order.
            if (c < 1)
                continue;
            // The first factor is copied to start the product and later ones are multiplied into
            // it. For the square of column 2 with t = 4, column 2 is copied to column 4, which is
            // then multiplied by column 2.
            if (k == 1) {
                for (int r = 1; r <= rMatrix.SizeRows(); ++r)
                    rMatrix(r, t, rMatrix[r][c]);
            } else {
                rMatrix.MultiplyColumns(t, c, t);
            }
        }
        // An equal term already in the list is refused; block pipe building
        // decides which terms the front loads and which are built here.
        rData.mColumnTerms.AppendTerm(term);
    }
    return true;
}

bool ExpandSegment::Back(NCPipeSegmentMessageList&, NCDataMatrix<float>*, const ColumnTerms*, NCProgress*) const
{
    return true;
}

void ExpandSegment::RemoveColumnTerms(const ColumnTermList& terms)
{
    mpExpandedTerms->RemoveColumnTerms(terms);
}

bool ExpandSegment::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 1);
    WriteToStreamDir(*mpExpandedTerms, dir, 0);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool ExpandSegment::UStreamableRead(std::istream& is)
{
    if (!UStreamableReadBases(is))
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    // The old terms are dropped before anything is read, so a failed read does not bring them
    // back.
    mpExpandedTerms->Clear();
    try {
        ReadFromStreamDir(*mpExpandedTerms, dir, 0, true);
    } catch (const DvStreamError&) {
        return false;
    }
    // Closing before the stream test lets the result cover the closing as well; the guard above
    // serves the early return and exceptions.
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
