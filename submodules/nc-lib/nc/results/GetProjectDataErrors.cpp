// Error tables of predictive models and prediction sets: RMSE and mean bias
// of estimation (E), cross-validation (cv) and prediction (P), by component
// (one column per Y variable) and by Y term (one column per component), the
// last-component forms and the RMSEcv progression of OPLS models.
//
// Row names of values that are not back-transformed carry the scale tag of
// the model's options ("(trans)" or "(as WS)"), except the cross-validation
// tables by term and the progression, whose values are always in data units.
#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/project/Project.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/results/RowIDs.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

using GetProjectDataDetail::TermRows;

namespace
{
using IntegerList = GetProjectData::IntegerList;

// The tag of values that are not back-transformed, from the model's options.
std::string Suffix(const NCModelOptions& options)
{
    // Both overrides are left at Default, so the tag follows the model's mbKeepScaled and
    // mbBackTransform options alone.
    return AddScaleTransformToRowID(options, TriState::Default, TriState::Default);
}

// "M<model>.<name>[<c>]<suffix>" per listed component.
NCStringVector ComponentNames(int iModel, const IntegerList& comps, const std::string& strName,
                              const std::string& strSuffix)
{
    // Row order is list order, and a component listed twice gives two rows. For iModel 2, strName
    // "RMSEP", components {1, 3} and an empty suffix the names are "M2.RMSEP[1]" and
    // "M2.RMSEP[3]".
    std::vector<std::string> names;
    for (const int c : comps)
        names.push_back('M' + std::to_string(iModel) + "." + strName + "[" + std::to_string(c) + "]" + strSuffix);
    return NCStringVector(names);
}

// The given list (an empty one is refused), else 1..A.
IntegerList ComponentsOrAll(const IntegerList* pComps, int A)
{
    // Null and empty mean different things: null asks for the default list, while an empty list is
    // an error. The numbers in a given list are not checked against A here.
    if (pComps && pComps->empty())
        throw NCError(ExceptionMessage("Could not create data."));
    if (pComps)
        return *pComps;
    // With A equal to 0 this yields an empty list without an error, unlike an empty list handed in
    // by the caller.
    IntegerList all;
    for (int c = 1; c <= A; ++c)
        all.push_back(c);
    return all;
}

// The terms given or the model's Y terms.
const ColumnTerms& TermsOrY(const ColumnTerms* pTerms, const ColumnTerms& yTerms)
{
    // The result is a reference, not a copy, so the chosen terms must outlive its use. The callers
    // in this file consume it within the same full expression.
    return pTerms ? *pTerms : yTerms;
}

// "M<model>.<name>(<primary name>)<suffix>" per term.
RowIDs PrimaryNameRows(const NCProject& project, int iModel, const ColumnTerms& terms, const std::string& strName,
                       const std::string& strSuffix)
{
    // The names are resolved here, at once, from each term's primary name, so no variable alias
    // plays a part. TermRows differs: it hands over aliases and a format for the terms.
    std::vector<std::string> names;
    // ColumnTerms is indexed from 1, hence the inclusive upper bound.
    for (int i = 1; i <= terms.Size(); ++i)
        names.push_back('M' + std::to_string(iModel) + "." + strName + "(" +
                        terms[i].GetPrimaryName(&project.GetVariables()) + ")" + strSuffix);
    return RowIDs(NCStringVector(names), project, nullptr, nullptr, nullptr);
}

// The model number escaped into a format that keeps "%s" for the term.
std::string TermFormat(int iModel, const std::string& strName, const char* szTail)
{
    // The number is written in directly and "%s" is left as literal text for the term name.
    // TermFormat(2, "RMSEcv", " progression") gives "M2.RMSEcv(%s) progression".
    return 'M' + std::to_string(iModel) + "." + strName + "(%s)" + szTail;
}

// Decides the default component list in GetErrorQuantity: when true and no list is given, only the
// last component gets a row.
bool FullModelOnly(const PredictiveModel& model)
{
    // The test is on the projection part, not on the PredictiveModel itself. The pointer form of
    // dynamic_cast gives null for another kind of model, where the reference form would throw.
    return dynamic_cast<const NCO2PLSModel*>(&model.GetProjectionPart()) != nullptr;
}
} // namespace

// Builds rows that keep their terms. strFormat must already hold the model number and still
// contain "%s" for the term, as TermFormat and FormatInts leave it.
RowIDs GetProjectDataDetail::TermRows(const NCProject& project, int iModel, const ColumnTerms& terms,
                                      const std::string& strFormat)
{
    const auto pContainer = project.GetModelDataContainer(iModel);
    // A model without a data container falls back to the single alias 1 instead of an empty list.
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>{1};
    return RowIDs(terms, project, aliases, strFormat.c_str(), nullptr);
}

