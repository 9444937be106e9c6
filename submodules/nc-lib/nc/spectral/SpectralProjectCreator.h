// Splicing float matrices for the datasets that filters make: rows of one
// matrix appended below another, and columns of one inserted into another
// (new cells missing until written). Every index is checked before anything
// changes: a row, column or list entry outside its matrix or list fails the
// precondition (PreconditionViolation) and leaves the target as it was.
//
// SpectralProject turns a fitted filter (a chain, or one of the two
// time-series wavelet filters) into a new dataset of the project and stores
// the filter with it. Invariants:
//  1. the new dataset has one column per X column of the full selection for
//     filters that keep their variables: the columns a filter loses at the
//     spectrum edges come back all missing and excluded;
//  2. a variable made by the same filter from the same source is the same
//     project variable (its unique identifier is found by name), unless a
//     dataset holds those variables on those observations already: then the
//     new variables get new names ("_1", ...) and new identifiers;
//  3. a dataset is created and stored with its filter, or nothing of it
//     stays: a failed creation, filter store or project save removes the
//     dataset and the hidden "$" copies it added and throws NCError.
// Runs on the calling thread; the project and its containers guard their own
// identifiers.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/spectral/SpectralModel.h"

class DatasetComponents;
class DatasetProjectServices;
class FullCompoundDataset;
class InfosByUserID;
class NCProgress;
class PreprocessDataSelection;
class PreprocessDataSourceAdapter;

class SpectralProject
{
public:
    // Thrown by value when the selected rows and columns are not all in the
    // source (1); 0 is for callers that convert other failures.
    enum ErrorType
    {
        eOtherError = 0,
        eDataNotFound = 1
    };
    using BlockMap = std::map<std::string, VariableInfo::EVariableBlock>;

    explicit SpectralProject(std::shared_ptr<FullCompoundDataset> pDataset);
    virtual ~SpectralProject();
    SpectralProject(const SpectralProject&) = delete;
    SpectralProject& operator=(const SpectralProject&) = delete;

    // The source's project; null when there is no source or it is gone.
    std::shared_ptr<DatasetProjectServices> GetProject() const;

    // Runs the fitted filter (a chain or a time-series filter with its
    // source dataset numbers and identifier) over the adapter's selection,
    // creates the dataset named strName in the project (the source's own),
    // stores the filter with it and saves the project. The new dataset's
    // number, or -1 when the progress was cancelled (nothing changed).
    // Throws ErrorType 1 when the selection is not in the source, NCError
    // when the dataset cannot be created or stored (rolled back), and passes
    // on the exceptions of the filter.
    int CreateSpectralDataset(const char* szName, const std::shared_ptr<DatasetProjectServices>& pProject,
                              PreprocessDataSourceAdapter* pAdapter, const std::shared_ptr<SpectralModel>& pFilter,
                              const std::vector<int>& datasets, NCProgress* pProgress);

    // A new info (owned by the caller) for an output column continuing the
    // source variable: the prefix before its name, the name kept in the
    // original-ID series, the unique ID of the project variable of that name
    // when the index has one, else a new one. Excluded moves X to block 2
    // and Y to 3; bToY moves a quantitative variable to Y.
    VariableInfo* GetVariableInfo(const VariableInfo* pSource, const char* szPrefix, bool bToY, bool bExclude,
                                  const InfosByUserID* pIndex, const BlockMap* pBlocks) const;
    // A new quantitative info (owned by the caller) for a new variable named
    // szName, or name_1, name_2 ... when that is empty or used in this call.
    QuantitativeVariableInfo* GetWCVariableInfo(const char* szName, const InfosByUserID* pIndex,
                                                std::set<std::string>& rUsed) const;
    // Whether a dataset of the project shares variables and observations
    // with the new ones (so the new variables must be renamed).
    bool NeedsNewVariableNames(DatasetComponents& components) const;
    // Puts back, as all-missing excluded columns, the X columns of the full
    // selection that the reduced one lacks.
    void AddEmptyEdgeEffectsColumns(const PreprocessDataSelection* pFull, const PreprocessDataSelection* pReduced,
                                    DatasetComponents& components, const std::shared_ptr<SpectralModel>& pFilter,
                                    std::shared_ptr<const InfosByUserID>& rpIndex, bool bNewNames) const;

protected:
    // A new info for an output row from its source row (index and text as
    // the variants use them; the default ignores the index).
    virtual std::unique_ptr<ObservationInfo> GetObservationInfo(const ObservationInfo* pSource, int iIndex,
                                                                const char* szText);
    // The filtered matrix and the source row of each of its rows.
    virtual void GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                                    PreprocessDataSourceAdapter* pAdapter, std::shared_ptr<SpectralModel> pFilter,
                                    NCProgress* pProgress);
    // Steps 1 to 4 of the default transformed part, shared by the variants.
    void TransformSelection(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                            PreprocessDataSourceAdapter* pAdapter, const SpectralModel& filter,
                            NCProgress* pProgress) const;

    std::shared_ptr<FullCompoundDataset> mpDataset;
    int miOriginalIDSeries = 0;
};

// The dataset of a wavelet compression of time series: one row per kept
// coefficient, the compressed X columns then the Y columns, which the
// derived object computes and keeps with one name per row. Serves only the
// compression filter.
class FWCTS : public SpectralProject
{
public:
    using SpectralProject::SpectralProject;

protected:
    // Index -1: the default info without a text. Otherwise a new info named
    // by the index-th row name (then the text), with a new unique ID.
    std::unique_ptr<ObservationInfo> GetObservationInfo(const ObservationInfo* pSource, int iIndex,
                                                        const char* szText) override;
    // A copy of the compressed matrix; the rows are left as passed.
    void GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                            PreprocessDataSourceAdapter* pAdapter, std::shared_ptr<SpectralModel> pFilter,
                            NCProgress* pProgress) override;
    virtual const NCDataMatrix<float>* GetSelectedWC() = 0;
    virtual const NCStringVector* GetObsNameStrings() = 0;
};

// The dataset of a wavelet denoising of time series: the filtered rows
// thinned to every D-th (rows 1, 1 + D, ...) for the filter's decimation
// number D. Serves only the time-series denoising filter.
class FWDTS : public SpectralProject
{
public:
    using SpectralProject::SpectralProject;

protected:
    void GetTransformedPart(std::unique_ptr<NCDataMatrix<float>>& rpOut, NCIntVector& rRows,
                            PreprocessDataSourceAdapter* pAdapter, std::shared_ptr<SpectralModel> pFilter,
                            NCProgress* pProgress) override;
};

// Appends the chosen rows of source (all when null), each holding the chosen
// columns (all when null) in order, below target; target columns past them
// stay missing. Target must be at least as wide as the chosen columns.
void AppendRows(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector* rows,
                const NCIntVector* columns);
// Inserts the chosen source columns as a block before target column
// position (1 to columns + 1); target row r takes source row rows[r].
void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   int position, const NCIntVector& rows);
// For each entry k in order: a missing column inserted before target
// column columns[k], then source column columns[k] (rows mapped by rows)
// written into target column targets[k].
void InsertColumns(NCDataMatrix<float>& target, const NCDataMatrix<float>& source, const NCIntVector& columns,
                   const NCIntVector& targets, const NCIntVector& rows);
