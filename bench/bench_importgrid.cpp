// The general import grid filled from text: a CSV of 100,000 rows x 200
// columns (a header row, an identifier column, numbers with up to six
// significant digits) set cell by cell into an NCImportData and read back
// through the spreadsheet interface, beside a plain strtod loop over the
// same fields (the parse bound). bench/importgrid_pandas.py times pandas'
// read_csv of the same file. See README-importgrid.md.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "nc/ncimport/ImportData.h"

namespace
{
constexpr int kRows = 100000;
constexpr int kCols = 200;

const char* CsvPath()
{
    const char* p = std::getenv("KR_IMPORTGRID_CSV");
    return p ? p : "/tmp/kr_importgrid.csv";
}

// The process's resident size now, in MB (1024 x 1024 bytes).
double ResidentMB()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The file's bytes, written on the first request (deterministic values).
const std::string& Csv()
{
    static const std::string text = [] {
        std::ostringstream os;
        os << "id";
        for (int c = 2; c <= kCols; ++c)
            os << ",v" << c;
        os << '\n';
        unsigned int state = 12345u;
        char sz[32];
        for (int r = 1; r <= kRows; ++r) {
            os << "obs" << r;
            for (int c = 2; c <= kCols; ++c) {
                state = state * 1664525u + 1013904223u;
                std::snprintf(sz, sizeof sz, ",%.6g", static_cast<double>(state >> 8) / 65536.0 - 64.0);
                os << sz;
            }
            os << '\n';
        }
        std::string s = os.str();
        std::ofstream(CsvPath(), std::ios::binary) << s;
        return s;
    }();
    return text;
}

// Calls field(column, row, text) for every field of the CSV (no quotes).
template <class F>
void ForEachField(const std::string& csv, F&& field)
{
    std::string cell;
    int r = 1;
    int c = 1;
    for (const char ch : csv) {
        if (ch == ',' || ch == '\n') {
            field(c, r, cell.c_str());
            cell.clear();
            if (ch == '\n') {
                ++r;
                c = 1;
            } else {
                ++c;
            }
        } else {
            cell += ch;
        }
    }
}

void BM_StrtodLoop(benchmark::State& state)
{
    const std::string& csv = Csv();
    for (auto _ : state) {
        double sum = 0;
        ForEachField(csv, [&](int, int, const char* sz) { sum += std::strtod(sz, nullptr); });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["cells"] = static_cast<double>(kRows + 1) * kCols;
}

void BM_FillAndRead(benchmark::State& state)
{
    const std::string& csv = Csv();
    double grownMB = 0;
    for (auto _ : state) {
        const double before = ResidentMB();
        NCImportData grid;
        grid.SetDataSize(kCols, kRows + 1);
        ForEachField(csv, [&](int c, int r, const char* sz) { grid.Set(c, r, sz); });
        grownMB = ResidentMB() - before;
        double sum = 0;
        std::size_t texts = 0;
        const SpreadsheetData& data = grid;
        for (int r = 1; r <= data.GetNumberOfRows(); ++r)
            for (int c = 1; c <= data.GetNumberOfColumns(); ++c) {
                if (data.IsString(c, r))
                    texts += data.GetStringValue(c, r).size();
                else
                    sum += data.GetFloatData(c, r);
            }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(texts);
    }
    const double cells = static_cast<double>(kRows + 1) * kCols;
    const double cellsMB = cells * 8.0 / (1024.0 * 1024.0);
    state.counters["cells"] = cells;
    state.counters["grid_MB"] = grownMB;
    state.counters["cells_MB"] = cellsMB;
    state.counters["grid_per_cells"] = grownMB / cellsMB;
}
} // namespace

BENCHMARK(BM_StrtodLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillAndRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
