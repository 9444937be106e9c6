#include "Blocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DemoError.h"

namespace demo
{
namespace
{
Matrix Columns(const CsvTable& table, const std::vector<int>& columns)
{
    Matrix m;
    m.reserve(table.values.size());
    for (const auto& row : table.values) {
        std::vector<double> r;
        r.reserve(columns.size());
        for (int k : columns)
            r.push_back(row[k]);
        m.push_back(std::move(r));
    }
    return m;
}
} // namespace

void CheckSpread(const Matrix& m, const std::vector<std::string>& names)
{
    // Row by row, each column's sums run over the rows in order as a walk
    // down the column would; the columns are judged in their order.
    const std::size_t columns = names.size();
    std::vector<long double> sum(columns, 0), mean(columns, 0), ss(columns, 0);
    std::vector<int> n(columns, 0);
    for (const auto& row : m)
        for (std::size_t k = 0; k < columns; ++k)
            if (!IsMissing(row[k])) {
                sum[k] += row[k];
                ++n[k];
            }
    for (std::size_t k = 0; k < columns; ++k)
        mean[k] = n[k] > 0 ? sum[k] / n[k] : 0;
    for (const auto& row : m)
        for (std::size_t k = 0; k < columns; ++k)
            if (!IsMissing(row[k]))
                ss[k] += (row[k] - mean[k]) * (row[k] - mean[k]);
    for (std::size_t k = 0; k < columns; ++k) {
        if (n[k] < 2)
            throw DemoError("variable '" + names[k] + "' has fewer than 2 values");
        const double sd = static_cast<double>(std::sqrt(ss[k] / (n[k] - 1)));
        // A spread below the rounding of the mean is no variance.
        if (!(sd > 1e-12 * std::max(1.0, std::fabs(static_cast<double>(mean[k])))))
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
