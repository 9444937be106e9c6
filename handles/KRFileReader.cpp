#include "handles/KRFileReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRImportTypes.h"
#include "handles/KRErrorException.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRUtilities.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMis;

namespace
{
constexpr const char* kLibraryName = "libfilereader.so";
constexpr int kCellBuffer = 1024;
constexpr int kErrorBuffer = 100;

// The folder part of a path ("" for a bare name).
std::string FolderOf(const std::string& strPath)
{
    const std::size_t pos = strPath.find_last_of('/');
    return pos == std::string::npos ? std::string() : strPath.substr(0, pos);
}

std::string NameOf(const std::string& strPath)
{
    const std::size_t pos = strPath.find_last_of('/');
    return pos == std::string::npos ? strPath : strPath.substr(pos + 1);
}

// A library file may be loaded when it is a regular file that only its
// owner (this user or root) may write.
bool IsTrustedFile(const std::string& strPath)
{
    struct stat st;
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

[[noreturn]] void Refuse(const std::string& strPath)
{
    throw KRErrorException(KR_E_FILEREADER_FUNCTIONS, ExceptionMessage("The file can not be found ({1}).") % strPath);
}

// The list text of the library: one path as it is; several as the folder of
// the first followed by each name. Files of another folder are refused:
// the library would read a file of the first folder in their place.
std::string JoinFileNames(const std::vector<std::string>& files)
{
    if (files.empty())
        return std::string();
    if (files.size() == 1)
        return files.front();
    const std::string strFolder = FolderOf(files.front());
    std::string strList = strFolder;
    for (const std::string& strFile : files) {
        if (FolderOf(strFile) != strFolder)
            throw KRErrorException(KR_E_INVALID_PARAMETER, ExceptionMessage("All files must lie in one folder."));
        strList += ';';
        strList += NameOf(strFile);
    }
    return strList;
}

const char* OrNull(const std::string& str)
{
    return str.empty() ? nullptr : str.c_str();
}

// The shortest text that reads back as the same float.
std::string FloatText(float f)
{
    if (f == kMis)
        return std::string();
    char sz[32];
    const auto result = std::to_chars(sz, sz + sizeof sz, f);
    return std::string(sz, result.ptr);
}
} // namespace

struct KRFileReader::Functions
{
    using GetFloat = int (*)(void**, float*);
    using GetString = int (*)(void**, char*, int*);
    using CellFlag = int (*)(void**, int*);
    using DeleteMatrix = int (*)(void**);
    using GetData = int (*)(void**, int, int, void**);
    using Count = int (*)(void**, int*);
    using LoadFile = int (*)(const char*, const char*, const char*, void**);
    using LatestError = int (*)(char*, int*);
    using FloatsOfRow = int (*)(void**, int, const int*, int, float*, int*);

