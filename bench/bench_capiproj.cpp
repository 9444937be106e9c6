// The project, dataset and file-reader functions of the C interface.
//
// Open: KR_OpenProject + KR_CloseProject of a project file whose dataset has
// 1,000 and 1,000,000 rows (10 columns). Opening reads the tables and the
// summaries, not the dataset's values: the two rows should cost about the
// same (counter `rows`).
//
// Result table: KR_GetDataMatrix on a table of 1,000 result vectors over
// 100,000 items (400 MB of floats). The first call transposes the table in
// place; a repeated call hands out the same view. Counter `vs_memcpy`: the
// time over the best of three memcpy of the same bytes taken just before.
//
// Classes: KR_GetObsClasses on 1,000,000 observation items, one ordered-map
// lookup each; bench/obsclasses_numpy.py times numpy.searchsorted of the same
// identifiers for the comparison.
//
// File: KR_OpenFileReader of a 10,000 x 2,000 comma-separated file and the
// conversion of every cell into the text the text road receives, or every
// number handed out as the file prediction takes it, or the open alone,
// beside reading the same numbers into a float matrix with std::from_chars.
//
// File prediction: KR_FileReader_PredictFromFile of the same file (reader
// opened once, outside the timing) with a PLS model of one response on the
// file's 2,000 variables (two components, 200 rows), beside the same rows
// passed as floats: KR_GetPreparePrediction, KR_SetQuantitativeDataRaw and
// KR_GetPrediction. Counter `vs_floats` on the file prediction: its time
// over the float road's (run just before, best of three).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "CInterface/KRFileReader.h"
#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRModel.h"
#include "CInterface/KRPrediction.h"
#include "CInterface/KRPreparePrediction.h"
#include "CInterface/KRObservationQueries.h"
#include "CInterface/KRProjectFunctions.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectorData.h"
#include "CInterface/KRVectors.h"
#include "FittedProject.h"
#include "BenchFiles.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRFileReader.h"
#include "handles/KRProject.h"
#include "handles/KRVectorDataClass.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/results/ProjectData.h"

namespace fs = std::filesystem;

namespace
{
// A name and a number ("v7"); one bounded call, no string arithmetic.
std::string Numbered(const char* szPrefix, int i)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%s%d", szPrefix, i);
    return sz;
}

