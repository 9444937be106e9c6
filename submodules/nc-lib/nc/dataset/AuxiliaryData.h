// Auxiliary vectors of a project: value vectors with one value per
// observation, each tagged with a variable identifier and kept under a model
// number (0 for vectors that belong to every model). The project keeps one
// collection in its stream "ncauxiliarydata"; converters of older projects
// read it to learn which variables came from which model.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class DatasetProjectServices;

// One auxiliary vector and its tags.
struct VectorAndID
{
    std::uint32_t muVarID = 0;
    bool mbFlag = true; // stored in two bytes (0xFFFF or 0)
    std::int16_t mnNumber = -1;
    std::int32_t miSourceModel = -1; // the model the vector was taken from
    std::int32_t miValue = 0;
    NCDataVector<float> mValues; // one value per observation, -99 missing
};

class AuxiliaryData : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    AuxiliaryData() = default;
    AuxiliaryData(const AuxiliaryData&) = delete;
    AuxiliaryData& operator=(const AuxiliaryData&) = delete;
    ~AuxiliaryData() override;

    // Adds a record after the records already kept under that key.
    void Add(int iKey, const VectorAndID& record);
    int Size() const noexcept { return static_cast<int>(mmapEntries.size()); }

    // One row per record: the records of key 0, then (key not 0) those of
    // the key, in the order they were added; as many columns as the first
    // record has values (shorter records are padded with -99, longer ones cut).
    NCDataMatrix<float> GetAuxiliaryData(int iKey) const;
    // The variable identifiers of the same records; cached per key.
    NCIntegralVector<unsigned int, 0u> GetAuxiliaryVarIDs(int iKey) const;
    // The identifiers of every record, in key order, taken from that model.
    NCIntegralVector<unsigned int, 0u> GetVarIDsFromModel(int iModel) const;
    // The first record of that key (key 0 not included) with that identifier.
    bool FindAuxiliaryData(int iKey, unsigned int uVarID, bool& rbFlag, short& rnNumber, int& riModel) const;
    // The number of records kept for every model (key 0); cached per key.
    int SizeModel(int iKey) const;
    // Keeps, in every record, the values at the 1-based positions, in that
    // order; a position outside a record's values gives -99.
    void Reduce(const NCIntegralVector<int, NCMissing::kMisInt>& positions);
    void ClearCachedData();
    void Clear();

    // The collection of the project's stream; null when the project has no
    // source or no such stream, or when the stream cannot be read.
    static std::unique_ptr<AuxiliaryData> Load(const DatasetProjectServices& project);

private:
    std::multimap<int, std::shared_ptr<VectorAndID>> mmapEntries;
    mutable std::map<int, NCIntegralVector<unsigned int, 0u>> mmapVarIDCache;
    mutable std::map<int, int> mmapSizeCache;
};
