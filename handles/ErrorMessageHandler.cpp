/*
 * Turns a numeric error code into its text through a map filled once from a constant table. The
 * first call of Instance runs the constructor, which copies the table's rows into the map and then
 * checks that each code below KR_E_ERROR_LAST has a row or is listed in IsReserved. From then on
 * GetText just looks codes up, and a code without a row gets a fixed fallback text. A new code
 * therefore needs a row in the table, or a place in IsReserved, before the first lookup can
 * succeed.
 */
#include "handles/ErrorMessageHandler.h"

#include <cstring>
#include <stdexcept>

#include "CInterface/KRErrorCodes.h"

namespace
{
// One row of the table. The text points at a string literal, and the constructor copies it into a
// std::string of the map.
struct CodeText
{
    int miCode;
    const char* mszText;
};

// Reserved codes (30, 31, 32, 35, 60, 75) have no entry.
constexpr CodeText kCodes[] = {
    {0, "Success"},
    {1, "An unknown exception occurred. Look in the log file for more information."},
    {2, "The project handle supplied is invalid."},
    {3, "Could not open the project."},
    {4, "Could not close the project."},
    {5, "The given file does not exist on disk."},
    {6, "The password for the encrypted project is invalid."},
    {7, "Invalid project version."},
    {8, "A parameter passed to the function is not valid."},
    {9, "The model handle supplied is invalid."},
    {10, "The dataset handle supplied is invalid."},
    {11, "The control chart handle supplied is invalid."},
    {12, "The ID index supplied is invalid."},
    {13, "RDKP files are not supported."},
    {14, "The model was not found, probably incorrect model number."},
    {15, "The handle supplied is invalid."},
    {16, "Could not allocated any more memory."},
    {17, "The model is not fitted and can not be used as an argument"},
    {18, "The model must be a predictive model, like PLS, OPLS etc."},
    {19, "The model must be a PCA model."},
    {20, "The model must be a class or DA model."},
    {21, "The model must be any OPLS model (OPLS, O2PLS, OPLS-Class etc.)"},
    {22, "The dataset was not found, probably incorrect dataset number."},
    {23, "The variable is not a qualitative variable."},
    {24, "The dataset is not a spectra dataset."},
    {25, "Component 0 is not valid for this vector."},
    {26, "Invalid component number."},
    {27, "This vector is only available for component 0 and the last component for O2PLS models."},
    {28, "This vector is only available for the last component for OPLS/O2PLS models."},
    {29, "The given index in invalid."},
    {33, "The model must have X side components."},
    {34, "The model must have Y side components."},
    {36, "The batch project handle is invalid."},
    {37, "The batch model handle is invalid."},
    {38, "The batch evolution model handle is invalid."},
    {39, "The batch level model handle is invalid."},
    {40, "The batch index is invalid."},
    {41, "The phase index is invalid."},
    {42, "The function is only available for a Batch Evolution Model."},
    {43, "The model doesn't have any valid components."},
    {44, "The dataset or predictionset is empty."},
    {45, "Invalid number of dimensions in the array/matrix."},
    {46, "The array size is not valid."},
    {47, "The array is of invalid type."},
    {48, "Invalid array index."},
    {49, "The filereader handle supplied is invalid."},
    {50, "Could not obtain the address of exported functions in the DvFileReader.dll."},
    {51, "Could not load file."},
    {52, "The project file is not encrypted."},
    {53, "The project has already been encrypted."},
    {54, "Could not encrypt the project file."},
    {55, "The dataset number is not valid"},
    {56, "Variable names are not unique."},
    {57, "The import handle supplied is invalid."},
    {58, "Could not save the project."},
    {59, "Could not create the dataset."},
    {61, "The function requires that the model is a class model."},
    {62, "No classes has been defined."},
    {63, "Could not calculate any more components."},
    {64, "The function is not valid for OPLS models."},
    {65, "The function is only valid for OPLS models."},
    {66, "There are no components."},
    {67, "Trying to use a function on a fitted model that requires an unfitted model."},
    {68, "The model type can not be set for this model."},
    {69, "A filter with of the given type can not be created."},
    {70, "The filter does not have enough X variables to perform the filtering."},
    {71, "The filter does not have enough Y variables to perform the filtering."},
    {72, "The filter does not have enough observations to perform the filtering."},
    {73, "Spectral projects created in previous versions of KALTRA are not supported for prediction."},
    {74, "The function is only available for a Batch Level Model."},
};

// Tells the constructor's check which gaps in the table are intended. The list has to agree with
// the gaps in kCodes: a code that has no row and is not named here makes construction throw once
// it lies below KR_E_ERROR_LAST. GetText does not ask this function; 31, for example, gets the
// fallback text because the map has no entry for it.
bool IsReserved(int iCode)
{
    return iCode == 30 || iCode == 31 || iCode == 32 || iCode == 35 || iCode == 60 || iCode == 75;
}
} // namespace

// The language runs the initialisation of a local static once, and threads that arrive meanwhile
// wait for it. If the constructor throws, the static stays uninitialised, the exception reaches
// the caller and the next call tries again.
ErrorMessageHandler& ErrorMessageHandler::Instance()
{
    // Never destroyed: a failure at exit takes its code's text from it.
    static ErrorMessageHandler& sInstance = *new ErrorMessageHandler();
    return sInstance;
}

ErrorMessageHandler::ErrorMessageHandler()
{
    // emplace keeps the entry that is already there, so if two rows had the same code, the earlier
    // text would win and the check below would not notice.
    for (const CodeText& c : kCodes)
        mErrorMap.emplace(c.miCode, c.mszText);
    // Compares the table with the interface's range of codes. If the row for 33 were removed, i =
    // 33 would be neither reserved nor in the map, and the constructor would throw; i = 35 passes
    // because it is reserved. Rows at or above KR_E_ERROR_LAST are not checked, yet GetText would
    // still find them.
    for (int i = 0; i < KR_E_ERROR_LAST; ++i)
        if (!IsReserved(i) && mErrorMap.count(i) != 1)
            throw std::logic_error("ErrorMessageHandler: no text for an error code");
}

std::string ErrorMessageHandler::GetText(int iCode) const
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // find leaves the map unchanged for an unknown code, where operator[] would insert an empty
    // text and could not be used in a const method.
    const auto it = mErrorMap.find(iCode);
    return it == mErrorMap.end() ? std::string("Unknown error code.") : it->second;
}
