// The X blocks of a model or of its predictions for a prediction set, in the
// table layer: the data the model was fitted on, X reproduced from the
// components and the residuals, by observation and by term; and the two
// helpers that match observations by unique identifier (ReduceRows,
// KeepOnlyObservations).
//
// 1. Names carry the scale tag: none in dataset units, "(trans)" unscaled,
//    "(as WS)" as in the workset; standardised residuals add "ST".
// 2. A listed observation is checked against the source before any value
//    is read; its refusal is the member's own error.
// 3. Nothing is kept between calls.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/O2PLSModel.h"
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
#include "utl/Locales.h"
#include "nc/workset/ColumnTerm.h"

using NCMissing::kMisInt;

using GetProjectDataDetail::FormatInts;
using GetProjectDataDetail::ListedObservationIDs;

namespace
{
using ObservationList = GetProjectData::ObservationList;

using GetProjectDataDetail::NotInModel;
using GetProjectDataDetail::RefuseObservation;
using GetProjectDataDetail::StandardisedMark;
// The two unit switches of a TriState member resolved against options.
struct Units
{
    // True when the values are to be taken out of the scaling used for the fit.
    bool mbUnscaled;
    // True when the values are to be turned back to dataset units.
    bool mbBack;

    // A switch that the caller has settled wins; one left open follows the options. The scaling
    // option is stored the other way round and is therefore negated: with mbKeepScaled true, an
    // open eUnscaled becomes false.
    Units(const NCPredictionOptions& options, TriState::State eUnscaled, TriState::State eBack)
        : mbUnscaled(TriState::Resolve(eUnscaled, !options.mbKeepScaled)),
          mbBack(TriState::Resolve(eBack, options.mbBackTransform))
    {}
    // The settled switches go back into TriState form for the matrix layer. Passing these on
    // instead of the caller's own values keeps the numbers in the units that the row names state.
    TriState::State Unscaled() const { return mbUnscaled ? TriState::Yes : TriState::No; }
    TriState::State Back() const { return mbBack ? TriState::Yes : TriState::No; }
    std::string Tag() const { return GetProjectDataDetail::ScaleTag(mbUnscaled, mbBack); }
    // Values are shown as times when they are both unscaled and back-transformed; in any other
    // units the number no longer reads as a time.
    bool Decode() const { return mbUnscaled && mbBack; }
};

// The model number is captured by value, so the returned callable stays valid after this function
// has ended. It throws whatever observation it is given, as ListedObservationIDs requires of a
// refusal.
RefuseObservation NotPredicted(int iModel)
{
    return [iModel](const ObservationInfo*) {
        throw NCError(ExceptionMessage("Could not obtain predictions from the model, the observation doesn't "
                                       "belong to model {1}.") %
                      iModel);
    };
}

// The caller's list comes first, then the default of the model or predictions, then the shared
// empty list. A list that is given but empty still counts as given. The result is a reference, so
// the object that owns the chosen list must be kept alive while the result is in use.
const ColumnTerms& TermsOr(const ColumnTerms* pTerms, const ColumnTerms* pDefault)
{
    return pTerms ? *pTerms : (pDefault ? *pDefault : ColumnTerms::GetEmptyTerms());
}
} // namespace

// ---- shared pieces of the data-block tables ---------------------------------------------------------------

std::string GetProjectDataDetail::ScaleTag(bool bUnscaled, bool bBackTransformed)
{
    // The back-transform decides first: with it set, bUnscaled makes no difference and the name
    // has no tag. Without it, true gives "(trans)" and false gives "(as WS)". Both texts go
    // through gettext, so code should not compare names with the English tags.
    if (bBackTransformed)
        return {};
    return dv3::gettext(bUnscaled ? "(trans)" : "(as WS)");
}

std::string GetProjectDataDetail::StandardisedMark(TriState::State eStandardised, const NCModelOptions& options)
{
    // An open choice follows the options, where the flag is for raw residuals and is therefore
    // negated: mbRawResiduals false gives "ST".
    return TriState::Resolve(eStandardised, !options.mbRawResiduals) ? "ST" : "";
}

