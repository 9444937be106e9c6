// Reading a data table from a CSV file.
//
// The first line holds the variable names, every further line one
// observation. When the first column is not numeric it holds the observation
// names; otherwise the observations are named 1, 2, 3 ... An empty cell or the
// text -99 is a missing value. Cells may be quoted ("a,b" and "" inside
// quotes); blank lines are skipped.
#pragma once

#include <cmath>
#include <iosfwd>
#include <string>
#include <vector>

namespace demo
{
struct CsvTable
{
    std::vector<std::string> variableNames;
    std::vector<std::string> observationNames;
    // One row per observation, one value per variable; NaN where missing.
    std::vector<std::vector<double>> values;

    int ObservationCount() const { return static_cast<int>(values.size()); }
    int VariableCount() const { return static_cast<int>(variableNames.size()); }
    // Column index of a variable name, -1 when there is none.
    int FindVariable(const std::string& name) const;
};

inline bool IsMissing(double v)
{
    return std::isnan(v);
}

// Both throw DemoError naming the file and, for a bad cell or row, its
// (first such) line. The numbers are converted on up to the given number of
// threads.
CsvTable ReadCsv(std::istream& in, const std::string& fileName, int threads = 1);
CsvTable ReadCsvFile(const std::string& path, int threads = 1);

// Splits one CSV line into cells (quotes removed). Throws DemoError on an
// unterminated quote.
std::vector<std::string> SplitCsvLine(const std::string& line);
} // namespace demo
