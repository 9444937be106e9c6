// The program's road through the library: import the table into a project,
// make the default workset, create and fit the model with cross-validation,
// read its results, predict new rows and save; and, later, reopen the
// project and predict with the stored model.
#pragma once

#include <string>
#include <vector>

#include "Blocks.h"
#include "CsvTable.h"
#include "Options.h"

namespace demo
{
// A fitted model of the project.
struct ModelSummary
{
    int number = 0;
    Method method = Method::PCA;
    int predictive = 0; // components of the model; for opls the predictive ones
    int orthogonal = 0; // opls: the components orthogonal to Y
    std::vector<std::string> xNames;
    std::vector<std::string> yNames; // the Y terms (also for a pca model of data with Y)
    double dmodxCrit = 0;            // critical DModX and T2 at the model's default level
    double t2Crit = 0;
};

// Observation-wise results, one entry or row per observation: scores T
// (rows x predictive), orthogonal scores To (opls), the normalised distance
// to the model DModX (residuals not weighted) after all components and
// Hotelling's T2 over all components; for the new rows of
// a pls or opls model also Y in data units with the limits of its
// confidence interval.
struct RowResults
{
    std::vector<std::string> observations;
    Matrix T, To;
    std::vector<double> dmodx, t2;
    Matrix Y, Ylower, Yupper;
};

// Variable-wise parameters of the fitted model, one row per X variable (C:
// one row per Y variable), one column per component (B: per Y variable):
// loadings P, weights W and W*, Y weights C, the coefficients B of the
// scaled and centred data and, for opls, the orthogonal loadings Po.
struct Parameters
{
    Matrix P, W, Wstar, C, B, Po;
};

// The fit of each component: the explained variation of X (and, with Y, of
// Y) with its cumulative value, the cross-validated Q2 with its cumulative
// value, and the iterations the component took. NaN where the library has
// no value (Q2 of a component that was not cross-validated).
struct ComponentStatistics
{
    double r2x = 0, r2xCum = 0, r2y = 0, r2yCum = 0, q2 = 0, q2Cum = 0, iterations = 0;
};

struct FitResult
{
    ModelSummary model;
    std::vector<ComponentStatistics> perComponent;
    Parameters parameters;
    RowResults training;
    RowResults prediction; // the rows of --predict
};

// fit: the table (and, with --predict, the new rows) through the library;
// saves into --save. On any failure the file at --save stays as it was (or
// absent).
// The table is taken by value: a caller done with it moves it in, and its
// values are released once the blocks are split off.
FitResult FitModel(const Options& options, CsvTable table, const CsvTable* newRows);

// predict: reopens --project and predicts the rows with model --model.
struct PredictResult
{
    ModelSummary model;
    RowResults prediction;
};
PredictResult PredictWithStoredModel(const Options& options, const CsvTable& newRows);

const char* MethodName(Method m);
} // namespace demo
