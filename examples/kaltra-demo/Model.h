// Fitting a projection model on scaled blocks with the library's cores,
// component by component, and predicting new observations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Blocks.h"
#include "Options.h"

namespace demo
{
// Statistics of one component; NaN where a value does not apply or could not
// be computed (written as null).
struct ComponentStats
{
    double r2x = 0, r2xCum = 0;
    double r2y = 0, r2yCum = 0;
    double q2 = 0, q2Cum = 0;
    int iterations = 0; // -1: not known; for OPLS the passes of the predictive fit
    std::string significance;
};

// Matrices are arrays of rows: T is N x A, P, W and W* are K x A, C is M x A
// and B (coefficients of the scaled data) is K x M. For OPLS they belong to
// the predictive components.
struct FitResult
{
    std::vector<ComponentStats> components;
    Matrix T, P, W, Wstar, C, B;
    // OPLS only: orthogonal scores (N x Ao) and loadings (K x Ao).
    Matrix To, Po;
    // With prediction rows: their scores (rows x A) and, for pls and opls,
    // their responses in data units (rows x M).
    Matrix predictedT, predictedY;
};

// Xs and Ys are the scaled blocks; Xnew the new rows already scaled with the
// X scaling (may be null). yScaling brings predictions back to data units.
FitResult FitModel(const Options& options, const Matrix& Xs, const Matrix& Ys, const Matrix* Xnew,
                   const ColumnScaling& yScaling);
} // namespace demo