    GetFloat mGetFloat = nullptr;
    GetString mGetString = nullptr;
    CellFlag mIsFloat = nullptr;
    CellFlag mIsString = nullptr;
    DeleteMatrix mDeleteMatrix = nullptr;
    GetData mGetDataFromMatrix = nullptr;
    Count mGetNumColumns = nullptr;
    Count mGetNumRows = nullptr;
    LoadFile mLoadFile = nullptr;
    LatestError mGetLatestError = nullptr;
    // Not required: a library without it is read cell by cell.
    FloatsOfRow mGetFloatsOfRow = nullptr;
};

KRFileReader::KRFileReader() : mpFunctions(new Functions) {}

KRFileReader::~KRFileReader()
{
    if (mbInitialized && mpFunctions->mDeleteMatrix && mpMatrix)
        mpFunctions->mDeleteMatrix(&mpMatrix);
    delete mpFunctions;
}

KR_FileReader KRFileReader::ToHandle(KRFileReader* pReader, KR_FileReader* pSlot)
{
    if (!pSlot)
        return ToOpaque<KR_FileReader>(pReader);
    return KRSlot::Store(pReader, pSlot);
}

std::string& KRFileReader::LibraryFolderOverride()
{
    // Never destroyed: calls made while the process exits use it.
    static std::string& sFolder = *new std::string();
    return sFolder;
}

std::string KRFileReader::GetLibraryFolder()
{
    if (!LibraryFolderOverride().empty())
        return LibraryFolderOverride();
    // The parent of the folder that holds the running program.
    const std::string strProgramFolder = KRUtilities::GetDllPath();
    if (strProgramFolder.empty())
        return std::string();
    const std::string strParent = FolderOf(strProgramFolder);
    return strParent.empty() && strProgramFolder.front() == '/' ? std::string("/") : strParent;
}

int KRFileReader::Init()
{
    if (mbInitialized)
        return KR_OK;
    const std::string strFolder = GetLibraryFolder();
    const std::string strPath = KRUtilities::JoinPath(strFolder.empty() ? "." : strFolder, kLibraryName);
    if (!mpLibrary) {
        if (strFolder.empty() || !IsTrustedFile(strPath))
            Refuse(strPath);
        mpLibrary = ::dlopen(strPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!mpLibrary)
            Refuse(strPath);
        KRUtilities::LogInfo("Using the file reader library " + strPath + ".");
    }
    auto find = [&](auto& rFunction, const char* szName) {
        rFunction = reinterpret_cast<std::remove_reference_t<decltype(rFunction)>>(::dlsym(mpLibrary, szName));
        return rFunction != nullptr;
    };
    Functions& f = *mpFunctions;
    if (!find(f.mGetFloat, "DVFR_GetFloat") || !find(f.mGetString, "DVFR_GetString") ||
        !find(f.mIsFloat, "DVFR_IsFloat") || !find(f.mIsString, "DVFR_IsString") ||
        !find(f.mDeleteMatrix, "DVFR_DeleteMatrix") || !find(f.mGetDataFromMatrix, "DVFR_GetDataFromMatrix") ||
        !find(f.mGetNumColumns, "DVFR_GetNumColumnsInMatrix") || !find(f.mGetNumRows, "DVFR_GetNumRowsInMatrix") ||
        !find(f.mLoadFile, "DVFR_LoadFile") || !find(f.mGetLatestError, "DVFR_GetLatestError"))
        return KR_E_FILEREADER_FUNCTIONS;
    find(f.mGetFloatsOfRow, "DVFR_GetFloatsOfRow");
    mbInitialized = true;
    return KR_OK;
}

int KRFileReader::LoadFile(const std::vector<std::string>& files, const std::string& strText,
                           const std::string& strSettings)
{
    // The library comes first: without it nothing else is looked at.
    if (const int iCode = Init(); iCode != KR_OK)
        return iCode;
    const std::string strList = JoinFileNames(files);
    if (mpFunctions->mLoadFile(strList.c_str(), OrNull(strSettings), OrNull(strText), &mpMatrix) != 1) {
        char sz[kErrorBuffer] = {};
        int iSize = kErrorBuffer;
        mpFunctions->mGetLatestError(sz, &iSize);
        sz[kErrorBuffer - 1] = '\0';
        throw KRErrorException(KR_E_LOAD_FILE, ExceptionMessage("{1}") % std::string(sz));
    }
    return KR_OK;
}

// Of the library's answers only that of loading counts: the other calls are
// read for what they store, over the defaults set before each call (no
// rows, no columns, no cell, not a number, an empty text).
int KRFileReader::GetNumRows()
{
    if (!mbInitialized)
        return 0;
    int n = 0;
    mpFunctions->mGetNumRows(&mpMatrix, &n);
    return std::max(n, 0);
}

void* KRFileReader::Cell(int iRow, int iColumn)
{
    void* pCell = nullptr;
    mpFunctions->mGetDataFromMatrix(&mpMatrix, iRow, iColumn, &pCell);
    return pCell;
}

std::string KRFileReader::GetCellText(int iRow, int iColumn)
{
    return CellText(Cell(iRow, iColumn));
}

bool KRFileReader::CellNumber(void* pCell, float& rfValue)
{
    if (!pCell)
        return false;
    int iFloat = 0;
    mpFunctions->mIsFloat(&pCell, &iFloat);
    if (iFloat != 1)
        return false;
    rfValue = kMis;
    mpFunctions->mGetFloat(&pCell, &rfValue);
    return true;
}

std::string KRFileReader::CellText(void* pCell)
{
    if (!pCell)
        return std::string();
    if (float f = kMis; CellNumber(pCell, f))
        return FloatText(f);
    char sz[kCellBuffer];
    sz[0] = '\0';
    int iSize = kCellBuffer;
    mpFunctions->mGetString(&pCell, sz, &iSize);
    if (iSize <= kCellBuffer) {
        sz[kCellBuffer - 1] = '\0';
        return sz;
    }
    // A longer text: the library names the room it needs, and the text is
    // read again into that much (memory that cannot hold it fails the call).
    std::string strLonger;
    for (int iRoom = kCellBuffer; iSize > iRoom;) {
        iRoom = iSize;
        strLonger.assign(static_cast<std::size_t>(iRoom), '\0');
        mpFunctions->mGetString(&pCell, strLonger.data(), &iSize);
    }
    strLonger.back() = '\0';
    strLonger.resize(std::strlen(strLonger.c_str()));
    return strLonger;
}

std::vector<std::string> KRFileReader::GetPrimaryVariableNames(int iRow)
{
    if (!mbInitialized)
        return {};
    int nColumns = 0;
    mpFunctions->mGetNumColumns(&mpMatrix, &nColumns);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::max(nColumns, 0)));
    for (int c = 1; c <= nColumns; ++c)
        names.push_back(GetCellText(iRow, c));
    return names;
}

