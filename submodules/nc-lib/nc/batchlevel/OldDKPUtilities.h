// Recipe records of project files of version 8 or lower: shorthand records
// (scores of all components, all variables, all extra variables, summaries
// of all default variables) are replaced by one record per component or
// variable when the project lists its models. Nothing is written.
#pragma once

#include <vector>

#include "nc/dataset/CreateBatchLevelInfo.h"

class ModelInfo;
class NCProject;

class OldDKPUtilities
{
public:
    OldDKPUtilities() = delete;
    // Replaces the shorthand records of one recipe record's list in place.
    static void UpdateBatchLevelComponents(std::vector<BatchLevelComponent>& rComponents, const ModelInfo& rInfo,
                                           const NCProject& rProject);
};
