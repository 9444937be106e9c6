// Splitting a table into the X block and the Y block, and the column scaling
// of each block.
#pragma once

#include <string>
#include <vector>

#include "CsvTable.h"
#include "Options.h"

namespace demo
{
using Matrix = std::vector<std::vector<double>>; // rows; NaN where missing

// Column centre and factor of a block: scaled = (x - centre) * factor.
struct ColumnScaling
{
    std::vector<double> centre;
    std::vector<double> factor;

    // Fits the scaling to the columns of m. Throws DemoError naming the
    // column when it has fewer than 2 values or no variance.
    static ColumnScaling Fit(const Matrix& m, const std::vector<std::string>& names, Scaling type);
    Matrix Apply(const Matrix& m) const;
    // Back to data units.
    Matrix Undo(const Matrix& m) const;
};

struct Blocks
{
    std::vector<std::string> xNames;
    std::vector<std::string> yNames;
    std::vector<std::string> observationNames;
    Matrix X;
    Matrix Y; // no columns for a PCA without --y
};

// X holds every variable not named as a response. Throws DemoError for an
// unknown response name, a name given twice or no X variable left.
Blocks SplitBlocks(const CsvTable& table, const std::vector<std::string>& responses);

// The columns xNames of another table, in that order (for prediction). Throws
// DemoError naming a variable the table lacks.
Matrix SelectColumns(const CsvTable& table, const std::vector<std::string>& names, const std::string& fileName);
} // namespace demo