// The result has one identifier per listed observation, in the order of the list and with repeats
// kept, so it can name the rows of a matrix read with the same list.
NCIntegralVector<unsigned int, 0u> GetProjectDataDetail::ListedObservationIDs(const ObservationList& source,
                                                                              const ObservationList* pObs,
                                                                              const RefuseObservation& refuse)
{
    // Without a list the source itself is walked, so its own null entries are refused as well. A
    // list that is given but empty gives no identifiers and no error.
    const ObservationList& list = pObs ? *pObs : source;
    // The identifiers of the source are put in a set first, so that checking a long list does not
    // walk the source again for each entry. Observations match by identifier, not by pointer.
    std::set<unsigned int> known;
    for (const ObservationInfo* pInfo : source.Infos())
        if (pInfo)
            known.insert(pInfo->GetUniqueID());
    NCIntegralVector<unsigned int, 0u> ids(list.Size());
    for (int k = 1; k <= list.Size(); ++k) {
        const ObservationInfo* pInfo = list[k];
        if (!pInfo || known.count(pInfo->GetUniqueID()) == 0) {
            // The refusal is expected to throw the caller's own message. It may be handed a null
            // pointer, when the list itself has a null entry.
            refuse(pInfo);
            // Reached if the refusal returns. Going on would read the identifier of a null pointer
            // or let an unknown observation through.
            throw NCInternalError("ListedObservationIDs", ExceptionMessage("The observation was not refused."));
        }
        ids(k) = pInfo->GetUniqueID();
    }
    return ids;
}

// ---- observation matching -----------------------------------------------------------------------------------

void ReduceRows(const ObservationList* pSelected, const ObservationList& rows, NCDataMatrix<float>& rMatrix)
{
    // No selection means no reduction: a null or an empty list leaves the matrix whole and does
    // not empty it.
    if (!pSelected || pSelected->Size() == 0)
        return;
    auto refuse = [] { throw NCError(ExceptionMessage("The selected observation is no longer included.")); };
    // A null entry counts as UNIQUEID_UNKNOWN on both sides, so a null in the selection matches
    // the first null among the rows.
    auto idOf = [](const ObservationInfo* p) { return p ? p->GetUniqueID() : UNIQUEID_UNKNOWN; };
    // Row positions counted from 1, in the order of the selection and not in rising order.
    std::vector<int> kept;
    kept.reserve(static_cast<std::size_t>(pSelected->Size()));
    // For a single observation a plain walk is enough and saves sorting all the rows. It stops at
    // the first match, so it picks the same row as the branch for several observations.
    if (pSelected->Size() == 1) {
        const unsigned int uID = idOf((*pSelected)[1]);
        for (int i = 1; i <= rows.Size() && kept.empty(); ++i)
            if (idOf(rows[i]) == uID)
                kept.push_back(i);
        if (kept.empty())
            refuse();
    } else {
        // Sorted by identifier, then by position: of two rows with one
        // identifier the first is found.
        std::vector<std::pair<unsigned int, int>> sorted;
        sorted.reserve(static_cast<std::size_t>(rows.Size()));
        for (int i = 1; i <= rows.Size(); ++i)
            sorted.emplace_back(idOf(rows[i]), i);
        std::sort(sorted.begin(), sorted.end());
        for (int k = 1; k <= pSelected->Size(); ++k) {
            const unsigned int uID = idOf((*pSelected)[k]);
            // Positions start at 1, so the pair with 0 sorts before any real row of that
            // identifier. Rows with identifiers 7, 4, 7 sort to (4,2), (7,1), (7,3); a search for
            // (7,0) lands on (7,1), which is row 1.
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(uID, 0));
            // The identifier must be compared too, because lower_bound gives the next larger one
            // when there is no match. The refusal throws, so the end of the vector is never read
            // below.
            if (it == sorted.end() || it->first != uID)
                refuse();
            // An observation selected twice puts its row position in twice.
            kept.push_back(it->second);
        }
    }
    // A matrix with fewer rows than the observations is refused by its own
    // check, before any row goes.
    rMatrix.ReduceRows(kept.begin(), kept.end());
}

