#include "CsvTable.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <optional>

#include "DemoError.h"

namespace demo
{
namespace
{
const double kMissing = std::numeric_limits<double>::quiet_NaN();

std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool IsMissingText(const std::string& cell)
{
    return cell.empty() || cell == "-99";
}

// The number in a cell, or nothing when the cell is not a finite number.
std::optional<double> ParseNumber(const std::string& cell)
{
    double v = 0;
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string Where(const std::string& fileName, int line)
{
    return fileName + " line " + std::to_string(line);
}
} // namespace

int CsvTable::FindVariable(const std::string& name) const
{
    for (int k = 0; k < VariableCount(); ++k)
        if (variableNames[k] == name)
            return k;
    return -1;
}

std::vector<std::string> SplitCsvLine(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                cell += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                cell += line[++i];
            else
                quoted = false;
        } else if (c == '"')
            quoted = true;
        else if (c == ',') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else
            cell += c;
    }
    if (quoted)
        throw DemoError("unterminated quote");
    cells.push_back(Trim(cell));
    return cells;
}

CsvTable ReadCsv(std::istream& in, const std::string& fileName)
{
    // Read every non-blank line first: whether the first column holds names
    // is known only after all of it has been seen.
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lineNumbers;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        if (Trim(line).empty())
            continue;
        try {
            rows.push_back(SplitCsvLine(line));
        } catch (const DemoError& e) {
            throw DemoError(Where(fileName, number) + ": " + e.what());
        }
        lineNumbers.push_back(number);
    }
    if (rows.empty())
        throw DemoError(fileName + " is empty");

    const std::vector<std::string>& header = rows[0];
    const std::size_t width = header.size();
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r].size() != width)
            throw DemoError(Where(fileName, lineNumbers[r]) + ": " + std::to_string(rows[r].size()) +
                            " cells where the header has " + std::to_string(width));

    bool firstColumnNames = false;
    for (std::size_t r = 1; r < rows.size() && !firstColumnNames; ++r)
        firstColumnNames = !IsMissingText(rows[r][0]) && !ParseNumber(rows[r][0]);

    CsvTable table;
    const std::size_t firstData = firstColumnNames ? 1 : 0;
    for (std::size_t k = firstData; k < width; ++k) {
        if (header[k].empty())
            throw DemoError(Where(fileName, lineNumbers[0]) + ": variable " + std::to_string(k + 1) + " has no name");
        if (table.FindVariable(header[k]) >= 0)
            throw DemoError(Where(fileName, lineNumbers[0]) + ": variable '" + header[k] + "' appears twice");
        table.variableNames.push_back(header[k]);
    }
    if (table.variableNames.empty())
        throw DemoError(fileName + " has no variables");

    for (std::size_t r = 1; r < rows.size(); ++r) {
        table.observationNames.push_back(firstColumnNames ? rows[r][0] : std::to_string(r));
        std::vector<double> values;
        for (std::size_t k = firstData; k < width; ++k) {
            const std::string& cell = rows[r][k];
            if (IsMissingText(cell)) {
                values.push_back(kMissing);
                continue;
            }
            const auto v = ParseNumber(cell);
            if (!v)
                throw DemoError(Where(fileName, lineNumbers[r]) + ": '" + cell + "' in column '" + header[k] +
                                "' is not a number");
            // The library marks missing values with -99, so a stored -99 is
            // missing however it is written.
            values.push_back(*v == -99.0 ? kMissing : *v);
        }
        table.values.push_back(std::move(values));
    }
    return table;
}

CsvTable ReadCsvFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DemoError("cannot open " + path);
    return ReadCsv(in, path);
}
} // namespace demo
