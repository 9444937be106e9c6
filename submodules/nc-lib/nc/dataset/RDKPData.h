// RDKPData: the batch structure of the datasets of a reduced project (a
// project that keeps models without the datasets they were built from): per
// dataset number, the dataset's batch information and the unique identifiers
// of its observations in row order. The project keeps one store in its
// stream "ncRDKPData", which starts with the light header "RDKPDATA" version 1
// written and checked by the caller, followed by the store's directory.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>

#include "nc/dataset/BatchInfo.h"
#include "nc/mat/IntegralVector.h"

class DatasetProjectServices;
class NCDataSet;

class RDKPData
{
public:
    static constexpr const char* kMagic = "RDKPDATA";
    static constexpr std::uint16_t kVersion = 1;

    explicit RDKPData(DatasetProjectServices& project) : mpProject(&project) {}
    RDKPData(const RDKPData&) = delete;
    RDKPData& operator=(const RDKPData&) = delete;
    ~RDKPData();

    // Records the dataset's batch information (shared with a loaded dataset)
    // and its observation identifiers under its number, replacing earlier ones.
    void Add(const std::shared_ptr<const NCDataSet>& dataset);
    // The batch information kept for the number, or null.
    std::shared_ptr<BatchInfoVector> GetBatchInfoVector(int iNumber) const;
    // The observation identifiers kept for the number, or null.
    const NCIntegralVector<unsigned int, 0u>* GetObservationIDs(int iNumber) const;

    // Writes the directory of the store (the caller writes the light header
    // first); true when the stream is still good.
    bool UnLoad(std::ostream& os) const;
    // Reads the directory into an empty store (the caller checks the light
    // header first); missing or unreadable entries leave their map empty.
    // False only for a class version other than 1 or a store that is not empty.
    bool ReLoad(std::istream& is);

    // Writes the light header and the store into the project's stream
    // "ncRDKPData"; false when the project has no source or the write fails.
    bool Save() const;

    std::uint16_t GetReadVersion() const noexcept { return mnReadVersion; }
    std::uint16_t& ReadVersion() noexcept { return mnReadVersion; }

private:
    std::uint16_t mnReadVersion = 0;
    std::uint16_t mnClassVersion = kVersion;
    const char* mszMagic = kMagic;
    std::map<std::int32_t, std::shared_ptr<BatchInfoVector>> mmapBatchInfo;
    std::map<std::int32_t, NCIntegralVector<unsigned int, 0u>> mmapObservationIDs;
    DatasetProjectServices* mpProject;
};
