// Helpers shared by the source files of the table layer (GetProjectData*):
// the filling of row-name formats and the escaping of data names.
#pragma once

#include <functional>
#include <initializer_list>
#include <list>
#include <string>

#include "nc/model/TriState.h"

#include <list>
#include <memory>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ColumnTerm.h"

class MOCAModel;
class NCProject;
class NCModelOptions;
class ColumnTerms;
class ObservationInfo;
class PredictiveModel;
class RowIDs;
class ProjectionModel;
template <class Info>
class VarObsInfoVector;
template <typename FloatType>
class NCDataVector;
template <typename IntType, IntType Missing>
class NCIntegralVector;
template <typename FloatType>
class NCDataMatrix;
namespace ResultCatalogue
{
struct DistanceFrom;
struct ObservationResidualRow;
struct ResidualRow;
} // namespace ResultCatalogue

namespace GetProjectDataDetail
{
// The format with its integer conversions ("%i", "%d") filled in order by
// the numbers and "%%" read as "%"; every other character is copied as it
// stands. A conversion without a number left is copied literally.
std::string FormatInts(const std::string& strFormat, std::initializer_list<int> numbers);
// The text with every "%" doubled, so that it reads literally once a format
// holding it is filled.
std::string EscapePercent(const std::string& strText);
// The component of a batch-level score variable whose primary name reads
// "t[<k>]...": the decimal number after "t[", any that an int holds from 1
// up; 0 when the name does not give one.
int ScoreComponent(const std::string& strName);
// The jack-knife interval of a model's results, one rule for every interval
// (coefficients, VIP): none without cross-validation rounds or at level 0;
// else an error s reads t * s, t the Student t of the model's level at the
// degrees of freedom of component c (0 for a level outside [0, 1]), and
// -99 where s is missing or no t value exists (fewer than two rounds, a
// level of 1).
class JackKnifeInterval
{
public:
    static bool Exists(const ProjectionModel& rModel);
    JackKnifeInterval(const ProjectionModel& rModel, int c);
    float operator()(float s) const { return mbT && s != NCMissing::kMis ? mfT * s : NCMissing::kMis; }

private:
    bool mbT;
    float mfT;
};
// A matrix of one row, x followed by the values of *pY when given; without
// rows (and columns) when there are no values.
std::unique_ptr<NCDataMatrix<float>> OneRow(const NCDataVector<float>& x, const NCDataVector<float>* pY = nullptr);
// The terms that label a result of the model: when the switch is not no and
// the model reconstructs wavelets (the decision its value getters make),
// each wavelet-compression filter of the model, in the model's order,
// replaces the terms of its compressed variables by the variables it
// rebuilds; otherwise the terms as given.
ColumnTerms ReconstructedTerms(const NCProject& rProject, const ProjectionModel* pModel, const ColumnTerms& terms,
                               TriState::State eReconstruct);
// The rows of M (values over the terms), rebuilt filter by filter in the
// model's order as data rows when the model reconstructs for the switch;
// the labels are recomputed after each filter, so that a later filter finds
// its compressed variables among them. M itself otherwise.
NCDataMatrix<float> ReconstructRows(const NCProject& rProject, const ProjectionModel& rModel, NCDataMatrix<float> M,
                                    const ColumnTerms& terms, TriState::State eReconstruct);
// NCError "Component out of range ..." unless 1 <= c <= iCount.
void CheckComponentInRange(int c, int iCount, int iModel);
// Multiblock results: NCError "Block is out of range." unless
// 0 <= iBlock < the model's block records; NCError "Component is out of
// range." unless every entry lies in 1..iCount; the list, or 1..n without one.
void CheckMOCABlock(const MOCAModel& rModel, int iBlock);
void CheckMOCAComponents(const std::list<int>& list, int iCount);
std::list<int> ListOrAll(const std::list<int>* pList, int n);
// The list passed on by address, for one component given as a list of one:
// valid for the rest of the full expression that made the list.
inline const std::list<int>* ListOf(const std::list<int>& list)
{
    return &list;
}

// The list given, else iFirst..A.
inline std::list<int> ComponentsOrDefault(const std::list<int>* pComps, int iFirst, int A)
{
    if (pComps)
        return *pComps;
    std::list<int> all;
    for (int c = iFirst; c <= A; ++c)
        all.push_back(c);
    return all;
}

// Rows named late from terms: the format holds "%s" for the term's name
// under the variable alias the caller picks when it reads the name; the
// aliases are those the model's data use.
RowIDs TermRows(const NCProject& project, int iModel, const ColumnTerms& terms, const std::string& strFormat);

// One row per listed component, iWidth columns of -99 at first: row i is
// row(c) for the i-th entry c when iFirst <= c <= iLast (its first iWidth
// items), else it stays -99.
template <class Row>
std::unique_ptr<NCDataMatrix<float>> RowsByComponent(const std::list<int>& comps, int iFirst, int iLast, int iWidth,
                                                     Row row)
{
    auto p = std::make_unique<NCDataMatrix<float>>(static_cast<int>(comps.size()), iWidth, NCMissing::kMis);
    int i = 0;
    for (const int c : comps) {
        ++i;
        if (c < iFirst || c > iLast)
            continue;
        const NCDataVector<float> v = row(c);
        for (int k = 1; k <= iWidth && k <= v.Size(); ++k)
            (*p)(i, k, v[k]);
    }
    return p;
}

// One row per term (null: every term of the block), one column per
// component 1..A: cell (i, a) is element k of row(a), k the term's position
// among the block's terms (found by content); -99 for a term outside the
// block. row is asked once per component.
template <class Row>
std::unique_ptr<NCDataMatrix<float>> RowsByTerm(const ColumnTerms& blockTerms, const ColumnTerms* pTerms, int A,
                                                Row row)
{
    const int n = pTerms ? pTerms->Size() : blockTerms.Size();
    std::vector<int> positions(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i)
        positions[static_cast<std::size_t>(i - 1)] = pTerms ? blockTerms.Find((*pTerms)[i]) : i;
    auto p = std::make_unique<NCDataMatrix<float>>(n, A, NCMissing::kMis);
    for (int a = 1; a <= A; ++a) {
        const NCDataVector<float> v = row(a);
        for (int i = 1; i <= n; ++i) {
            const int k = positions[static_cast<std::size_t>(i - 1)];
            if (k >= 1 && k <= v.Size())
                (*p)(i, a, v[k]);
        }
    }
    return p;
}
// The scale tag of resolved unit switches: "" in dataset units, "(trans)"
// unscaled, "(as WS)" as in the workset (from the message catalogue).
std::string ScaleTag(bool bUnscaled, bool bBackTransformed);
// "ST" when residuals are standardised: asked, or the default and the
// model's options do not ask for raw residuals; else "".
std::string StandardisedMark(TriState::State eStandardised, const NCModelOptions& options);

// Called with an observation a source lacks (null for an empty entry); it
// throws the caller's own error.
using RefuseObservation = std::function<void(const ObservationInfo*)>;
// The unique identifiers of the listed observations (null: the source's
// own), each checked against the source's observations.
NCIntegralVector<unsigned int, 0u> ListedObservationIDs(const VarObsInfoVector<ObservationInfo>& source,
                                                        const VarObsInfoVector<ObservationInfo>* pList,
                                                        const RefuseObservation& refuse);
// The rows of the listed observations (null: all rows as they are), in list
// order with repeats, shared with the full matrix; row i of the full
// matrix belongs to source[i].
std::unique_ptr<NCDataMatrix<float>> SelectObservationRows(NCDataMatrix<float> full,
                                                           const VarObsInfoVector<ObservationInfo>& source,
                                                           const VarObsInfoVector<ObservationInfo>* pList,
                                                           const RefuseObservation& refuse);
// NCError "Error when trying to get the residuals for observation {1},
// model {2}. ..." naming the observation's first identifier.
RefuseObservation NotInModel(int iModel);
// The rows of the listed terms (null: all source terms) of a source of
// observations by terms; a term the source lacks gives a row of -99.
std::unique_ptr<NCDataMatrix<float>> TermRows(const NCDataMatrix<float>& source, const ColumnTerms* pSourceTerms,
                                              const ColumnTerms* pTerms);
// The observations of a residual row's source (of the projection part of a
// predictive model).
const VarObsInfoVector<ObservationInfo>& ResidualObservations(const ResultCatalogue::ResidualRow& rRow,
                                                              const ResultCatalogue::DistanceFrom& rFrom);
// A listed observation a residual row's source lacks, refused as the row says.
RefuseObservation ResidualRefusal(const ResultCatalogue::ObservationResidualRow& rRow, int iModel, bool bTable);
} // namespace GetProjectDataDetail