fs::path Folder()
{
    static const fs::path sPath = [] {
        const fs::path p = fs::temp_directory_path() / Numbered("kr_bench_capiproj_", static_cast<int>(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return sPath;
}

// A project file with one dataset of nRows x 10.
std::string MakeProject(int nRows)
{
    const std::string strPath = (Folder() / Numbered("rows", nRows).append(".dkp")).string();
    if (fs::exists(strPath))
        return strPath;
    std::shared_ptr<PureCompoundFileStreamSource> pSource;
    auto pProject = BenchFiles::NewProjectFile(strPath, pSource);
    constexpr int nCols = 10;
    NCIntegralVector<unsigned int, 0u> ids(nCols);
    for (int c = 1; c <= nCols; ++c) {
        ids(c) = pProject->GenerateUniqueID();
        pProject->GetVariables().AddVariable(std::make_unique<QuantitativeVariableInfo>(
                                                 Numbered("v", c), ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                                             nullptr);
    }
    ObservationInfoVector rows;
    for (int r = 1; r <= nRows; ++r)
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{Numbered("o", r)}, pProject->GenerateUniqueID()),
            nullptr));
    NCDataMatrix<float> values(nRows, nCols, 1.5f);
    pProject->SaveDataSet(
        NCDataSet::Create(pProject->GetSelf(), "data", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    pProject->Save();
    pProject.reset();
    pSource->Close();
    return strPath;
}

void BM_OpenProject(benchmark::State& state)
{
    const std::string strPath = MakeProject(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KR_Project h = nullptr;
        if (KR_OpenProject(strPath.c_str(), nullptr, &h) != KR_OK)
            state.SkipWithError("open failed");
        KR_CloseProject(&h);
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenProject)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

double BestMemcpySeconds(std::size_t nBytes)
{
    std::vector<char> a(nBytes, 1), b(nBytes);
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), nBytes);
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

std::unique_ptr<ProjectData> BigTable(const KRXProject& project, int nRows, int nItems)
{
    std::vector<std::string> rows(static_cast<std::size_t>(nRows)), items(static_cast<std::size_t>(nItems));
    for (int i = 0; i < nRows; ++i)
        rows[static_cast<std::size_t>(i)] = Numbered("r", i + 1);
    for (int i = 0; i < nItems; ++i)
        items[static_cast<std::size_t>(i)] = Numbered("i", i + 1);
    return std::make_unique<ProjectData>(RowIDs(NCStringVector(rows), project, nullptr, nullptr, nullptr),
                                         ColumnIDs(NCStringVector(items), "", project, ColumnIDs::String, 0),
                                         NCDataMatrix<float>(nRows, nItems, 2.0f));
}

// range(0): 0 for the first call (a new table every iteration), 1 for a
// repeated call on the same table.
void BM_GetDataMatrix(benchmark::State& state)
{
    constexpr int nRows = 1000, nItems = 100000;
    auto pProject = KRXProject::Create();
    const double memcpySeconds = BestMemcpySeconds(std::size_t{nRows} * nItems * sizeof(float));
    KR_VectorData hTable = nullptr;
    KRVectorDataClass::CreateVectorData(BigTable(*pProject, nRows, nItems), &hTable);
    KR_FloatMatrix hMatrix = nullptr;
    KR_GetDataMatrix(hTable, &hMatrix);
    double seconds = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            state.PauseTiming();
            KRVectorDataClass::CreateVectorData(BigTable(*pProject, nRows, nItems), &hTable);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        KR_GetDataMatrix(hTable, &hMatrix);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(hMatrix);
    }
    state.counters["vs_memcpy"] = seconds / static_cast<double>(state.iterations()) / memcpySeconds;
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_GetDataMatrix)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Best of three memcpy of nRows rows of nColumns floats into rows allocated
// just before, as a new matrix of that shape allocates them (their first
// touch included), in seconds.
double BestFreshMemcpySeconds(int nRows, int nColumns)
{
    const std::size_t nRowBytes = static_cast<std::size_t>(nColumns) * sizeof(float);
    std::vector<float> a(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nColumns), 1.0f);
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        std::vector<std::unique_ptr<float[]>> rows(static_cast<std::size_t>(nRows));
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < nRows; ++i) {
            rows[static_cast<std::size_t>(i)].reset(new float[static_cast<std::size_t>(nColumns)]);
            std::memcpy(rows[static_cast<std::size_t>(i)].get(), a.data() + static_cast<std::size_t>(i) * nColumns,
                        nRowBytes);
        }
        benchmark::DoNotOptimize(rows.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// KR_GetDataMatrixCopy of a 10,000 x 2,000 table into a new float matrix
// each call, beside a memcpy of the same 80 MB into a buffer already
// touched (counter `vs_memcpy`) and into new rows of the copy's shape, 2,000
// of 10,000 floats (`vs_fresh_memcpy`).
void BM_GetDataMatrixCopy(benchmark::State& state)
{
    constexpr int nRows = 10000, nItems = 2000;
    auto pProject = KRXProject::Create();
    const double memcpySeconds = BestMemcpySeconds(std::size_t{nRows} * nItems * sizeof(float));
    const double freshSeconds = BestFreshMemcpySeconds(nItems, nRows);
    KR_VectorData hTable = nullptr;
    KRVectorDataClass::CreateVectorData(BigTable(*pProject, nRows, nItems), &hTable);
    KR_FloatMatrix hCopy = nullptr;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (KR_GetDataMatrixCopy(hTable, &hCopy) != KR_OK)
            state.SkipWithError("KR_GetDataMatrixCopy failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(hCopy);
        state.PauseTiming();
        KR_ClearFloatMatrix(&hCopy);
        state.ResumeTiming();
    }
    state.counters["vs_memcpy"] = seconds / static_cast<double>(state.iterations()) / memcpySeconds;
    state.counters["vs_fresh_memcpy"] = seconds / static_cast<double>(state.iterations()) / freshSeconds;
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_GetDataMatrixCopy)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GetObsClasses(benchmark::State& state)
{
    constexpr int nItems = 1000000;
    auto pProject = KRXProject::Create();
    NCIntegralVector<unsigned int, 0u> ids(nItems);
    for (int i = 1; i <= nItems; ++i) {
        auto pInfo =
            std::make_unique<ObservationInfo>(std::vector<std::string>{Numbered("o", i)}, pProject->GenerateUniqueID());
        pInfo->SetObsInteger(i % 7);
        ids(i) = pInfo->GetUniqueID();
        pProject->GetObservations().Add(std::move(pInfo), nullptr);
    }
    KR_VectorData hTable = nullptr;
    KRVectorDataClass::CreateVectorData(
        std::make_unique<ProjectData>(RowIDs("values", *pProject),
                                      ColumnIDs(ColumnIDs::ObsDS, ids, *pProject, std::vector<int>{1}),
                                      NCDataMatrix<float>(1, nItems, 0.0f)),
        &hTable);
    KR_IntVector hClasses = nullptr;
    for (auto _ : state)
        if (KR_GetObsClasses(hTable, &hClasses) != KR_OK)
            state.SkipWithError("KR_GetObsClasses failed");
    state.counters["items"] = nItems;
    KR_ClearIntVector(&hClasses);
    KR_ClearVectorData(&hTable);
}
BENCHMARK(BM_GetObsClasses)->Unit(benchmark::kMillisecond);

std::string MakeFile(int nRows, int nCols)
{
    const std::string strPath = (Folder() / "file.csv").string();
    if (fs::exists(strPath))
        return strPath;
    std::ofstream out(strPath);
    for (int c = 1; c <= nCols; ++c)
        out << (c > 1 ? "," : "") << "v" << c;
    out << '\n';
    for (int r = 1; r <= nRows; ++r) {
        for (int c = 1; c <= nCols; ++c)
            out << (c > 1 ? "," : "") << (r * 0.25 + c * 0.001);
        out << '\n';
    }
    return strPath;
}

// The reader's view of the benchmark file: the list of its one path (the
// caller clears it) and the names of its columns.
KR_StringVector FileList(const std::string& strPath)
{
    KRFileReader::LibraryFolderOverride() = KR_FILEREADER_DIR;
    KR_StringVector hFiles = nullptr;
    KR_InitStringVector(&hFiles, 1);
    KR_SetStringInVector(hFiles, 1, strPath.c_str());
    return hFiles;
}

// The reader opened on the list; null, and the benchmark's error, when it
// cannot be.
KR_FileReader OpenOrSkip(KR_StringVector hFiles, benchmark::State& state)
{
    KR_FileReader hReader = nullptr;
    if (KR_OpenFileReader(hFiles, nullptr, nullptr, &hReader) != KR_OK) {
        state.SkipWithError("open failed");
        return nullptr;
    }
    return hReader;
}

std::vector<std::string> ColumnNames(int nCols)
{
    std::vector<std::string> names;
    for (int c = 1; c <= nCols; ++c)
        names.push_back(Numbered("v", c));
    return names;
}

// KR_OpenFileReader of the file, then (argument 0) every cell converted
// into the text the text road receives, or (1) every number handed out as
// the file prediction takes it (a row's numbers at once) into a table of
// floats, the road to compare with BM_FileIntoFloatMatrix, or (2) nothing
// more: the file read into the reader's cells.
void BM_FileReaderRoad(benchmark::State& state)
{
    constexpr int nRows = 10000, nCols = 2000;
    const int iMode = static_cast<int>(state.range(0));
    const std::vector<std::string> names = ColumnNames(nCols);
    KR_StringVector hFiles = FileList(MakeFile(nRows, nCols));
    for (auto _ : state) {
        KR_FileReader hReader = OpenOrSkip(hFiles, state);
        if (!hReader)
            break;
        KRFileReader* pReader = KRHandleBase::Find<KRFileReader>(hReader);
        std::size_t nBytes = 0;
        if (iMode == 0)
            pReader->ConvertFileData(nullptr, names, [&](int, int, const std::string& s) { nBytes += s.size(); });
        if (iMode == 1) {
            std::vector<float> values;
            const std::vector<char> numeric(names.size(), 1);
            pReader->ConvertFileNumbers(nullptr, names, numeric, values,
                                        [&](int, int, const std::string& s) { nBytes += s.size(); });
            benchmark::DoNotOptimize(values.data());
        }
        benchmark::DoNotOptimize(nBytes);
        KR_CloseFileReader(&hReader);
    }
    KR_ClearStringVector(&hFiles);
}
BENCHMARK(BM_FileReaderRoad)->Name("BM_FileReaderCells")->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReaderRoad)->Name("BM_FileReaderNumbers")->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileReaderRoad)->Name("BM_OpenFileReader")->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FileIntoFloatMatrix(benchmark::State& state)
{
    constexpr int nRows = 10000, nCols = 2000;
    const std::string strPath = MakeFile(nRows, nCols);
    for (auto _ : state) {
        std::ifstream in(strPath);
        std::string strLine;
        std::getline(in, strLine);
        NCDataMatrix<float> values(nRows, nCols);
        for (int r = 1; r <= nRows && std::getline(in, strLine); ++r) {
            const char* p = strLine.data();
            const char* pEnd = p + strLine.size();
            for (int c = 1; c <= nCols && p < pEnd; ++c) {
                float f = 0;
                p = std::from_chars(p, pEnd, f).ptr + 1;
                values(r, c, f);
            }
        }
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_FileIntoFloatMatrix)->Iterations(1)->Unit(benchmark::kMillisecond);

// The model of the file's variables, opened through KR_OpenProject.
KR_Model FileModel()
{
    static KR_Project shProject = nullptr;
    static KR_Model shModel = nullptr;
    if (!shModel) {
        int iModel = 0;
        const std::string strPath = (Folder() / "filemodel.dkp").string();
        FittedProject::Make(strPath, {200, 2000, 1, ModelTypeE::PLS, 2, false}, "v", iModel);
        KR_OpenProject(strPath.c_str(), nullptr, &shProject);
        KR_GetModel(shProject, iModel, &shModel);
    }
    return shModel;
}

// The file's rows as the prepare-prediction takes them: the response
// missing, then the 2,000 variables.
double PredictFloatsSeconds(KR_Model hModel, int nRows, int nCols)
{
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols + 1));
    for (int r = 1; r <= nRows; ++r) {
        values.push_back(-99.0f);
        for (int c = 1; c <= nCols; ++c)
            values.push_back(static_cast<float>(r * 0.25 + c * 0.001));
    }
    const auto t0 = std::chrono::steady_clock::now();
    KR_PreparePrediction hRequest = nullptr;
    KR_Prediction hPrediction = nullptr;
    const bool bOK = KR_GetPreparePrediction(hModel, &hRequest) == KR_OK &&
                     KR_SetQuantitativeDataRaw(hRequest, nRows, values.data()) == KR_OK &&
                     KR_GetPrediction(hRequest, &hPrediction) == KR_OK;
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    KR_ClearPrediction(&hPrediction);
    KR_ClearPreparePrediction(&hRequest);
    return bOK ? d : -1.0;
}

