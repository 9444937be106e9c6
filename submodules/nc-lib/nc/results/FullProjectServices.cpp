/*
 * Gathers the three services of a project by asking one factory for each slot of the set, which
 * then goes back to the caller by value.
 */
#include "nc/results/FullProjectServices.h"

#include "nc/batchlevel/OldDKPUtilities.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/predict/ProjectPredictionEngine.h"
#include "nc/results/FormulaModelVectors.h"

NCProjectServices FullProjectServices()
{
    NCProjectServices services;
    services.mpPredictionEngine = ProjectPredictionEngine::Make();
    services.mpFormulaModelReader = FormulaModelVectors::MakeReader();
    services.mpOldRecipeUpgrade = OldDKPUtilities::MakeOldRecipeUpgrade();
    return services;
}
