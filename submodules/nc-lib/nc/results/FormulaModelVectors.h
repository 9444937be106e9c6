// The project's reader of model vectors for formulas: one vector of a
// fitted model, or of its predictions of the active prediction set, copied
// into a formula column aligned by observation identifier.
//
// Installed once per process (Install is idempotent and cheap); the
// formula language reaches it through SetGenVarModelReader. Failures of the
// request itself go to the user-message sink as information (whatever the
// evaluation's quiet flag), failures of the reading through yyerror.
#pragma once

namespace FormulaModelVectors
{
void Install();
} // namespace FormulaModelVectors
