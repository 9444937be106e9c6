/* The observation-wise result functions of a model handle (KR_GetT,
 * KR_GetDModX, KR_GetYPred ...) are declared in KRModel.h with the other
 * functions of a model handle; this header includes it, so that hosts that
 * include it keep building. */
#ifndef KALTRA_R_KRMODELRESULTS_H
#define KALTRA_R_KRMODELRESULTS_H

#include "KRModel.h"

#endif
