/* The plain-C interface a compiled filter plug-in exports.
 *
 * A plug-in is a shared library (".so") in the plug-in folder the host set.
 * It must export DvFilterTransform; every other entry point is optional.
 *  1. DvMatrix holds values column by column: data[c][r] is row r, column c,
 *     both from 0; missing values are the missing value handed over (-99).
 *  2. Each side frees only what it made: the library frees its input record,
 *     the plug-in (through DvFilterDealloc) the records it returned.
 *  3. Texts the plug-in returns stay the plug-in's; the library copies them
 *     at once and never frees them. A null text reads as empty.
 *  4. DvFilterTransform returns null on failure; DvFilterGetLastError then
 *     tells why. It must neither keep nor free its input.
 * This header includes nothing, so plug-ins build against it alone. */
#ifndef KR_DV_FILTER_PLUGIN_H
#define KR_DV_FILTER_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DvMatrix
{
    int nRows;
    int nCols;
    float** data;
} DvMatrix;

typedef DvMatrix* (*DvFilterTransformFn)(DvMatrix* pInput, const char* szSettings, float fMissing);
typedef const char* (*DvFilterGetLastErrorFn)(void);
typedef void (*DvFilterDeallocFn)(DvMatrix* pMatrix);
typedef const char* (*DvGetFilterSettingsFn)(void);
typedef const char* (*DvGetFilterObjectNameFn)(int iIndex);
typedef const char* (*DvGetFilterSummaryFn)(const char* szSettings);
typedef const char* (*DvGetFilterXAMLFn)(void);
typedef const char* (*DvGetFilterNameFn)(void);
typedef const char* (*DvGetFilterPreFixFn)(void);
typedef int (*DvGetFilterCategoryFn)(void);

#ifdef __cplusplus
}
#endif

#endif
