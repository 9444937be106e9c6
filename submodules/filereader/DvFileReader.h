/* The data-file reader library (libfilereader.so) as the C interface loads
 * it: delimited UTF-8 text files read into a grid of numeric and text cells.
 *
 * Contract of every function: 1 on success, 0 on failure (then
 * DVFR_GetLatestError tells why, on the calling thread). Rows and columns
 * are 1-based. A matrix is reached through the address of the caller's
 * matrix slot; a cell through the address of a pointer-sized cell slot that
 * DVFR_GetDataFromMatrix fills and that stays valid until the matrix is
 * deleted. */
#ifndef KALTRA_R_DVFILEREADER_H
#define KALTRA_R_DVFILEREADER_H

#ifdef __cplusplus
extern "C" {
#endif

/* szFiles: one path, or "folder;name1;name2..." for several files of one
 * folder, read one after the other into one grid. szSettings: null, or the
 * XML document <Settings .../>; "Delimiter" (default ",") and
 * "IgnoreConsecutiveDelimiters" ("1" merges runs of delimiters) are read,
 * other attributes are ignored. szText is not used. Fields are read as CSV
 * readers do (RFC 4180): a field in double quotes may hold delimiters, line
 * ends and doubled quotes (each one quote), and its cell is the text between
 * the quotes. Numbers are read in the classic locale (a point as decimal
 * separator, no grouping); a cell that is a whole finite number is numeric,
 * any other cell (also an empty one) is text. Fails for a file that cannot
 * be read, holds a zero byte (no text), has no cell with text, or ends
 * inside a quoted field. A matrix already in the slot is released first. */
int DVFR_LoadFile(const char* szFiles, const char* szSettings, const char* szText, void** ppMatrix);
/* The reason of the calling thread's last failure, cut to *piSize - 1 bytes
 * and terminated. */
int DVFR_GetLatestError(char* szBuffer, int* piSize);
int DVFR_GetNumRowsInMatrix(void** ppMatrix, int* piRows);
/* The length of the longest row. */
int DVFR_GetNumColumnsInMatrix(void** ppMatrix, int* piColumns);
/* A cell beyond the end of a shorter row is an empty text cell. */
int DVFR_GetDataFromMatrix(void** ppMatrix, int iRow, int iColumn, void** ppCell);
/* The numbers of nColumns cells of row iRow at once: for i < nColumns, the
 * cell of column piColumns[i] (0 names no cell); piIsFloat[i] is 1 and
 * pfValues[i] its number where that cell is numeric, else piIsFloat[i] is 0
 * and pfValues[i] is left as it was. Fails, writing nothing, for a row or a
 * column outside the matrix. */
int DVFR_GetFloatsOfRow(void** ppMatrix, int iRow, const int* piColumns, int nColumns, float* pfValues, int* piIsFloat);
int DVFR_IsFloat(void** ppCell, int* piIsFloat);
int DVFR_IsString(void** ppCell, int* piIsString);
/* Fails for a text cell. */
int DVFR_GetFloat(void** ppCell, float* pfValue);
/* The cell's text (a numeric cell: as it stood in the file). Fails, writing
 * the needed size (text bytes + 1) to *piSize, when the buffer is shorter. */
int DVFR_GetString(void** ppCell, char* szBuffer, int* piSize);
/* Releases the matrix and nulls the slot; a null slot content is fine. */
int DVFR_DeleteMatrix(void** ppMatrix);

#ifdef __cplusplus
}
#endif

#endif
