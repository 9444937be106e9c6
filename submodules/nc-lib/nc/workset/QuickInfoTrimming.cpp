#include "nc/util/NotSupportedYet.h"
#include "nc/workset/PSPipe.h"

void ApplyQuickInfoTrimming(const VariableExcludeStructVecMap*, ColumnTerms*, const NCIntVector*, BlockData&,
                            const PredictionData*, const NCIntVector&, const ObservationInfoVector&,
                            const NCObservations&)
{
    ThrowNotSupportedYet("Applying exclusion rules while loading");
}

bool WritePipeExclusions(const VariableExcludeStructVecMap&, std::ostream&)
{
    ThrowNotSupportedYet("Storing exclusion rules with a pipe");
}

PSPipe::ExclusionsPtr ReadPipeExclusions(std::istream&)
{
    ThrowNotSupportedYet("Reading exclusion rules of a pipe");
}

PSPipe::ExclusionsPtr ReadOlderPipeLimits(std::istream&)
{
    ThrowNotSupportedYet("Reading exclusion rules of a pipe");
}
