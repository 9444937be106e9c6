// The public variable types of the interface, made from the library's own.
#pragma once

// Types 1..13 are public as they are, 23 (phase condition) gives 14 and 24
// (phase-iteration condition) 15; every other type, derived kinds 14..22
// included, gives 0.
int GetKRVariableType(int iInternalType);
// The variable's context for an observation-level score (4) and the result
// variables of hierarchical base models (14, 15, 17..20); -1 for the others.
int VariableContext(int iInternalType, int iContext);
