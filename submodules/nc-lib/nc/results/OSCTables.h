// The result tables of the OSC filter behind a filtered dataset: its scores
// T (columns: the fitted observations), loadings P, weights W and W* (columns:
// the filter's input variables), one row per listed component, and an
// overview (remaining SS in %, angle to Y, eigenvalue) per component. A
// component list is taken in its order, repeats included; none means all.
// A listed component outside 1..rows is refused (NCError) before anything is
// built. The OSC part of a filter: the filter itself, the inner part of the
// combined filters, the first OSC filter of a chain.
#pragma once

#include <list>
#include <memory>

#include "nc/mat/DataMatrix.h"

class ColumnIDs;
class OSCModel;
class ProjectData;
class SpectralModel;
class TableProjectServices;

namespace OSCTables
{
enum Table : int
{
    eScores = 0,
    eP = 1,
    eW = 2,
    eWStar = 3
};

// NCError "Could not read the OSC model..." when the filter has no OSC part.
std::shared_ptr<const OSCModel> GetOSCModel(const SpectralModel& filter);

// The rows of T, P, W or W* for the listed components.
std::unique_ptr<NCDataMatrix<float>> ComponentMatrix(const OSCModel& osc, Table eTable,
                                                     const std::list<int>* pComponents);
// Per listed component: 100 SS(c) / SS(0), the angle to Y, the eigenvalue.
std::unique_ptr<NCDataMatrix<float>> OverViewMatrix(const OSCModel& osc, const std::list<int>* pComponents);

// The columns of a component table (the OSC part's observations for the
// scores, its input variables otherwise, those of the filter when the part
// keeps none, when there is one; bBatch marks a batch dataset) and of the
// overview.
ColumnIDs Columns(const TableProjectServices& project, const SpectralModel* pFilter, const OSCModel& osc, bool bBatch,
                  Table eTable);
ColumnIDs OverViewColumns(const TableProjectServices& project);

// The tables with their row and column identifiers; bBatch marks a batch
// dataset.
std::unique_ptr<ProjectData> ComponentTable(const TableProjectServices& project, const SpectralModel& filter,
                                            bool bBatch, Table eTable, const std::list<int>* pComponents);
std::unique_ptr<ProjectData> OverView(const TableProjectServices& project, const SpectralModel& filter,
                                      const std::list<int>* pComponents);
} // namespace OSCTables
