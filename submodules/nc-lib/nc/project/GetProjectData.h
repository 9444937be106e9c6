// GetProjectData: the result accessor that makes result tables (ProjectData)
// of a project's stored values: a dataset's values by variable and by
// observation, and the cross-validated scores of a model from every round.
//
// 1. The accessor caches nothing: every call reads the dataset or the model
//    afresh through the project, which keeps its own caches.
// 2. Values are the stored ones, in dataset units, without local centring;
//    -99 marks a missing value. Every row of a dataset table is marked for
//    date-time decoding.
// 3. Position lists are 1-based, kept in their order with repeats; the
//    accessor checks them against the source (NCError), so that no caller's
//    position reaches a container unchecked.
//
// Errors: NCError with a text for the user ("Illegal index for dataset.",
// "Dataset {1} could not be loaded.", ...). Not thread-safe beyond what the
// project's caches guard: calls on one project are serialised by the caller.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/IntegralVector.h"

class ColumnIDs;
class NCDataContainerBase;
class NCFullDataContainerBase;
class NCProject;
class ProjectData;
template <typename FloatType>
class NCDataMatrix;

class GetProjectData
{
public:
    using IntegerList = std::list<int>;

    explicit GetProjectData(const NCProject& project);

    // One result vector per listed variable of the dataset (all in column
    // order without a list, none for an empty list), named "DS<n>.<id>";
    // one item per observation, those of batch iBatch (1-based) and phase
    // iPhase only when they are not 0.
    std::unique_ptr<ProjectData> GetVarDS(int iDataSet, const IntegerList* pVariables, int iBatch, int iPhase) const;
    // One result vector per listed observation (all for a null or empty
    // list), named "DS<n>.<id>"; one item per variable of the dataset.
    std::unique_ptr<ProjectData> GetObsDS(int iDataSet, const IntegerList* pObservations) const;
    // The items of GetVarDS and of GetObsDS.
    ColumnIDs GetVarDSColumnIDs(int iDataSet, int iBatch, int iPhase) const;
    ColumnIDs GetObsDSColumnIDs(int iDataSet) const;

    // The values of a prediction set by variable: one result vector per
    // listed variable (all without a list), named "PS.<id>"; one item per
    // observation of the set, those of batch iBatch and phase iPhase only
    // when they are not 0. The set is the project's active prediction set.
    std::unique_ptr<ProjectData> GetVarPS(const NCFullDataContainerBase& set, const IntegerList* pVariables, int iBatch,
                                          int iPhase) const;

    // The cross-validated scores of component iComponent from every round of
    // the model: one result vector per round ("M<m>.t[<a>]cv[<r>]"), one
    // item per observation of the model. NCError "No set of crossvalidated
    // T's are available for model {1}." when the model keeps none.
    std::unique_ptr<ProjectData> GetTcv(int iModel, int iComponent) const;

    // Row k of the result is column list[k] of the values (observations by
    // variables); without a list the transposed values. NCError for a
    // position outside the columns.
    static NCDataMatrix<float> FillVariableDataSetMatrix(const NCDataMatrix<float>& values, const IntegerList* pList);
    // Row k of the result is row list[k] of the values for a non-empty list,
    // else a copy of the values.
    static NCDataMatrix<float> FillObservationDataSetMatrix(const NCDataMatrix<float>& values,
                                                            const IntegerList* pList);

    // The positions (1-based, in source order) of the container's
    // observations that belong to batch iBatch (1-based index into its
    // batches) and to phase iPhase; null when both are 0 (all). NCError
    // "Illegal batch index." for a batch index outside the batches.
    static std::unique_ptr<NCIntegralVector<int, -99>> SelectBatchPhase(const NCProject& project,
                                                                       const NCDataContainerBase& container,
                                                                       int iBatch, int iPhase);

private:
    // One result vector per listed variable of the source, one item per
    // observation kept by the batch and phase selection.
    std::unique_ptr<ProjectData> VariableTable(const NCFullDataContainerBase& source,
                                               const NCIntegralVector<unsigned int, 0u>& varIDs,
                                               const std::vector<int>& varAliases, const IntegerList* pVariables,
                                               int iBatch, int iPhase, const std::string& strPattern) const;
    // The dataset number, checked against 1 .. the project's last dataset.
    void CheckDataSetNumber(int iDataSet, bool bUpperBound) const;

    const NCProject& mrProject;
};