// Positions in list whose observation also occurs in keep are added after those already in
// rPositions. An observation of keep that is missing from list is passed over without an error,
// unlike in ReduceRows.
void KeepOnlyObservations(const ObservationList& list, const ObservationList& keep,
                          NCIntegralVector<int, kMisInt>& rPositions)
{
    std::vector<unsigned int> sorted;
    sorted.reserve(static_cast<std::size_t>(keep.Size()));
    for (const ObservationInfo* p : keep.Infos())
        sorted.push_back(p ? p->GetUniqueID() : UNIQUEID_UNKNOWN);
    // The binary search below needs this order; the order of keep itself has no effect on the
    // result.
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> found;
    for (int k = 1; k <= list.Size(); ++k) {
        const unsigned int uID = list[k] ? list[k]->GetUniqueID() : UNIQUEID_UNKNOWN;
        // The walk follows list, so the positions found are in rising order, and two entries with
        // one identifier are both taken.
        if (std::binary_search(sorted.begin(), sorted.end(), uID))
            found.push_back(k);
    }
    const int n = rPositions.Size();
    // A new vector is built to make room at the end. With rPositions holding 2, list identifiers
    // 5, 8, 9 and keep 9, 5, the positions found are 1 and 3, and the result is 2, 1, 3. Repeats
    // are not removed, so a second call with the same lists adds the positions again.
    NCIntegralVector<int, kMisInt> joined(n + static_cast<int>(found.size()));
    for (int i = 1; i <= n; ++i)
        joined(i) = rPositions[i];
    // The found positions count from 0 and the joined vector from 1, so the first one goes to
    // place n + 1.
    for (std::size_t k = 0; k < found.size(); ++k)
        joined(n + 1 + static_cast<int>(k)) = found[k];
    rPositions = std::move(joined);
}

// ---- X by observation ----------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::ObservationBlock(int iModel, const NCIntegralVector<unsigned int, 0u>& ids,
                                                              const std::string& strFormat, bool bDecodeTime,
                                                              const ColumnIDs& columns,
                                                              const NCDataMatrix<float>& values) const
{
    // A model may have no data container; the rows are then named without aliases.
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedObsAliases() : std::vector<int>();
    // One flag per row, all alike. The vector is handed to RowIDs when times are to be decoded;
    // otherwise a null pointer stands for no decoding.
    const std::vector<bool> decode(static_cast<std::size_t>(ids.Size()), bDecodeTime);
    // strFormat still has its place for the observation open, and RowIDs fills it for each
    // identifier. The identifiers must be in the row order of values, since nothing here matches
    // the two again.
    const RowIDs rows(ids, RowIDs::ObsDS, mrProject, aliases, strFormat.c_str(), bDecodeTime ? &decode : nullptr);
    return std::make_unique<ProjectData>(rows, columns, values);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObs(int iModel, bool bUnscaled, bool bBackTransformed,
                                                     const ObservationList* pObs, TriState::State eReconstruct) const
{
    const auto pModel = mMatrix.GetModel(iModel);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    // The doubled percent sign survives the first formatting: for model 3 the text becomes
    // "M3.XObs(%s)", and the %s is left for the name of the observation.
    const std::string strFormat =
        FormatInts("M%i.XObs(%%s)", {iModel}) + GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed);
    const auto ids = ListedObservationIDs(pModel->GetObservationInfoVector(), pObs, NotInModel(iModel));
    // A back-transform starts from unscaled values, so asking for it switches unscaling on: false
    // and true are read as true and true. The name needs no such step, because ScaleTag looks at
    // the back-transform first.
    const auto pValues =
        mMatrix.GetXObsMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, pObs, pModel, eReconstruct);
    return ObservationBlock(iModel, ids, strFormat, bBackTransformed, columns, *pValues);
}

