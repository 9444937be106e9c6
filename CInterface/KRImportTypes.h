/* Types of the import (KRMImport.h) and of the file reader (KRFileReader.h):
 * declarations only, so that the handles behind them need no header of
 * functions. */
#ifndef KALTRA_R_KRIMPORTTYPES_H
#define KALTRA_R_KRIMPORTTYPES_H

#include <stdint.h>

#include "KRTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagKR_ImportHandle* KR_Import;

/* How the reader library reads the files. The integer-vector fields point
 * to the caller's variable holding a live integer vector, or are null (or
 * hold null) to leave the setting out. Flags are 1 for yes, any other value
 * no. */
typedef struct KR_FileReader_Settings
{
    KR_IntVector* pSheets;
    int bVertical;
    const char* szDelimiter;
    int bIgnoreConsecutiveDelimiters;
    KR_IntVector* pDataBlocks;
    int bIncludeXAsAnObservation;
    int bIncludeAllObservations;
    int iNumberOfIncludedIntervals;
    KR_IntVector* pIncludeXStartPt;
    KR_IntVector* pIncludeXEndPt;
    int iUseAverage;
    const char* szUserDefinedOptions;
    const char* szEncoding;
} KR_FileReader_Settings;

/* Where the names and the observations lie in the loaded grid (1-based
 * rows). Null: names in row 1, observations from row 2, no row left out. */
typedef struct tagKR_FileReader_Specification
{
    int iVariableNameRow;
    int iFirstObservationRow;
    int64_t iReserved;           /* not read */
    KR_IntVector* pExcludedRows; /* rows to leave out, or null */
} KR_FileReader_Specification;

#ifdef __cplusplus
}
#endif

#endif
