// The workflow behind the dataset edits of the C interface: deleting
// observations and variables, adding generated variables. The C functions
// check their handles and call one of these inside the frame.
#pragma once

#include <string>
#include <vector>

class KRDataset;

namespace KRDatasetServices
{
// Rows of names, as a string matrix holds them.
using NameRows = std::vector<std::vector<std::string>>;

// Removes the rows (bRows) or columns at the caller's 1-based positions,
// with the models that depend on them; the dataset handle then shows the new
// counts. Each position must lie in the dataset and appear once, else
// KRErrorException KR_E_INVALID_PARAMETER naming it, before anything
// changes; KR_E_DATASET_NOT_FOUND when the project no longer has the
// dataset. Models deleted before a later failure stay deleted, their handles
// closed.
void Delete(KRDataset& handle, const std::vector<int>& positions, bool bRows);

// Evaluates the expression over the dataset and appends its result columns
// as variables, named by the first row of pNames (null or empty: "v<n>",
// made unique) with the aliases from its later rows, all in one step
// (AddGeneratedColumns: one variables-added notification, whatever the
// column count). Exceptions carry the failures; names and expression are
// checked before anything changes.
void AddGeneratedVariables(KRDataset& handle, const NameRows* pNames, const char* szExpression);
} // namespace KRDatasetServices
