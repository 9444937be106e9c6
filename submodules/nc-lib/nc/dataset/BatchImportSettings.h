// How the batch structure of a project's data was found: the identifier
// series of batches, phases, units and phase iterations (1-based; below 1
// when absent), the kind of batch project, the default phases that new batch
// datasets start from and the source variable of each generated variable.
// The project stores the settings as "WSINFO" (BatchSettingsRecord).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "nc/dataset/BatchInfo.h"

class NCVariables;

class BatchImportSettings
{
public:
    enum EProjectType : std::int32_t
    {
        eRegularProject = 0,
        eBatchProject = 1,
        eBatchConditionProject = 2,
        eBatchLevelProject = 3
    };

    BatchImportSettings() = default;
    BatchImportSettings(const BatchImportSettings& other);
    BatchImportSettings& operator=(const BatchImportSettings& other);
    ~BatchImportSettings();

    // Project type 0, every series -1, no default phases, no source variables.
    void Reset();

    // The default phases, only while the phase series is above 0; else null.
    const ClassInfoVector* GetDefaultClassInfoVector() const;
    ClassInfoVector* GetDefaultClassInfoVector();
    // Holds a copy of the list (phases cloned), or none for null.
    void SetDefaultClassInfoVector(const ClassInfoVector* pPhases);
    // The source variable of a generated variable when the map has one that
    // the container still holds; else UNIQUEID_UNKNOWN.
    unsigned int GetSourceVar(unsigned int uVarID, const NCVariables& variables) const;
    // Places a newly generated variable: maturity variable of the default
    // phases that have none, excluded from the others; Y block (3 when
    // another included Y variable exists, else 1).
    void IncludeNewVar(unsigned int uVarID, NCVariables& variables);

    EProjectType meProjectType = eRegularProject;
    int miBatchSeries = -1;
    int miPhaseSeries = -1;
    int miUnitSeries = -1;
    int miPhaseIterationSeries = -1;
    std::map<std::uint32_t, std::uint32_t> mSourceVariables;
    // Null when the project has no default phase list.
    std::unique_ptr<ClassInfoVector> mpDefaultPhases;
};
