// libFuzzer entry point for the stored import specifications: any bytes are
// read as an import specification ("NCIMPORTSPEC", with its nested defaults
// and date-time settings). What reads must write, read again and write the
// same bytes; it then lays out a grid of its size (names, numbers, batch and
// phase texts, dates in several forms, empty cells), as an import does:
// every role, date-time format and default the bytes give meets the dataset
// generation. Each step must answer or refuse with the library's errors:
// never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../submodules/nc-lib/nc/ncimport/TestGrid.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/ncimport/GenerateDatasetComponents.h"
#include "nc/ncimport/GenerateDatasetComponentsErrorHandler.h"
#include "nc/ncimport/ImportSpec.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
// A grid this large at most is laid out, so that one input stays quick
// whatever size it claims.
constexpr int kMostCells = 4096;

class CountingIDs : public UniqueIDFactory
{
public:
    unsigned int GenerateUniqueID() const override { return ++muLast; }
    mutable unsigned int muLast = 100;
};

std::string Cell(int r, int c)
{
    if (r == 1)
        return c == 1 ? std::string() : 'c' + std::to_string(c);
    if (c == 1)
        return 'o' + std::to_string(r);
    switch ((r * 7 + c * 3) % 9) {
    case 0:
        return std::string();
    case 1:
        return 'b' + std::to_string(r % 3);
    case 2:
        return 'p' + std::to_string(r % 2);
    case 3:
        return "2024-01-0" + std::to_string(r % 9 + 1) + " 10:11:12";
    case 4:
        return "-99";
    case 5:
        return 'x' + std::to_string(c % 4);
    default:
        return std::to_string(static_cast<float>(r * c % 17) / 4.0f);
    }
}

std::string Written(const ImportSpec& spec)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    os << spec;
    if (!os.good())
        std::abort();
    return os.str();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The thread's sink from now on (the thread owns it).
    UserComm::SetUserComm(new MuteUserComm);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ImportSpec spec(1, 1);
    {
        std::istringstream is(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
        try {
            is >> spec;
        } catch (const Exception&) {
            return 0;
        }
        if (is.fail())
            return 0;
    }
    const std::string first = Written(spec);
    ImportSpec again(1, 1);
    std::istringstream is(first, std::ios::in | std::ios::binary);
    is >> again;
    if (is.fail() || Written(again) != first)
        std::abort();

    const int nRows = spec.GetNumRows();
    const int nCols = spec.GetNumCols();
    if (nRows < 1 || nCols < 1 || nRows > kMostCells / nCols)
        return 0;
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(nRows));
    for (int r = 1; r <= nRows; ++r)
        for (int c = 1; c <= nCols; ++c)
            cells[static_cast<std::size_t>(r - 1)].push_back(Cell(r, c));
    TestGrid grid(cells);
    const bool bBatch = spec.GetFirstCol(ImportSpecEnum::BatchID) > 0;
    CountingIDs ids;
    try {
        (void)GenerateDatasetComponents().GetDatasetComponents(spec, grid, bBatch, false, nullptr, ids, "-99", nullptr,
                                                               false, "fuzz", nullptr);
    } catch (const Exception&) {
    }
    try {
        ImportSpec turned(again);
        turned.ApplyDefaults();
        turned.Transpose();
        (void)turned.HasData();
    } catch (const Exception&) {
    }
    return 0;
}
