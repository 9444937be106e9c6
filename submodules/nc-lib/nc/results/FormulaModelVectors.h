// The project's reader of model vectors for formulas: one vector of a
// fitted model, or of its predictions of the active prediction set, copied
// into a formula column aligned by observation identifier.
//
// A project is handed the reader when it is made (NCProjectServices); the
// formula language reaches it through the project the formula is evaluated
// on. Failures of the request itself go to the user-message sink as
// information (whatever the evaluation's quiet flag), failures of the
// reading through yyerror.
#pragma once

#include <memory>

class GenVarModelReader;

namespace FormulaModelVectors
{
// A new reader; it keeps nothing between requests.
std::shared_ptr<const GenVarModelReader> MakeReader();
} // namespace FormulaModelVectors