void BM_PredictFloats(benchmark::State& state)
{
    const KR_Model hModel = FileModel();
    for (auto _ : state)
        if (PredictFloatsSeconds(hModel, 10000, 2000) < 0) {
            state.SkipWithError("float prediction failed");
            break;
        }
}
BENCHMARK(BM_PredictFloats)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PredictFromFile(benchmark::State& state)
{
    constexpr int nRows = 10000, nCols = 2000;
    const std::string strPath = MakeFile(nRows, nCols);
    const KR_Model hModel = FileModel();
    double dFloats = 1e30;
    for (int i = 0; i < 3; ++i)
        dFloats = std::min(dFloats, PredictFloatsSeconds(hModel, nRows, nCols));
    KR_StringVector hFiles = FileList(strPath);
    KR_FileReader hReader = nullptr;
    if (dFloats <= 0 || KR_OpenFileReader(hFiles, nullptr, nullptr, &hReader) != KR_OK) {
        state.SkipWithError("set-up failed");
        KR_ClearStringVector(&hFiles);
        return;
    }
    double dFile = 0.0;
    for (auto _ : state) {
        KR_Prediction hPrediction = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        if (KR_FileReader_PredictFromFile(hModel, hReader, nullptr, &hPrediction) != KR_OK) {
            state.SkipWithError("file prediction failed");
            break;
        }
        dFile += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        KR_ClearPrediction(&hPrediction);
    }
    if (state.iterations() > 0)
        state.counters["vs_floats"] = dFile / static_cast<double>(state.iterations()) / dFloats;
    KR_CloseFileReader(&hReader);
    KR_ClearStringVector(&hFiles);
}
BENCHMARK(BM_PredictFromFile)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
