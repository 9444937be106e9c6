#include "Blocks.h"

#include <algorithm>
#include <cmath>

#include "DemoError.h"

namespace demo
{
namespace
{
Matrix Columns(const CsvTable& table, const std::vector<int>& columns)
{
    Matrix m;
    for (const auto& row : table.values) {
        std::vector<double> r;
        for (int k : columns)
            r.push_back(row[k]);
        m.push_back(std::move(r));
    }
    return m;
}
} // namespace

void CheckSpread(const Matrix& m, const std::vector<std::string>& names)
{
    for (std::size_t k = 0; k < names.size(); ++k) {
        long double sum = 0;
        int n = 0;
        for (const auto& row : m)
            if (!IsMissing(row[k])) {
                sum += row[k];
                ++n;
            }
        if (n < 2)
            throw DemoError("variable '" + names[k] + "' has fewer than 2 values");
        const long double mean = sum / n;
        long double ss = 0;
        for (const auto& row : m)
            if (!IsMissing(row[k]))
                ss += (row[k] - mean) * (row[k] - mean);
        const double sd = static_cast<double>(std::sqrt(ss / (n - 1)));
        // A spread below the rounding of the mean is no variance.
        if (!(sd > 1e-12 * std::max(1.0, std::fabs(static_cast<double>(mean)))))
            throw DemoError("variable '" + names[k] + "' has no variance");
    }
}

Blocks SplitBlocks(const CsvTable& table, const std::vector<std::string>& responses)
{
    std::vector<int> yColumns;
    for (const auto& name : responses) {
        const int k = table.FindVariable(name);
        if (k < 0)
            throw DemoError("unknown variable '" + name + "'");
        if (std::find(yColumns.begin(), yColumns.end(), k) != yColumns.end())
            throw DemoError("variable '" + name + "' is named twice in --y");
        yColumns.push_back(k);
    }
    std::vector<int> xColumns;
    for (int k = 0; k < table.VariableCount(); ++k)
        if (std::find(yColumns.begin(), yColumns.end(), k) == yColumns.end())
            xColumns.push_back(k);
    if (xColumns.empty())
        throw DemoError("no X variables are left besides the responses");

    Blocks b;
    for (int k : xColumns)
        b.xNames.push_back(table.variableNames[k]);
    for (int k : yColumns)
        b.yNames.push_back(table.variableNames[k]);
    b.observationNames = table.observationNames;
    b.X = Columns(table, xColumns);
    b.Y = Columns(table, yColumns);
    return b;
}

Matrix SelectColumns(const CsvTable& table, const std::vector<std::string>& names, const std::string& fileName)
{
    std::vector<int> columns;
    for (const auto& name : names) {
        const int k = table.FindVariable(name);
        if (k < 0)
            throw DemoError(fileName + " has no variable '" + name + "'");
        columns.push_back(k);
    }
    return Columns(table, columns);
}
} // namespace demo
