// The identifier-series numbers of a batch import that the dataset core reads
// (series numbers are 1-based; below 1 when the series is absent).
#pragma once

#include <cstdint>

class BatchImportSettings
{
public:
    enum EProjectType : std::int32_t
    {
        eRegularProject = 0,
        eBatchProject = 1,
        eBatchConditionProject = 2
    };

    EProjectType meProjectType = eRegularProject;
    int miBatchSeries = -1;
    int miPhaseSeries = -1;
    int miUnitSeries = -1;
    int miPhaseIterationSeries = -1;
};
