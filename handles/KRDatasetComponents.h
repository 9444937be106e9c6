// What one prediction request hands the project core: the caller's rows as
// temporary observations of the project with their values, the variables of
// the columns and the caller's lagged values.
//
// 1. Row r of the values belongs to observation information r; the columns
//    follow the variable identifiers.
// 2. The observation informations belong to the project's observation table
//    (temporary observations); the components only point at them and live
//    for one request.
// 3. The name counters are process-wide and atomic: requests on different
//    threads and projects never draw the same number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"

class KRProject;
class NCProject;

class KRDatasetComponents
{
public:
    using LagData = std::map<std::uint32_t, std::map<int, float>>;

    explicit KRDatasetComponents(const NCIntegralVector<unsigned int, 0u>& varIDs);

    // Appends a row: its observation information and a copy of its values
    // (one per variable identifier).
    void AppendObservation(const ObservationInfo* pInfo, const NCDataVector<float>& row);
    void SetLagData(const LagData& lagData) { mLagData = lagData; }
    // Keeps the rows the model may predict: for a phase model of a batch
    // project those of its phase, less the rows its workset's phase
    // trimming excludes; NCError "There are no observations in the
    // predictionset for model {1}." when none remain. Others keep every row.
    void TrimToModel(const NCProject& rProject, int iModel);
    // NCError "There are no observations in the predictionset for model
    // {1}." with the model's name (its number when the project has none).
    [[noreturn]] static void ThrowNoObservations(const NCProject& rProject, int iModel);

    const ObservationInfoVector& GetObservationInfos() const { return mObservationInfos; }
    const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const { return mVarIDs; }
    const NCDataMatrix<float>& GetValues() const { return mValues; }
    const LagData& GetLagData() const { return mLagData; }

private:
    ObservationInfoVector mObservationInfos;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    NCDataMatrix<float> mValues;
    LagData mLagData;
};

// Makes the observation information of each new row: a temporary
// observation of the project handle with a generated name.
class ObservationInfoFactory
{
public:
    virtual ~ObservationInfoFactory() = default;

    // An empty information (class 0) with a new temporary identifier of the
    // project handle and strName as its first identifier.
    static std::unique_ptr<ObservationInfo> GetObservationInfoTemplate(KRProject& rProject, const std::string& strName);

    // "From R_<serial>_Obs<row>", the serial number process-wide; further
    // identifier series up to iSeriesCount get "A".
    virtual std::unique_ptr<ObservationInfo> CreateObservationInfo(KRProject& rProject, int iRow, int iSeriesCount);
};

// The caller's lagged values as the block of rows before the first new
// observation: D rows (D the largest lag of any variable, at least 1 to
// count, but at most iMaxDepth), one column per identifier, lag L of a
// variable in row D + 1 - L, everything else missing. Lags below 1 have no
// row and are left out, and so are lags beyond iMaxDepth: a caller may set
// any lag, and one the reader never reaches must not size the block. An
// empty matrix when there are no columns or no lag of 1 or more.
NCDataMatrix<float> BuildExternalLagBlock(const KRDatasetComponents::LagData& lagData,
                                          const std::vector<std::uint32_t>& columnIDs, int iMaxDepth);