bool KRFileReader::LayoutFor(const tagKR_FileReader_Specification* pSpecification,
                             const std::vector<std::string>& names, std::vector<int>& rRows, std::vector<int>& rColumns)
{
    int iNamesRow = 1, iFirstRow = 2;
    std::vector<int> skipped;
    if (pSpecification) {
        iNamesRow = pSpecification->iVariableNameRow;
        iFirstRow = pSpecification->iFirstObservationRow;
        if (pSpecification->pExcludedRows && *pSpecification->pExcludedRows) {
            const KRIntVector* pRows = KRHandleBase::Find<KRIntVector>(*pSpecification->pExcludedRows);
            if (!pRows)
                throw KRErrorException(KR_E_INVALID_PARAMETER);
            skipped = pRows->mValues;
            std::sort(skipped.begin(), skipped.end());
        }
    }
    if (names.empty())
        return false;
    const int nRows = GetNumRows();
    rRows.clear();
    for (int r = std::max(iFirstRow, 1); r <= nRows; ++r)
        if (!std::binary_search(skipped.begin(), skipped.end(), r))
            rRows.push_back(r);
    if (rRows.empty())
        throw KRErrorException(KR_E_EMPTY_DATASET,
                               ExceptionMessage("The file holds no observation rows from row {1} on.") % iFirstRow);
    const std::vector<std::string> header = GetPrimaryVariableNames(iNamesRow);
    rColumns.clear();
    for (const std::string& strName : names) {
        const auto it = std::find(header.begin(), header.end(), strName);
        rColumns.push_back(it == header.end() ? 0 : static_cast<int>(it - header.begin()) + 1);
    }
    if (std::all_of(rColumns.begin(), rColumns.end(), [](int c) { return c == 0; }))
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("No column of the file is named as a variable of the model "
                                                "(names in row {1}).") %
                                   iNamesRow);
    return true;
}

void KRFileReader::RowNumbers(int iRow, const std::vector<int>& columns, float* pNumbers, int* pIsNumber)
{
    const int n = static_cast<int>(columns.size());
    if (mpFunctions->mGetFloatsOfRow &&
        mpFunctions->mGetFloatsOfRow(&mpMatrix, iRow, columns.data(), n, pNumbers, pIsNumber) == 1)
        return;
    for (int k = 0; k < n; ++k) {
        float f = kMis;
        pIsNumber[k] =
            columns[static_cast<std::size_t>(k)] != 0 && CellNumber(Cell(iRow, columns[static_cast<std::size_t>(k)]), f)
                ? 1
                : 0;
        if (pIsNumber[k] != 0)
            pNumbers[k] = f;
    }
}

void KRFileReader::ConvertFileData(const tagKR_FileReader_Specification* pSpecification,
                                   const std::vector<std::string>& names, const SetCell& set,
                                   const SetNumber& setNumber)
{
    std::vector<int> rows, columns;
    if (!LayoutFor(pSpecification, names, rows, columns))
        return;
    // Row by row, as the cells lie in the file; the numbers of a row are
    // fetched at once.
    const int nNames = static_cast<int>(names.size());
    std::vector<float> numbers(names.size(), kMis);
    std::vector<int> isNumber(names.size(), 0);
    int iObs = 0;
    for (const int r : rows) {
        ++iObs;
        if (setNumber)
            RowNumbers(r, columns, numbers.data(), isNumber.data());
        for (int v = 1; v <= nNames; ++v) {
            const std::size_t k = static_cast<std::size_t>(v - 1);
            const int iColumn = columns[k];
            if (iColumn == 0) {
                set(iObs, v, std::string());
                continue;
            }
            if (setNumber && isNumber[k] != 0 && setNumber(iObs, v, numbers[k]))
                continue;
            set(iObs, v, CellText(Cell(r, iColumn)));
        }
    }
}

int KRFileReader::ConvertFileNumbers(const tagKR_FileReader_Specification* pSpecification,
                                     const std::vector<std::string>& names, const std::vector<char>& numeric,
                                     std::vector<float>& rTable, const SetCell& set)
{
    std::vector<int> rows, columns;
    rTable.clear();
    if (!LayoutFor(pSpecification, names, rows, columns))
        return 0;
    const std::size_t n = names.size();
    rTable.assign(rows.size() * n, kMis);
    std::vector<int> isNumber(n, 0);
    int iObs = 0;
    for (const int r : rows) {
        float* pRow = rTable.data() + static_cast<std::size_t>(iObs) * n;
        ++iObs;
        RowNumbers(r, columns, pRow, isNumber.data());
        for (std::size_t k = 0; k < n; ++k) {
            if (isNumber[k] != 0 && numeric[k] != 0)
                continue;
            pRow[k] = kMis;
            set(iObs, static_cast<int>(k) + 1, columns[k] == 0 ? std::string() : CellText(Cell(r, columns[k])));
        }
    }
    return iObs;
}
