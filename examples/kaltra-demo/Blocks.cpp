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
    for (const auto& row : table.values)
    {
        std::vector<double> r;
        for (int k : columns)
            r.push_back(row[k]);
        m.push_back(std::move(r));
    }
    return m;
}
} // namespace

ColumnScaling ColumnScaling::Fit(const Matrix& m, const std::vector<std::string>& names, Scaling type)
{
    ColumnScaling s;
    for (std::size_t k = 0; k < names.size(); ++k)
    {
        long double sum = 0;
        int n = 0;
        for (const auto& row : m)
            if (!IsMissing(row[k]))
            {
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
        s.centre.push_back(static_cast<double>(mean));
        switch (type)
        {
        case Scaling::UnitVariance: s.factor.push_back(1.0 / sd); break;
        case Scaling::Pareto: s.factor.push_back(1.0 / std::sqrt(sd)); break;
        case Scaling::Centre: s.factor.push_back(1.0); break;
        }
    }
    return s;
}

Matrix ColumnScaling::Apply(const Matrix& m) const
{
    Matrix out = m;
    for (auto& row : out)
        for (std::size_t k = 0; k < row.size(); ++k)
            if (!IsMissing(row[k]))
                row[k] = (row[k] - centre[k]) * factor[k];
    return out;
}

Matrix ColumnScaling::Undo(const Matrix& m) const
{
    Matrix out = m;
    for (auto& row : out)
        for (std::size_t k = 0; k < row.size(); ++k)
            if (!IsMissing(row[k]))
                row[k] = row[k] / factor[k] + centre[k];
    return out;
}

Blocks SplitBlocks(const CsvTable& table, const std::vector<std::string>& responses)
{
    std::vector<int> yColumns;
    for (const auto& name : responses)
    {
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
    for (const auto& name : names)
    {
        const int k = table.FindVariable(name);
        if (k < 0)
            throw DemoError(fileName + " has no variable '" + name + "'");
        columns.push_back(k);
    }
    return Columns(table, columns);
}
} // namespace demo
