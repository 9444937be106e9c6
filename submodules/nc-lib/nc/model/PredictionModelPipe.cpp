// The prediction statistics that run results through a model's pipe:
// predicted X, back-transformation of variables and residuals, and the
// recoding of expanded qualitative columns.
#include <cmath>
#include <typeinfo>

#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeSegment.h"
#include "nc/workset/TransformSegment.h"
#include "utl/DvSystemInfo.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace
{
// Throws instead of returning null, so the callers dereference the result without a test.
std::shared_ptr<const PSPipe> ModelPipe(const ModelProject& project, int iModel)
{
    auto pPipe = project.GetPSPipe(iModel);
    if (!pPipe)
        throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                      iModel);
    return pPipe;
}

// Turns a false return from the pipe into an NCError. The pipe works on M itself, so a caller must
// not use M after the exception.
void Unscale(const PSPipe& pipe, NCDataMatrix<float>& M, const ColumnTerms* pTerms, bool bBackTransform, int iBlock)
{
    if (!pipe.Back(&M, pTerms, bBackTransform, iBlock, nullptr))
        throw NCError(ExceptionMessage("Could not backtransform/unscale X-residuals."));
}

UserCommMessage ToUserMessage(const std::vector<ExceptionMessage>& messages)
{
    ExceptionMessageList list;
    for (const auto& m : messages)
        list.Add(m);
    return UserCommMessage(list);
}
} // namespace

// X is the sum of the outer products of score and loading rows. Scores of 2 x 30 and loadings of 2
// x 50 give 30 x 50 predictions. With A at or below zero the sum is empty and X is zero before the
// pipe is applied.
NCDataMatrix<float> PredictionModelCalculations::CalcXPred(int A, bool bUnscaled, bool bBackTransformed,
                                                           const NCDataMatrix<float>& T, const NCDataMatrix<float>& P,
                                                           const std::shared_ptr<const ModelProject>& pProject,
                                                           int iModel, const ColumnTerms* pTerms)
{
    DV_PRECONDITION_MSG(A <= P.SizeRows(), "iComp <= rP.SizeRows()");
    NCDataMatrix<float> X(T.SizeColumns(), P.SizeColumns(), 0.0f);
    for (int a = 1; a <= A; ++a)
        X.AddVprimV(T[a], P[a], 1.0f);
    BackPipeVariables(X, pProject, 0, iModel, pTerms, bUnscaled, bBackTransformed);
    return X;
}

void PredictionModelCalculations::BackPipeVariables(NCDataMatrix<float>& M,
                                                    const std::shared_ptr<const ModelProject>& pProject, int iBlock,
                                                    int iModel, const ColumnTerms* pTerms, bool bUnscaled,
                                                    bool bBackTransformed)
{
    // Leaving before the project is looked at means that results in the model's own units need
    // neither a project nor a pipe.
    if (!bUnscaled && !bBackTransformed)
        return;
    DV_PRECONDITION(pProject != nullptr);
    Unscale(*ModelPipe(*pProject, iModel), M, pTerms, bBackTransformed, iBlock);
}

void PredictionModelCalculations::BackPipeResiduals(NCDataMatrix<float>& E,
                                                    const std::shared_ptr<const ModelProject>& pProject, int iBlock,
                                                    int iModel, const ColumnTerms* pTerms, bool bUnscaled,
                                                    bool bBackTransformed)
{
    if (!bUnscaled && !bBackTransformed)
        return;
    DV_PRECONDITION(pProject != nullptr);
    const auto pPipe = ModelPipe(*pProject, iModel);
    // The transform is held back here, because the offsets have to come out first; the transform
    // segment is applied on its own further down.
    Unscale(*pPipe, E, pTerms, false, iBlock);
    // Unscaling adds the offsets: take them out again so that residuals keep
    // their zero centre.
    NCDataMatrix<float> zero(1, E.SizeColumns(), 0.0f);
    // A row of zeros sent through the same unscaling returns the offsets alone. If unscaling maps
    // e to 2e + 10, a residual of 3 becomes 16, the zero becomes 10, and the difference 6 is the
    // scaled residual.
    Unscale(*pPipe, zero, pTerms, false, iBlock);
    for (int i = 1; i <= E.SizeRows(); ++i)
        for (int j = 1; j <= E.SizeColumns(); ++j) {
            const float e = E[i][j], o = zero[1][j];
            // A missing residual stays missing, and a column whose offset is missing becomes
            // missing, since its offset cannot be taken out.
            if (e != kMis)
                E(i, j, o == kMis ? kMis : e - o);
        }
    if (!bBackTransformed)
        return;
    const auto* pTransform =
        dynamic_cast<const TransformSegment*>(pPipe->GetPipeSegment(typeid(TransformSegment), iBlock, 1));
    // A block without a transform needs nothing more: its unscaled residuals are the answer.
    if (!pTransform)
        return;
    NCPipeSegmentMessageList messages;
    // The segment is called directly and not through the pipe, so that its errors and warnings are
    // collected here instead of ending in an exception.
    const bool bOk = pTransform->Back(messages, &E, pTerms, nullptr);
    UserComm* pSink = UserComm::GetUserComm();
    const ExceptionMessage caption = ExceptionMessage("{1}") % DvSystemInfo::GetApplicationName();
    // Neither a failure nor warnings stop the calculation: they are shown.
    if (pSink && !bOk)
        pSink->FatalError(ToUserMessage(messages.mErrors), caption);
    if (pSink && !messages.mWarnings.empty())
        pSink->InformUser(ToUserMessage(messages.mWarnings), caption, 0);
}

// Two positions move at different speeds: ix walks the terms, p the columns of M that are kept.
// Removing a column pulls the next one into place p, so p moves on just when a column stays.
void PredictionModelCalculations::CreateCodedMatrix(NCDataMatrix<float>& M, const ColumnTerms& terms,
                                                    const std::shared_ptr<const ModelProject>& pProject)
{
    DV_PRECONDITION(pProject != nullptr);
    const NCVariables& variables = pProject->GetVariables();
    int p = 1;
    for (int ix = 1; ix <= terms.Size(); ++ix) {
        const ColumnTerm& t = terms[ix];
        if (t.GetTermOrder() > 1 || t.HasLags()) {
            M.RemoveColumns(p, 1);
            continue;
        }
        if (!t.IsQualitative() || t.GetTermOrder() != 1) {
            ++p;
            continue;
        }
        // A variable the project does not know counts as one of one setting.
        const VariableInfo* pInfo = variables.GetVariableInfo(t.GetMother(1));
        const QualitativeVariableInfo* pQual = pInfo ? pInfo->AsQualitativeVariableInfo() : nullptr;
        const int S = pQual ? pQual->SizeSettings() : 1;
        // The first setting whose cell rounds to 1 gives the code: cells 0, 1, 0 become 2. The
        // search must stop there, because column p has just been overwritten. A row with no 1
        // keeps what column p held, a zero or -99.
        for (int i = 1; i <= M.SizeRows(); ++i)
            for (int s = 0; s < S; ++s) {
                const float v = M[i][p + s];
                if (v != kMis && static_cast<int>(v + 0.5f) == 1) {
                    M(i, p, static_cast<float>(s + 1));
                    break;
                }
            }
        if (S > 1)
            M.RemoveColumns(p + 1, S - 1);
        ++p;
        // A term with three settings took three entries of the term list and three adjacent
        // columns. Two entries are skipped here and the loop's increment takes the third.
        ix += S - 1;
    }
}
