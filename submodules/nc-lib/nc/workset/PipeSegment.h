// One step of a block pipe. A block pipe holds a pipe front followed by an
// ordered list of segments: loading runs every segment's Forward in order over
// the block's data, back-transformation runs their Back in reverse order over
// result columns.
//
// Error convention of the segments: a segment never throws for bad values.
// A failure appends its reason to the errors of the message list and returns
// false; success with reservations appends warnings and returns true. The
// block pipe shows the messages to the user.
//
// Segments keep a weak reference to the project (empty for a segment made by
// the class-name registry; the block pipe that reads it sets it). Forward and
// Back are const and change only the data they are given.
#pragma once

#include <memory>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "utl/Exception.h"

class BlockData;
class ColumnTerm;
class ColumnTerms;
class DatasetProjectServices;
class NCProgress;
class PredictionData;
template <typename T>
class NCDataMatrix;

// Terms to forget, compared by value.
using ColumnTermList = std::vector<std::shared_ptr<const ColumnTerm>>;

// What a segment has to say: first the errors, then the warnings.
class NCPipeSegmentMessageList
{
public:
    std::vector<ExceptionMessage> mErrors;
    std::vector<ExceptionMessage> mWarnings;
};

class PipeSegment : public UStreamBase
{
public:
    PipeSegment() = default;
    explicit PipeSegment(const std::shared_ptr<const DatasetProjectServices>& pProject) : mpProject(pProject) {}
    ~PipeSegment() override = default;

    // Changes the block data in place; its matrix has one column per column
    // term of the block. The observation infos and the data source may be
    // absent. False on failure (the reason is in the errors).
    virtual bool Forward(NCPipeSegmentMessageList& rMessages, BlockData& rData, const ObservationInfoVector* pObsInfos,
                         const PredictionData* pPredData, int iModelNumber) const = 0;
    // Turns the columns of the matrix back in place; column j holds term j of
    // the given terms. False on failure or cancellation.
    virtual bool Back(NCPipeSegmentMessageList& rMessages, NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms,
                      NCProgress* pProgress) const = 0;
    // Forgets every listed term (compared by value) and what is kept for it.
    virtual void RemoveColumnTerms(const ColumnTermList& terms) = 0;

    std::shared_ptr<const DatasetProjectServices> GetProject() const { return mpProject.lock(); }
    void SetProject(const std::shared_ptr<const DatasetProjectServices>& pProject) { mpProject = pProject; }

protected:
    PipeSegment(const PipeSegment&) = default;
    PipeSegment& operator=(const PipeSegment&) = default;

private:
    std::weak_ptr<const DatasetProjectServices> mpProject;
};