std::unique_ptr<ProjectData>
GetProjectData::GetObservationReproducedQuantity(ResultCatalogue::ObservationReproduced e, int iModel, int iComponent,
                                                 TriState::State eUnscaled, TriState::State eBackTransformed,
                                                 const ObservationList* pObs, TriState::State eReconstruct) const
{
    // Three catalogue rows are followed in a chain: the observation entry names a reproduced
    // quantity, which names a residual, whose source tells whether the model or its predictions
    // are read.
    const ResultCatalogue::ObservationReproducedRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ReproducedRow& reproduced = ResultCatalogue::Row(row.eReproduced);
    const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(reproduced.eResidual);
    // The source is found once and then used for the options, the list of observations and the
    // values, so the three cannot come from different objects.
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(residual.eSource, iModel, {});
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    // Open unit switches follow the options of that source, so the same call can give different
    // units for a model and for its predictions.
    const Units units(reproduced.getOptions(from), eUnscaled, eBackTransformed);
    const std::string strFormat = FormatInts(row.szLabel, {iModel, iComponent}) + units.Tag();
    const char* szRefusal = row.szTableText;
    // Checking the list comes before the reproduced values are computed. The text of the refusal
    // is taken from the catalogue row and captured as a pointer, together with the model number.
    const auto ids = ListedObservationIDs(
        GetProjectDataDetail::ResidualObservations(residual, from), pObs,
        [iModel, szRefusal](const ObservationInfo*) { throw NCError(ExceptionMessage(szRefusal) % iModel); });
    // The settled switches are passed and not the caller's, so the matrix layer has nothing left
    // open that it could resolve differently from the tag in the names.
    const auto pValues = mMatrix.GetObservationReproducedMatrix(e, iModel, iComponent, units.Unscaled(), units.Back(),
                                                                pObs, eReconstruct, from);
    return ObservationBlock(iModel, ids, strFormat, units.Decode(), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObsPred(int iModel, int iComponent, TriState::State eUnscaled,
                                                         TriState::State eBackTransformed, const ObservationList* pObs,
                                                         TriState::State eReconstruct) const
{
    return GetObservationReproducedQuantity(ResultCatalogue::ObservationReproduced::XObsPred, iModel, iComponent,
                                            eUnscaled, eBackTransformed, pObs, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetObservationResidualQuantity(ResultCatalogue::ObservationResidual e,
                                                                            int iModel, int iComponent, bool bUnscaled,
                                                                            bool bBackTransformed,
                                                                            const ObservationList* pObs,
                                                                            TriState::State eReconstruct) const
{
    // One path serves the residuals of the model and of the prediction set; the catalogue row
    // decides the source, the label and the refusal.
    const ResultCatalogue::ObservationResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(row.eResidual);
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(residual.eSource, iModel, {});
    // The columns follow the terms of the residual: the X terms, where eReconstruct matters, or
    // else the columns of GetCColumnIDs, which do not take that choice.
    const ColumnIDs columns = residual.eTerms == ResultCatalogue::Columns::XTerms ? GetPColumnIDs(iModel, eReconstruct)
                                                                                  : GetCColumnIDs(iModel);
    const std::string strFormat =
        FormatInts(row.szLabel, {iModel, iComponent}) + GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed);
    const auto ids = ListedObservationIDs(GetProjectDataDetail::ResidualObservations(residual, from), pObs,
                                          GetProjectDataDetail::ResidualRefusal(row, iModel, true));
    const auto pValues = mMatrix.GetObservationResidualMatrix(e, iModel, iComponent, bUnscaled || bBackTransformed,
                                                              bBackTransformed, pObs, eReconstruct, from);
    // Residuals are differences, so they are never decoded as times here, even when they are
    // back-transformed.
    return ObservationBlock(iModel, ids, strFormat, false, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObsRes(int iModel, int iComponent, bool bUnscaled,
                                                        bool bBackTransformed, const ObservationList* pObs,
                                                        TriState::State eReconstruct) const
{
    return GetObservationResidualQuantity(ResultCatalogue::ObservationResidual::XObsRes, iModel, iComponent, bUnscaled,
                                          bBackTransformed, pObs, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObsPS(int iModel, TriState::State eUnscaled,
                                                       TriState::State eBackTransformed, const ObservationList* pObs,
                                                       TriState::State eReconstruct) const
{
    // The predictions bring their own options and their own observations. The same object is used
    // for the names, the check and the values.
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const ColumnIDs columns = GetPColumnIDs(iModel, eReconstruct);
    const NCPredictionOptions options = pPredictions->GetPredictionOptions();
    const Units units(options, eUnscaled, eBackTransformed);
    const std::string strFormat = FormatInts("M%i.XObsPS(%%s)", {iModel}) + units.Tag();
    // Without a list all the observations of the prediction set are taken. A listed one is looked
    // for there and not among those the model was fitted on.
    const auto ids = ListedObservationIDs(pPredictions->GetObservationInfoVector(), pObs, NotPredicted(iModel));
    const auto pValues =
        mMatrix.GetXObsPSMatrix(iModel, units.Unscaled(), units.Back(), pObs, pPredictions, eReconstruct);
    return ObservationBlock(iModel, ids, strFormat, units.Decode(), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObsPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                                           TriState::State eBackTransformed,
                                                           const ObservationList* pObs,
                                                           TriState::State eReconstruct) const
{
    return GetObservationReproducedQuantity(ResultCatalogue::ObservationReproduced::XObsPredPS, iModel, iComponent,
                                            eUnscaled, eBackTransformed, pObs, eReconstruct);
}

std::unique_ptr<ProjectData> GetProjectData::GetXObsResPS(int iModel, int iComponent, bool bUnscaled,
                                                          bool bBackTransformed, const ObservationList* pObs,
                                                          TriState::State eReconstruct) const
{
    return GetObservationResidualQuantity(ResultCatalogue::ObservationResidual::XObsResPS, iModel, iComponent,
                                          bUnscaled, bBackTransformed, pObs, eReconstruct);
}

// ---- X by term ---------------------------------------------------------------------------------------------

std::unique_ptr<ProjectData> GetProjectData::GetXVar(int iModel, bool bUnscaled, bool bBackTransformed,
                                                     const ColumnTerms* pTerms, int iBatch) const
{
    // Kept in a local for the whole method, because terms may refer to a list inside this model.
    const auto pModel = mMatrix.GetModel(iModel);
    // Columns, values and name format are left changeable here, as the choice of a batch alters
    // all three.
    ColumnIDs columns = GetTColumnIDs(iModel, -1);
    std::string strFormat =
        FormatInts("M%i.XVar(%%s)", {iModel}) + GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed);
    const ColumnTerms& terms = TermsOr(pTerms, pModel->GetXTerms());
    // The address of the chosen list is passed on, so the values and the row names in TermTable
    // follow the same terms in the same order.
    auto pValues = mMatrix.GetXVarMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, &terms, pModel);
    // A batch of -1 keeps all the observations. For any other the columns, the values and the
    // format are cut in one call, since cutting one of them alone would break the match between
    // columns and values.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, terms, strFormat, bBackTransformed, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetReproducedQuantity(ResultCatalogue::Reproduced e, int iModel,
                                                                   int iComponent, TriState::State eUnscaled,
                                                                   TriState::State eBackTransformed,
                                                                   const ColumnTerms* pTerms) const
{
    // The by-term tables follow the same chain as the by-observation ones, with one step less: the
    // reproduced row names its residual directly.
    const ResultCatalogue::ReproducedRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::ResidualRow& residual = ResultCatalogue::Row(row.eResidual);
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(residual.eSource, iModel, {});
    // In a by-term table the observations are the columns, so the source decides whether they are
    // those of the prediction set or those of the model.
    const bool bSet = residual.eSource == ResultCatalogue::DistanceSource::Predictions;
    const ColumnIDs columns =
        ItemColumns(bSet ? ResultCatalogue::Items::PredictionSet : ResultCatalogue::Items::ModelObservations, iModel);
    // The default terms come from the same source as the values. That source is held in from,
    // which keeps the referred list alive until the table is built.
    const ColumnTerms& terms = TermsOr(pTerms, residual.getTerms(from));
    const Units units(row.getOptions(from), eUnscaled, eBackTransformed);
    const std::string strFormat = FormatInts(row.szLabel, {iModel, iComponent}) + units.Tag();
    const auto pValues =
        mMatrix.GetReproducedMatrix(e, iModel, iComponent, units.Unscaled(), units.Back(), &terms, from);
    return TermTable(iModel, terms, strFormat, units.Decode(), columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarPred(int iModel, int iComponent, TriState::State eUnscaled,
                                                         TriState::State eBackTransformed,
                                                         const ColumnTerms* pTerms) const
{
    return GetReproducedQuantity(ResultCatalogue::Reproduced::XVarPred, iModel, iComponent, eUnscaled, eBackTransformed,
                                 pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetResidualQuantity(ResultCatalogue::Residual e, int iModel,
                                                                 int iComponent, bool bUnscaled, bool bBackTransformed,
                                                                 const ColumnTerms* pTerms,
                                                                 TriState::State eStandardised) const
{
    const ResultCatalogue::ResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::DistanceFrom from = mMatrix.GetSourceFrom(row.eSource, iModel, {});
    // Two sources read a prediction set, and both need its observations as columns. A source left
    // out of this test would get the columns of the model.
    const bool bSet = row.eSource == ResultCatalogue::DistanceSource::Predictions ||
                      row.eSource == ResultCatalogue::DistanceSource::PredictivePredictions;
    const ColumnIDs columns =
        ItemColumns(bSet ? ResultCatalogue::Items::PredictionSet : ResultCatalogue::Items::ModelObservations, iModel);
    const ColumnTerms& terms = TermsOr(pTerms, row.getTerms(from));
    // The scale tag comes before the "ST" mark. With unscaled, standardised residuals the label is
    // followed by "(trans)ST".
    const std::string strFormat = FormatInts(row.szLabel, {iModel, iComponent}) +
                                  GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed) +
                                  StandardisedMark(eStandardised, row.getOptions(from));
    // The standardising choice is passed on as the caller gave it, together with the source whose
    // options have just settled it for the name.
    const auto pValues = mMatrix.GetResidualMatrix(e, iModel, iComponent, bUnscaled || bBackTransformed,
                                                   bBackTransformed, &terms, eStandardised, from);
    return TermTable(iModel, terms, strFormat, false, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarRes(int iModel, int iComponent, bool bUnscaled,
                                                        bool bBackTransformed, const ColumnTerms* pTerms,
                                                        TriState::State eStandardised) const
{
    return GetResidualQuantity(ResultCatalogue::Residual::XVarRes, iModel, iComponent, bUnscaled, bBackTransformed,
                               pTerms, eStandardised);
}

// An O2PLS residual is taken after a number of components of each of three kinds, so it has its
// own catalogue row and is read through a model and not through a source.
std::unique_ptr<ProjectData> GetProjectData::GetO2PLSResidualQuantity(ResultCatalogue::O2PLSResidual e, int iModel,
                                                                      const ResultCatalogue::ComponentTriple& counts,
                                                                      bool bUnscaled, bool bBackTransformed,
                                                                      const ColumnTerms* pTerms,
                                                                      TriState::State eStandardised) const
{
    const ResultCatalogue::O2PLSResidualRow& row = ResultCatalogue::Row(e);
    const ResultCatalogue::Model model = mMatrix.GetCatalogueModel(row.eFamily, iModel, {});
    // These residuals are of the observations the model was fitted on; there is no choice of a
    // prediction set on this path.
    const ColumnIDs columns = ItemColumns(ResultCatalogue::Items::ModelObservations, iModel);
    const ColumnTerms& terms = TermsOr(pTerms, row.getTerms(model));
    // The label takes four numbers in a fixed order: model, predictive, X-orthogonal,
    // Y-orthogonal. Swapping two of them would still give a valid name, but for another residual.
    const std::string strFormat =
        FormatInts(row.szLabel, {iModel, counts.iPredictive, counts.iXOrthogonal, counts.iYOrthogonal}) +
        GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed) +
        StandardisedMark(eStandardised, row.getOptions(model));
    const auto pValues = mMatrix.GetO2PLSResidualMatrix(e, iModel, counts, bUnscaled || bBackTransformed,
                                                        bBackTransformed, &terms, eStandardised, model);
    return TermTable(iModel, terms, strFormat, false, columns, *pValues);
}

// The three counts are packed by position, so their order here must stay that of ComponentTriple.
std::unique_ptr<ProjectData> GetProjectData::GetXVarResO2PLS(int iModel, int iPredictive, int iXOrthogonal,
                                                             int iYOrthogonal, bool bUnscaled, bool bBackTransformed,
                                                             const ColumnTerms* pTerms,
                                                             TriState::State eStandardised) const
{
    return GetO2PLSResidualQuantity(ResultCatalogue::O2PLSResidual::XVarResO2PLS, iModel,
                                    {iPredictive, iXOrthogonal, iYOrthogonal}, bUnscaled, bBackTransformed, pTerms,
                                    eStandardised);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarPS(int iModel, bool bUnscaled, bool bBackTransformed,
                                                       const ColumnTerms* pTerms, int iBatch) const
{
    // The same steps as in GetXVar, with the predictions as the source of both terms and values.
    // They are held in a local because terms may refer to a list inside them.
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    ColumnIDs columns = GetTPSColumnIDs(iModel, -1);
    std::string strFormat =
        FormatInts("M%i.XVarPS(%%s)", {iModel}) + GetProjectDataDetail::ScaleTag(bUnscaled, bBackTransformed);
    const ColumnTerms& terms = TermsOr(pTerms, pPredictions->GetXTerms());
    auto pValues =
        mMatrix.GetXVarPSMatrix(iModel, bUnscaled || bBackTransformed, bBackTransformed, &terms, pPredictions);
    // The cut comes after the values are read and before the table is built, so TermTable already
    // sees matching columns and values.
    if (iBatch != -1)
        KeepSelectedBatch(mrProject, &columns, pValues.get(), iBatch, &strFormat);
    return TermTable(iModel, terms, strFormat, bBackTransformed, columns, *pValues);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarPredPS(int iModel, int iComponent, TriState::State eUnscaled,
                                                           TriState::State eBackTransformed,
                                                           const ColumnTerms* pTerms) const
{
    return GetReproducedQuantity(ResultCatalogue::Reproduced::XVarPredPS, iModel, iComponent, eUnscaled,
                                 eBackTransformed, pTerms);
}

std::unique_ptr<ProjectData> GetProjectData::GetXVarResPS(int iModel, int iComponent, bool bUnscaled,
                                                          bool bBackTransformed, const ColumnTerms* pTerms,
                                                          TriState::State eStandardised) const
{
    return GetResidualQuantity(ResultCatalogue::Residual::XVarResPS, iModel, iComponent, bUnscaled, bBackTransformed,
                               pTerms, eStandardised);
}

// The row names are worked out here apart from the values, by walking the terms as the coding
// does. A change in how the coding skips or groups terms has to be made in this walk too, or names
// and values drift apart.
std::unique_ptr<ProjectData> GetProjectData::GetCodedXVarPS(int iModel, const IntegerList* pPositions) const
{
    const auto pPredictions = mMatrix.GetPredictions(iModel, false);
    const auto pValues = mMatrix.GetCodedXVarPSMatrix(iModel, pPositions, pPredictions);
    // One identifier per coded row: the walk of the coding over the terms.
    const ColumnTerms& terms = TermsOr(nullptr, pPredictions->GetXTerms());
    // The settings of a qualitative variable are looked up in the project, because the walk needs
    // to know how many terms the variable takes up.
    const NCVariables& variables = mrProject.GetVariables();
    std::vector<unsigned int> coded;
    for (int ix = 1; ix <= terms.Size(); ++ix) {
        const ColumnTerm& t = terms[ix];
        // Terms of higher order and lagged terms have no coded row of their own, so they give no
        // identifier.
        if (t.GetTermOrder() > 1 || t.HasLags())
            continue;
        // A term of order 0 has no mother variable to ask for; it gets the identifier 0 and still
        // takes up a row.
        const unsigned int id = t.GetTermOrder() == 1 ? t.GetMother(1) : 0u;
        coded.push_back(id);
        if (!t.IsQualitative() || t.GetTermOrder() != 1)
            continue;
        // The variable may be absent or of another type, so both steps of the lookup can give
        // null.
        const VariableInfo* pInfo = variables.GetVariableInfo(id);
        const QualitativeVariableInfo* pQual = pInfo ? pInfo->AsQualitativeVariableInfo() : nullptr;
        // A variable this project does not hold as qualitative counts one setting.
        ix += (pQual ? pQual->SizeSettings() : 1) - 1;
    }
    NCIntegralVector<unsigned int, 0u> all(static_cast<int>(coded.size()));
    for (std::size_t i = 0; i < coded.size(); ++i)
        all(static_cast<int>(i) + 1) = coded[i];
    // A position beyond the identifiers is refused by the vector's own check.
    NCIntegralVector<unsigned int, 0u> ids = pPositions ? NCIntegralVector<unsigned int, 0u>() : all;
    // Positions count from 1 and are taken in the order given, repeats included. Each resize adds
    // one place, filled with the identifier at that position. With identifiers 11, 12, 13 and
    // positions 3, 1 the rows are 13 and 11. An empty list gives no rows.
    if (pPositions)
        for (const int iRow : *pPositions)
            ids.resize(ids.Size() + 1, all[iRow]);
    // No scale tag is added to the names, as coded values are offered without a choice of units.
    const std::string strFormat = FormatInts("M%i.XVarPS(%%s)", {iModel});
    const auto pContainer = mrProject.GetModelDataContainer(iModel);
    const std::vector<int> aliases = pContainer ? pContainer->GetUsedVarAliases() : std::vector<int>();
    // The rows are variables here, not observations, so the identifiers go with the variable
    // aliases and VarDS. No decoding flags are passed.
    const RowIDs rows(ids, RowIDs::VarDS, mrProject, aliases, strFormat.c_str(), nullptr);
    return std::make_unique<ProjectData>(rows, GetTPSColumnIDs(iModel, -1), *pValues);
}
