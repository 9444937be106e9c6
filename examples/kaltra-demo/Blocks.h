// Splitting a table into the X block and the Y block, and the checks the
// program makes before the library sees the data.
#pragma once

#include <string>
#include <vector>

#include "CsvTable.h"

namespace demo
{
using Matrix = std::vector<std::vector<double>>; // rows; NaN where missing

// Throws DemoError naming the first column of m with fewer than 2 values or
// without any spread: the library cannot scale such a column to unit
// variance.
void CheckSpread(const Matrix& m, const std::vector<std::string>& names);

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
