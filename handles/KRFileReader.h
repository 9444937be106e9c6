// The object behind a file-reader handle (KR_FileReader): data files loaded
// through the data-file reader library, read back cell by cell.
//
// 1. The reader library "libfilereader.so" is looked up in the parent of the
//    folder that holds the running program's executable (/opt/host/bin/app
//    loads /opt/host/libfilereader.so), never in the working directory; a
//    file that others may write to is refused, and every library loaded is
//    logged. It is loaded once and never unloaded.
// 2. The loaded matrix belongs to the library and is released through it
//    when the reader dies; a failed load leaves the reader as it was.
// 3. Cells reach the caller as text without loss: numbers in a round-trip
//    form, -99 as the empty text.
// 4. Not guarded: one reader is used by one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"

struct tagKR_FileReader_Specification;

class KRModel;
class KRPrediction;

class KRFileReader : public KRHandleBase
{
public:
    KRFileReader();
    ~KRFileReader() override;

    // Deletes a valid handle in the slot (not the reader itself); returns the
    // reader, which the caller stores.
    static KR_FileReader ToHandle(KRFileReader* pReader, KR_FileReader* pSlot);

    // 0 when the library and its ten functions are there; 50 for a missing
    // function; KRErrorException 50 "The file can not be found ({1})." when
    // the library cannot be loaded or is refused.
    int Init();
    // Loads the files (all of one folder: else code 8) with the settings
    // document and the pass-through text, each handed over whole. 0, Init's
    // code, or KRErrorException 51 with the library's reason.
    int LoadFile(const std::vector<std::string>& files, const std::string& strText, const std::string& strSettings);

    int GetNumRows();
    // The text of every cell of the row, in column order.
    std::vector<std::string> GetPrimaryVariableNames(int iRow);
    // The text of one cell, whole: a number in its shortest round-trip
    // form, -99 as the empty text.
    std::string GetCellText(int iRow, int iColumn);

    // For each name (k = 1..n) the first column whose name-row cell equals it
    // exactly, and for each observation row of the specification (defaults:
    // names in row 1, observations from row 2, no row left out), in order,
    // set(observation, k, text of the cell), the empty text without a
    // column; row by row, the names in order within a row. Left-out rows
    // must name live integer vectors (else code 8).
    // KRErrorException 44 when no observation row is left, 8 when no column
    // carries any of the names (both before anything is set).
    // When setNumber is given, a numeric cell goes to it as the number read
    // from the file, without a text; a variable whose cells must be texts
    // returns false there, and then has set called with the cell's text.
    using SetCell = std::function<void(int iObservation, int iVariable, const std::string& strText)>;
    using SetNumber = std::function<bool(int iObservation, int iVariable, float fValue)>;
    void ConvertFileData(const tagKR_FileReader_Specification* pSpecification, const std::vector<std::string>& names,
                         const SetCell& set, const SetNumber& setNumber = nullptr);
    // The same rows as a table of numbers, row by row (rows x names.size(),
    // returned: the row count): the numeric cells of the variables where
    // numeric[k] is nonzero as read; every other cell -99 in the table and
    // handed to set with its text (the empty text without a column), in
    // order. The same checks and codes as ConvertFileData.
    int ConvertFileNumbers(const tagKR_FileReader_Specification* pSpecification, const std::vector<std::string>& names,
                           const std::vector<char>& numeric, std::vector<float>& rTable, const SetCell& set);

    // A prediction of the model from the file's data: the file's columns are
    // matched to the variables the model's prediction asks for (quantitative
    // variables take the numbers as read, the cells of any other are encoded
    // from their texts). KRErrorException with the code of a failed step;
    // nothing is left behind on failure.
    KRPrediction* PredictFor(KRModel& model, const tagKR_FileReader_Specification* pSpecification);

    // The folder the library is looked up in: the parent of the folder of
    // the running program's executable ("" when that cannot be read).
    static std::string GetLibraryFolder();
    // Tests only: a folder that replaces the one above while not empty.
    static std::string& LibraryFolderOverride();

private:
    struct Functions;
    void* Cell(int iRow, int iColumn);
    // Whether the cell is numeric, with its number in rfValue.
    bool CellNumber(void* pCell, float& rfValue);
    // The text of a cell (a numeric one: its number written shortest).
    std::string CellText(void* pCell);
    // The observation rows and the column of each name (0: none) of a
    // conversion; false for no names. KRErrorException as ConvertFileData.
    bool LayoutFor(const tagKR_FileReader_Specification* pSpecification, const std::vector<std::string>& names,
                   std::vector<int>& rRows, std::vector<int>& rColumns);
    // For each listed column (0: none) of row iRow whether its cell is
    // numeric, and then its number (pNumbers untouched elsewhere): a row at a
    // time where the library can, else cell by cell.
    void RowNumbers(int iRow, const std::vector<int>& columns, float* pNumbers, int* pIsNumber);

    bool mbInitialized = false;
    void* mpMatrix = nullptr;
    void* mpLibrary = nullptr;
    Functions* mpFunctions;
};
