// The services of a project that result tables and their identifiers call
// (ColumnIDs, RowIDs, ProjectData and the table utilities).
//
// 1. The project implements them; the identifiers never own the project:
//    ColumnIDs keeps a weak reference taken from GetSharedTableProject(), so
//    a table outlives its project harmlessly (its names become empty).
// 2. Every service is const and reads only; the identifiers change nothing in
//    the project.
// 3. The interface has no base of its own, so that the project can derive
//    from it beside the dataset services without a second project base.
#pragma once

#include <cstdint>
#include <memory>

class NCVariables;
class NCObservations;
class NCDataContainerBase;
class NCDataSet;
class ModelInfo;

class TableProjectServices
{
public:
    virtual ~TableProjectServices() = default;

    // The project's variables and observations, whose user identifiers name
    // the columns and rows of a table.
    virtual const NCVariables& GetVariables() const = 0;
    virtual const NCObservations& GetObservations() const = 0;

    // The stamps of the last change of the variables' and the
    // observations' names (VarObs::GetNamesStamp): equal stamps, the same
    // names.
    struct NameStamps
    {
        std::uint64_t muVariables = 0;
        std::uint64_t muObservations = 0;
        bool operator==(const NameStamps&) const = default;
    };
    NameStamps GetNameStamps() const;

    // The data container of a model (its data type and its used alias
    // lists); null when the project has none for that model number.
    virtual std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel) const = 0;

    // The descriptor of a model (its kind and component counts); null when
    // the project holds no model of that number.
    virtual std::shared_ptr<const ModelInfo> GetModelInfo(int iModel) const = 0;

    // The dataset of that number, null when the project holds none.
    virtual std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const = 0;

    // The shared reference the project holds of itself, empty when the
    // project is not owned by a shared pointer. Identifiers bind their weak
    // project link to it.
    virtual std::shared_ptr<const TableProjectServices> GetSharedTableProject() const = 0;

protected:
    TableProjectServices() = default;
    TableProjectServices(const TableProjectServices&) = default;
    TableProjectServices& operator=(const TableProjectServices&) = default;
};
