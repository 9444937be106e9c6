/* Project-level modelling settings: the project options with which new
 * worksets are made and models fitted, and the deletion of models. */
#ifndef KALTRA_R_KRMPROJECT_H
#define KALTRA_R_KRMPROJECT_H

#include "KREnums.h"
#include "KRErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nine 4-byte fields (36 bytes). */
typedef struct KR_ProjectOptions
{
    int iNumCVGroups;                 /* cross-validation groups of a model without its own (7) */
    int iMaxIterations;               /* iteration limit of the projection methods (200) */
    float fMissingValueToleranceObs;  /* (0.5) */
    float fMissingValueToleranceVar;  /* (0.5) */
    float fConfidenceLevel;           /* of the model's parameters (0.95) */
    float fSignificanceLevel;         /* kept as the limit confidence 1 - level (0.05) */
    int iLowVariationCount;           /* values different from the median a term needs (3) */
    KR_POScaleTypes eDefaultXScaling; /* of new X terms (UV) */
    KR_POScaleTypes eDefaultYScaling; /* of new Y terms (UV) */
} KR_ProjectOptions;

/* Code 2 for a bad project handle, 8 for a null struct. */
KR_API KR_ErrorCode KR_GetProjectOptions(KR_Project hProject, KR_ProjectOptions* pOptions);
/* Replaces the nine values (unfitted models take the new model options);
 * values equal to the current ones change nothing. A default scaling type
 * outside 0 to 5 gives code 8 before anything changes. */
KR_API KR_ErrorCode KR_SetProjectOptions(KR_Project hProject, const KR_ProjectOptions* pOptions);
/* Deletes the model and the models built on its results (the message sink
 * is asked about those) and closes the handles of every deleted model.
 * When nothing is deleted the handle stays valid: code 14 for a model the
 * project no longer has, 1 when the deletion was declined or refused. */
KR_API KR_ErrorCode KR_DeleteModel(KR_Model hModel);

#ifdef __cplusplus
}
#endif

#endif
