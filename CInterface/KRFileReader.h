/* Predicting the rows of data files: the files are loaded through the
 * data-file reader library into a file reader, whose rows a fitted model
 * then predicts, its variables matched by name to the cells of a names row.
 * The library, libfilereader.so, is loaded from the parent of the folder
 * that holds the host's executable: /opt/host/bin/app loads
 * /opt/host/libfilereader.so.
 *
 * The reader is the caller's: KR_CloseFileReader deletes it, and so does a
 * later successful KR_OpenFileReader into the same slot. A failed call
 * leaves the slot and the reader in it as they were, except for a library
 * that lacks a function (50 without a message): the slot is then set to
 * null and a reader it held is not deleted (close it through another copy
 * of its handle). */
#ifndef KALTRA_R_KRFILEREADER_H
#define KALTRA_R_KRFILEREADER_H

#include "KRErrorCodes.h"
#include "KRImportTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the files (paths in UTF-8, all of one folder: else 8) with the
 * settings (may be null) and a text handed to the reader library unchanged
 * (may be null; the settings document and the text are handed over whole,
 * however long). 50: the library cannot be loaded or lacks a function; 51:
 * it cannot load the files (the last error text says why). */
KR_API KR_ErrorCode KR_OpenFileReader(KR_StringVector hFiles, const char* szText,
                                      const KR_FileReader_Settings* pSettings, KR_FileReader* pReader);
/* Predicts the file's observation rows with a fitted model: each variable
 * the model needs takes the cells of the first column whose names-row cell
 * equals its name (case-sensitive); a variable without a column is missing
 * in every row. A cell of a quantitative variable that holds no number (a
 * text that does not read as one, an empty cell) and the cells missing
 * from a row shorter than the names row are missing values (-99), as is
 * a cell that holds -99; a qualitative variable's cell is read by its
 * text. A new prediction is stored in the slot (a prediction of the
 * caller's already there is deleted). 9 invalid model or a batch model, 17
 * model not fitted, 49 invalid reader, 8 a null slot. */
KR_API KR_ErrorCode KR_FileReader_PredictFromFile(KR_Model hModel, KR_FileReader hReader,
                                                  const KR_FileReader_Specification* pSpecification,
                                                  KR_Prediction* pPrediction);
/* Deletes the reader and nulls the slot; 49 for a null slot or an invalid
 * reader. */
KR_API KR_ErrorCode KR_CloseFileReader(KR_FileReader* pReader);

#ifdef __cplusplus
}
#endif

#endif
