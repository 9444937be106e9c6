// Recipe records of project files of version 8 or lower: shorthand records
// (scores of all components, all variables, all extra variables, summaries
// of all default variables) are replaced by one record per component or
// variable when the project lists its models (through the upgrade service it
// was handed, MakeOldRecipeUpgrade). Nothing is written.
#pragma once

#include <memory>
#include <vector>

#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/project/NCProjectServices.h"

class ModelInfo;
class NCProject;

class OldDKPUtilities
{
public:
    OldDKPUtilities() = delete;
    // Replaces the shorthand records of one recipe record's list in place.
    static void UpdateBatchLevelComponents(std::vector<BatchLevelComponent>& rComponents, const ModelInfo& rInfo,
                                           const NCProject& rProject);
    // The project's service that does so.
    static std::shared_ptr<const OldRecipeUpgrade> MakeOldRecipeUpgrade();
};
