// Fisher's exact test for r x c tables by the network algorithm (Mehta and
// Patel), with the optional chi-square shortcut of its hybrid mode.
#pragma once

// Tests the NROW x NCOL table stored column after column with leading
// dimension LDTABL (cell (i, j) at TABLE[i + j * LDTABL], 0-based).
//
// expect, percnt, emin: the hybrid parameters (expected-count threshold,
// percentage of cells, minimum expected count); expect <= 0 gives the exact
// test. PRT receives the probability of the observed table, PRE the p-value.
// The shorter side of the table (the rows on a tie) forms the network's rows
// and the longer side its stages; the exact p-value does not depend on the
// orientation, the hybrid approximation of a square table does.
// workspace (in int units) and mult bound the node and past-path stores:
// LDKEY = (workspace rounded down to even) / (18 + 10 mult) - 1 node slots per
// stage and mult * LDKEY past paths per stage.
//
// Every failure throws NCError "Error in fexact.\n<reason>". Calls are
// serialised process-wide.
void fexact(int NROW, int NCOL, int const* TABLE, int LDTABL, double expect, double percnt, double emin, double* PRT,
            double* PRE, int workspace, int mult);
