// The preprocessing parameters of a model as one-row tables (scaling
// weights and centring offsets of the X and Y terms) and the Y-related
// profiles of models fitted by the O2PLS method.
//
// 1. X-side values and columns follow one reconstruct decision: the
//    request's switch for the quantities whose catalogue row reconstructs,
//    none for the others.
// 2. Y-side values are never reconstructed.
// 3. A Y-related profile row is one column of the model's profile matrix,
//    found by the Y term's position; a term that is no Y term is refused.
#include <string>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::OneRow;

namespace
{
using NCMissing::kMis;

using Matrix = NCDataMatrix<float>;

// Wraps a single row of values under a single name. The model number is the one integer supplied
// to szFormat, so the label can use no other. For example, values of 1 x 5 need five column
// identifiers.
std::unique_ptr<ProjectData> OneRowTable(const NCProject& project, const char* szFormat, int iModel,
                                         const ColumnIDs& columns, const Matrix& values)
{
    const NCStringVector names(std::vector<std::string>{FormatInts(szFormat, {iModel})});
    return std::make_unique<ProjectData>(RowIDs(names, project, nullptr, nullptr, nullptr), columns, values);
}
} // namespace

// The switch is a request: GetModelVectorQuantity replaces it by No when the catalogue row does
// not reconstruct.
std::unique_ptr<ProjectData> GetProjectData::GetXWeights(int iModel, TriState::State eReconstruct) const
{
    return GetModelVectorQuantity(ResultCatalogue::ModelVector::XWeights, iModel, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetXOffsets(int iModel, TriState::State eReconstruct) const
{
    return GetModelVectorQuantity(ResultCatalogue::ModelVector::XOffsets, iModel, eReconstruct);
}

// Takes no reconstruct switch and passes No, which keeps Y-side columns and values in the model's
// own terms.
std::unique_ptr<ProjectData> GetProjectData::GetYWeights(int iModel) const
{
    return GetModelVectorQuantity(ResultCatalogue::ModelVector::YWeights, iModel, TriState::No);
}

std::unique_ptr<ProjectData> GetProjectData::GetYOffsets(int iModel) const
{
    return GetModelVectorQuantity(ResultCatalogue::ModelVector::YOffsets, iModel, TriState::No);
}

// Builds the columns here and takes the values from GetModelVectorMatrix, with one model and one
// switch for both, so that the two sides agree in length.
std::unique_ptr<ProjectData> GetProjectData::GetModelVectorQuantity(ResultCatalogue::ModelVector e, int iModel,
                                                                    TriState::State eReconstruct) const
{
    const ResultCatalogue::ModelVectorRow& row = ResultCatalogue::Row(e);
    // The effective switch is fixed before columns or values are made. If only one of them were
    // reconstructed, their counts could differ: a request of Yes on a row without bReconstruct
    // becomes No for both.
    const TriState::State eSwitch = row.bReconstruct ? eReconstruct : TriState::No;
    // The empty argument gives no model in advance, so it is found by number; the result is then
    // passed to the matrix call instead of being looked up again there.
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, eSwitch);
    return OneRowTable(mrProject, row.szLabel, iModel, columns,
                       *mMatrix.GetModelVectorMatrix(e, iModel, eSwitch, model));
}

std::unique_ptr<ProjectData> GetProjectData::GetYRelatedProfiles(int iModel, const ColumnTerms* pTerms) const
{
    return GetO2PLSProfileQuantity(ResultCatalogue::O2PLSProfile::YRelatedProfiles, iModel, pTerms);
}

// Table side of the profile rows: one row per requested Y term, or per term from the catalogue
// row's getTerms when no list is given. The values come from GetO2PLSProfileMatrix, which applies
// the same default.
std::unique_ptr<ProjectData> GetProjectData::GetO2PLSProfileQuantity(ResultCatalogue::O2PLSProfile e, int iModel,
                                                                     const ColumnTerms* pTerms) const
{
    const ResultCatalogue::O2PLSProfileRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    // Profiles have no reconstruct switch, so the columns are requested with No to match the
    // unreconstructed values.
    const ColumnIDs columns = TermColumns(row.eColumns, iModel, TriState::No);
    const ColumnTerms& terms = pTerms ? *pTerms : *row.getTerms(model);
    // Receives the original pTerms, null included. Both layers then choose their terms by the same
    // rule from the same model, which keeps row names and matrix rows in the same order.
    const auto pValues = mMatrix.GetO2PLSProfileMatrix(e, iModel, pTerms, model);
    // The false argument turns off decoding in TermTable; the values go into the table as the
    // matrix layer returned them.
    return TermTable(iModel, terms, FormatInts(row.szLabel, {iModel}), false, columns, *pValues);
}

// Entry for callers that may already hold the model. The braces fill the catalogue model in the
// order projection, predictive, O2PLS, so the pointer must go into the slot that fits its type;
// here it is the first.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXWeightsMatrix(int iModel,
                                                                        std::shared_ptr<const ProjectionModel> p,
                                                                        TriState::State eReconstruct) const
{
    return GetModelVectorMatrix(ResultCatalogue::ModelVector::XWeights, iModel, eReconstruct, {std::move(p), {}, {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXOffsetsMatrix(int iModel,
                                                                        std::shared_ptr<const ProjectionModel> p,
                                                                        TriState::State eReconstruct) const
{
    return GetModelVectorMatrix(ResultCatalogue::ModelVector::XOffsets, iModel, eReconstruct, {std::move(p), {}, {}});
}

// The predictive model goes into the second slot of the catalogue model, and the switch is fixed
// at No as in the table getter.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYWeightsMatrix(int iModel,
                                                                        std::shared_ptr<const PredictiveModel> p) const
{
    return GetModelVectorMatrix(ResultCatalogue::ModelVector::YWeights, iModel, TriState::No, {{}, std::move(p), {}});
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYOffsetsMatrix(int iModel,
                                                                        std::shared_ptr<const PredictiveModel> p) const
{
    return GetModelVectorMatrix(ResultCatalogue::ModelVector::YOffsets, iModel, TriState::No, {{}, std::move(p), {}});
}

// Finds the model of the row's family, lets the row's get function read the vector from it, and
// turns that vector into a matrix of one row.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetModelVectorMatrix(ResultCatalogue::ModelVector e, int iModel,
                                                                           TriState::State eReconstruct,
                                                                           const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::ModelVectorRow& row = ResultCatalogue::Row(e);
    // Repeated from the table layer because GetXWeightsMatrix and GetXOffsetsMatrix arrive here
    // directly. A switch already set to No by the table layer stays No, so applying the rule twice
    // changes nothing.
    const TriState::State eSwitch = row.bReconstruct ? eReconstruct : TriState::No;
    return OneRow(row.get(GetCatalogueModel(row.eFamily, iModel, given), eSwitch));
}

GetProjectDataMatrix::MatrixPtr
GetProjectDataMatrix::GetYRelatedProfilesMatrix(int iModel, const ColumnTerms* pTerms,
                                                std::shared_ptr<const NCO2PLSModel> p) const
{
    return GetO2PLSProfileMatrix(ResultCatalogue::O2PLSProfile::YRelatedProfiles, iModel, pTerms,
                                 {{}, {}, std::move(p)});
}

// Picks one column of the profile matrix per Y term and lays it down as a row of the result.
// Errors are raised for a model without components and for a term position beyond the profile's
// columns.
GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetO2PLSProfileMatrix(ResultCatalogue::O2PLSProfile e, int iModel,
                                                                            const ColumnTerms* pTerms,
                                                                            const ResultCatalogue::Model& given) const
{
    const ResultCatalogue::O2PLSProfileRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = GetCatalogueModel(row.eFamily, iModel, given);
    const NCO2PLSModel& rModel = *model.pO2PLS;
    // Checked before the profile is read, so a model without components ends with the catalogue
    // row's own message.
    if (rModel.GetComponents() < 1)
        throw NCError(ExceptionMessage(row.szNoComponents));
    const ColumnTerms& terms = pTerms ? *pTerms : *row.getTerms(model);
    const Matrix S = row.get(model);
    // The shape is turned round against S: terms become rows and the rows of S become columns.
    // With 2 terms and an S of 5 x 3 the result is 2 x 5. Cells start as missing and are then
    // filled term by term.
    auto pResult = std::make_unique<Matrix>(terms.Size(), S.SizeRows(), kMis);
    for (int t = 1; t <= terms.Size(); ++t) {
        // The position is the term's place among the model's responses, not its place in the
        // requested list. If the first requested term is the model's third response, row 1 is read
        // from column 3.
        const int j = GetResponsePosition(rModel, terms[t], iModel);
        // Keeps the read below within S: with 3 columns, position 3 is accepted and position 4
        // raises the error.
        if (j > S.SizeColumns())
            throw NCError(ExceptionMessage("Could not create data."));
        // Both indexes start at 1, and l runs along the rows of S while the response column j
        // stays fixed.
        for (int l = 1; l <= S.SizeRows(); ++l)
            (*pResult)(t, l, S[l][j]);
    }
    return pResult;
}
