// The project's store and cache of compound datasets: each is written to the
// stream "NCData" + its uuid, read back on demand, and cached weakly so that
// one uuid yields one object while somebody holds it.
//
// The factory has no lock of its own: the project calls it only while
// holding its compound-dataset mutex, and so must any other caller.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/uuid/uuid.hpp>

class CompoundDataset;
class DatasetProjectServices;
class FullCompoundDataset;

class CompoundDatasetFactory
{
public:
    // The project owns the factory and outlives it.
    explicit CompoundDatasetFactory(DatasetProjectServices& project);
    CompoundDatasetFactory(const CompoundDatasetFactory&) = delete;
    CompoundDatasetFactory& operator=(const CompoundDatasetFactory&) = delete;

    // The uuid that stands for the project's first dataset alone when no
    // stream of its name exists: first byte 1, the others 0.
    static boost::uuids::uuid ReservedID();
    // "NCData" followed by the uuid's text form.
    static std::string StreamName(const boost::uuids::uuid& id);

    // Empties both caches.
    void clear();
    // Writes the view to its stream and drops its cache entry; NCError
    // "Saving data source failed." when the stream cannot be opened or
    // written (the caches are then unchanged).
    void SaveDataSet(const CompoundDataset& view) const;
    // The cached, stored or (reserved uuid) built view. NCError "Could not
    // load data source." for a stream that cannot be read, "Could not find
    // data source." for an unknown uuid.
    std::shared_ptr<CompoundDataset> GetDataSet(const boost::uuids::uuid& id) const;
    // The cached full dataset, or a new one over GetDataSet(id).
    std::shared_ptr<FullCompoundDataset> GetFullDataSet(const boost::uuids::uuid& id) const;

private:
    DatasetProjectServices& mrProject;
    mutable std::map<boost::uuids::uuid, std::weak_ptr<CompoundDataset>> mViews;
    mutable std::map<boost::uuids::uuid, std::weak_ptr<FullCompoundDataset>> mFulls;
};