// Gives the component numbers 1..A as column identifiers for the prediction set tables by term. A
// is the component count of the predictive model, not of the set.
ColumnIDs GetProjectData::GetYPredCVErrSEColumnIDs(int iModel) const
{
    const int A = mMatrix.GetPredictiveModel(iModel)->GetComponents();
    // The vector is sized to A up front and filled through 1-based access, so column k carries
    // component k.
    NCIntegralVector<unsigned int, 0u> ids(A);
    for (int k = 1; k <= A; ++k)
        ids(k) = static_cast<unsigned int>(k);
    return ColumnIDs(ColumnIDs::Component, ids, mrProject, iModel);
}

// ---- by component ---------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetErrorQuantity(ResultCatalogue::Error e, int iModel,
                                                              const IntegerList* pComps) const
{
    // The catalogue row steers the whole method: whether a prediction set is involved, the name in
    // the row labels and whose model number they show.
    const ResultCatalogue::ErrorRow& row = ResultCatalogue::Row(e);
    // A prediction set's statistic: the set is looked up before the model.
    ResultCatalogue::DistanceFrom from;
    // getSet is only tested here, as the mark of a prediction set's statistic. For a model's
    // statistic pPredictivePredictions is left unassigned and must not be read below.
    if (row.getSet)
        from.pPredictivePredictions = mMatrix.GetPredictivePredictions(iModel);
    // The model is needed for a set's statistic too, because its options supply the scale tag.
    from.pPredictive = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetCColumnIDs(iModel);
    const std::string strSuffix = Suffix(from.pPredictive->GetProjectionPart().GetModelOptions());
    IntegerList comps;
    // iNamed affects the row names only. Columns and values are still fetched with iModel, even
    // when the set reports another model number.
    int iNamed = iModel;
    if (row.getSet) {
        // For a set the default list runs to the set's own component count, which is read from the
        // predictions and not from the model.
        comps = ComponentsOrAll(pComps, from.pPredictivePredictions->GetComponents());
        if (row.bSetModelNumber)
            iNamed = from.pPredictivePredictions->GetModelNumber();
    } else {
        // Models whose cross-validation covers the full model only list it alone.
        const int A = from.pPredictive->GetComponents();
        // With A = 4 and no list, an O2PLS projection part gives {4} and another model gives {1,
        // 2, 3, 4}. An explicit list bypasses this shortcut, and an empty one still throws in
        // ComponentsOrAll.
        comps = !pComps && FullModelOnly(*from.pPredictive) ? IntegerList{A} : ComponentsOrAll(pComps, A);
    }
    // Names and values are both built from comps, so row i of the matrix belongs to name i.
    // Changing the list between the two calls would mislabel the values.
    const RowIDs rows(ComponentNames(iNamed, comps, row.szName, strSuffix), mrProject, nullptr, nullptr, nullptr);
    // The objects already looked up travel along in from, so the matrix layer receives the same
    // model and set that named the rows.
    const auto pValues = mMatrix.GetErrorMatrix(e, iModel, &comps, from);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// Splits into two paths that differ in columns, row naming and default terms. Model statistics use
// TermRows, set statistics use PrimaryNameRows with the scale tag.
std::unique_ptr<ProjectData> GetProjectData::GetErrorByTermQuantity(ResultCatalogue::Error e, int iModel,
                                                                    const ColumnTerms* pTerms) const
{
    const ResultCatalogue::ErrorRow& row = ResultCatalogue::Row(e);
    ResultCatalogue::DistanceFrom from;
    if (!row.getSet) {
        // A model's statistic: rows by the aliases of the model's data, no scale tag.
        from.pPredictive = mMatrix.GetPredictiveModel(iModel);
        const ColumnIDs columns = GetR2XCumColumnIDs(iModel);
        const RowIDs rows = TermRows(mrProject, iModel, TermsOrY(pTerms, *from.pPredictive->GetYTerms()),
                                     TermFormat(iModel, row.szName, ""));
        // pTerms is passed on as given, possibly null, while the rows have resolved it through
        // TermsOrY. Both sides must settle on the same default Y terms, or the values end up under
        // the wrong names.
        const auto pValues = mMatrix.GetErrorByTermMatrix(e, iModel, pTerms, from);
        return std::make_unique<ProjectData>(rows, columns, *pValues);
    }
    // The set is fetched before the model, as in GetErrorQuantity, so a failing set lookup is
    // reported first.
    from.pPredictivePredictions = mMatrix.GetPredictivePredictions(iModel);
    from.pPredictive = mMatrix.GetPredictiveModel(iModel);
    const ColumnIDs columns = GetYPredCVErrSEColumnIDs(iModel);
    const int iNamed = row.bSetModelNumber ? from.pPredictivePredictions->GetModelNumber() : iModel;
    // The default terms here are the Y terms of the prediction set, whereas the model branch above
    // takes those of the model.
    const RowIDs rows = PrimaryNameRows(mrProject, iNamed, TermsOrY(pTerms, *from.pPredictivePredictions->GetYTerms()),
                                        row.szName, Suffix(from.pPredictive->GetProjectionPart().GetModelOptions()));
    const auto pValues = mMatrix.GetErrorByTermMatrix(e, iModel, pTerms, from);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}

// This wrapper and the five below differ only in the catalogue key. A null pComps selects the
// default list of GetErrorQuantity.
std::unique_ptr<ProjectData> GetProjectData::GetRMSEE(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::RMSEE, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetRMSEcv(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::RMSEcv, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEE(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::MBEE, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEcv(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::MBEcv, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetRMSEP(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::RMSEP, iModel, pComps);
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEP(int iModel, const IntegerList* pComps) const
{
    return GetErrorQuantity(ResultCatalogue::Error::MBEP, iModel, pComps);
}

// ---- by Y term ------------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetRMSEcvPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    // The key is the one used by GetRMSEcv; the generic method called decides whether components
    // become rows or columns.
    return GetErrorByTermQuantity(ResultCatalogue::Error::RMSEcv, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEcvPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetErrorByTermQuantity(ResultCatalogue::Error::MBEcv, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetRMSEPPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetErrorByTermQuantity(ResultCatalogue::Error::RMSEP, iModel, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEPPerComponent(int iModel, const ColumnTerms* pTerms) const
{
    return GetErrorByTermQuantity(ResultCatalogue::Error::MBEP, iModel, pTerms);
}

// ---- last component -------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetLastPerComponentProjectData(int iModel,
                                                                            std::unique_ptr<ProjectData> pTable) const
{
    // The last component is taken from the width of the finished table, so it matches whatever the
    // table builder produced.
    const int n = pTable->mData.SizeColumns();
    // Columns count from 1, so a table without columns has no last one to read, and the copy below
    // would ask for column 0.
    if (n == 0)
        throw NCError(ExceptionMessage("Model {1} has no components.") % iModel);
    // Only column n survives: a table of 3 terms by 4 components becomes 3 by 1, holding the
    // values of component 4.
    NCDataMatrix<float> last(pTable->mData.SizeRows(), 1);
    for (int i = 1; i <= last.SizeRows(); ++i)
        last(i, 1, pTable->mData[i][n]);
    // The row identifiers are reused unchanged, so the rows read the same as in the full table.
    // pTable is owned by this call and is released once the new table exists.
    return std::make_unique<ProjectData>(pTable->mRowIDs, GetLastCompColumnIDs(iModel), last);
}

std::unique_ptr<ProjectData> GetProjectData::GetRMSEcvPerComponentLast(int iModel, const ColumnTerms* pTerms) const
{
    // The full table is built first and then cut down, so this costs as much as the table of all
    // its components and fails under the same conditions.
    return GetLastPerComponentProjectData(iModel, GetRMSEcvPerComponent(iModel, pTerms));
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEcvPerComponentLast(int iModel, const ColumnTerms* pTerms) const
{
    return GetLastPerComponentProjectData(iModel, GetMBEcvPerComponent(iModel, pTerms));
}

std::unique_ptr<ProjectData> GetProjectData::GetRMSEPPerComponentLast(int iModel, const ColumnTerms* pTerms) const
{
    return GetLastPerComponentProjectData(iModel, GetRMSEPPerComponent(iModel, pTerms));
}

std::unique_ptr<ProjectData> GetProjectData::GetMBEPPerComponentLast(int iModel, const ColumnTerms* pTerms) const
{
    return GetLastPerComponentProjectData(iModel, GetMBEPPerComponent(iModel, pTerms));
}

// ---- OPLS progression -----------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetRMSEcvProgression(int iModel, const ColumnTerms* pTerms) const
{
    // The model is looked up as an O2PLS model, and the same pointer supplies the default Y terms
    // and goes on to the matrix call.
    const auto pModel = mMatrix.GetO2PLSModel(iModel);
    const ColumnIDs columns = GetQ2CumProgressionColumnIDs(iModel);
    const RowIDs rows = TermRows(mrProject, iModel, TermsOrY(pTerms, *pModel->GetYTerms()),
                                 TermFormat(iModel, "RMSEcv", " progression"));
    // As in GetErrorByTermQuantity, a null pTerms is left for the matrix layer to resolve, and its
    // choice must agree with the Y terms used for the rows.
    const auto pValues = mMatrix.GetRMSEcvProgressionMatrix(iModel, pTerms, pModel);
    return std::make_unique<ProjectData>(rows, columns, *pValues);
}
