/*
 * Adapts spectra measured on one instrument (the child) so that they resemble those of another
 * (the parent), in four ways: windowed PLS regression, removal of a slope and bias, matching of
 * column means and spreads, or a user script. Setup learns from paired parent and child training
 * data and stores the result in members; Transform then picks the child variables out of new data,
 * corrects them and merges the result under the parent's variable identifiers. The three built-in
 * methods do the arithmetic in TransformMatrix, which works on its own copy of the values.
 * Matrices and vectors are indexed from 1, and missing values are skipped through shared column
 * helpers. Options are exchanged as text, and a change to them may require a new Setup before the
 * next Transform. Each method also streams its state as a numbered directory, and reading replaces
 * the object only after the whole record has been accepted.
 */
#include "nc/spectral/CalibrationTransferMethods.h"

#include <algorithm>
#include <limits>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

#include <boost/lexical_cast.hpp>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMisDouble;

// The 1 in these four definitions is the number that each UStreamableRead below accepts as
// nVersion, so a change of record layout has to be made in both places.
DV_USTREAMABLE_DEFINE_DATA(PDSCalibrationTransfer, 1, "PDS_TRANSFER");
DV_USTREAMABLE_DEFINE_DATA(SlopeBiasCalibrationTransfer, 1, "SLOPEBIAS_TRANSFER");
DV_USTREAMABLE_DEFINE_DATA(CenteringCalibrationTransfer, 1, "CENTERING_TRANSFER");
DV_USTREAMABLE_DEFINE_DATA(PluginCalibrationTransfer, 1, "PLUGIN_TRANSFER");

namespace
{
using NCMissing::kMis;

std::string DecimalText(std::int32_t i)
{
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes
    // cannot be exceeded.
    char sz[16];
    std::snprintf(sz, sizeof sz, "%d", i);
    return sz;
}

bool ParseInt(const std::string& strText, std::int32_t& rValue)
{
    try {
        // lexical_cast takes the whole text or nothing: "7 ", "7.0" and a number beyond 32 bits
        // all throw. The assignment comes after the conversion, so rValue keeps its old value on
        // failure.
        rValue = boost::lexical_cast<std::int32_t>(strText);
        return true;
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
}

CalibrationTransfer::OptionInfo YesNoInfo(const std::string& strDescription)
{
    CalibrationTransfer::OptionInfo info;
    info.mDescription = strDescription;
    info.mAllowedValues = {"Yes", "No"};
    return info;
}

// An option that is absent leaves the switch as it was. A present one turns it on only for the
// exact text "Yes"; "yes" or an empty text turns it off.
void SetSwitch(const CalibrationTransfer::Options& options, const char* szName, bool& rbSwitch)
{
    if (const auto it = options.find(szName); it != options.end())
        rbSwitch = it->second == "Yes";
}

// Mean of the present values of each column; -99 for a column without any.
NCDataVector<float> ColumnMeans(const NCDataMatrix<float>& X)
{
    NCDataVector<float> means(X.SizeColumns(), kMis);
    for (int c = 1; c <= X.SizeColumns(); ++c) {
        // The sum is kept in long double so that adding many floats loses little precision before
        // the result is rounded back to float.
        long double sum = 0.0L;
        int n = 0;
        for (int r = 1; r <= X.SizeRows(); ++r)
            if (const float v = X[r][c]; v != kMis) {
                sum += v;
                ++n;
            }
        if (n > 0)
            means(c, static_cast<float>(sum / n));
    }
    return means;
}

// Sample standard deviation of the present values of each column (N - 1);
// -99 for a column with fewer than two.
NCDataVector<float> ColumnStdDevs(const NCDataMatrix<float>& X)
{
    NCDataVector<float> sds(X.SizeColumns(), kMis);
    for (int c = 1; c <= X.SizeColumns(); ++c) {
        long double sum = 0.0L;
        int n = 0;
        for (int r = 1; r <= X.SizeRows(); ++r)
            if (const float v = X[r][c]; v != kMis) {
                sum += v;
                ++n;
            }
        // With fewer than two values N - 1 would be zero or negative, so the column keeps the
        // missing marker it was created with. For the values 1 and 3 the mean is 2, the squares
        // sum to 2, and the result is the root of 2/1, about 1.414.
        if (n < 2)
            continue;
        const long double mean = sum / n;
        long double ss = 0.0L;
        for (int r = 1; r <= X.SizeRows(); ++r)
            if (const float v = X[r][c]; v != kMis)
                ss += (v - mean) * (v - mean);
        sds(c, static_cast<float>(std::sqrt(static_cast<double>(ss / (n - 1)))));
    }
    return sds;
}

// X(r, c) = (X(r, c) - a(c)) * f(c) + b(c) on present values; a missing
// entry of a, f or b leaves that part out (f missing: factor 1).
void ShiftColumns(NCDataMatrix<float>& X, const NCDataVector<float>* pSubtract, const NCDataVector<float>* pFactors,
                  const NCDataVector<float>* pAdd)
{
    for (int c = 1; c <= X.SizeColumns(); ++c) {
        // A null pointer, a vector shorter than X and a missing entry all end up as the missing
        // marker here, so the inner loop needs just one test per part. With a = 10, f = 2 and b =
        // 5 a value of 12 becomes (12 - 10) * 2 + 5 = 9. Passing the same vector as a and b scales
        // a column around that centre.
        const float a = pSubtract && c <= pSubtract->Size() ? (*pSubtract)[c] : kMis;
        const float f = pFactors && c <= pFactors->Size() ? (*pFactors)[c] : kMis;
        const float b = pAdd && c <= pAdd->Size() ? (*pAdd)[c] : kMis;
        for (int r = 1; r <= X.SizeRows(); ++r) {
            float v = X[r][c];
            if (v == kMis)
                continue;
            if (a != kMis)
                v -= a;
            if (f != kMis)
                v *= f;
            if (b != kMis)
                v += b;
            X(r, c, v);
        }
    }
}

void MergeAsParent(PredictionData& rData, const NCDataMatrix<float>& R, const CalibrationTransfer::IDs& parentIDs)
{
    rData.MergeColumns(R, parentIDs);
}

// The reference does not own the project. The local pointer is gone on return, so something else
// must keep the project alive while the reference is used.
DatasetProjectServices& ProjectOf(const NCDataContainerBase& container)
{
    const auto pProject = container.GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The data of the calibration transfer belong to no project."));
    return *pProject;
}

// Copies the columns iFirst to iLast, both included, and leaves X unchanged. The copy is numbered
// from 1 again: Columns(X, 3, 5) has the old column 3 as column 1, which callers must allow for
// when they map results back.
NCDataMatrix<float> Columns(const NCDataMatrix<float>& X, int iFirst, int iLast)
{
    NCIntVector columns(iLast - iFirst + 1);
    for (int c = iFirst; c <= iLast; ++c)
        columns(c - iFirst + 1) = c;
    NCDataMatrix<float> part = X;
    part.SafeReduceColumns(columns);
    return part;
}

[[noreturn]] void ThrowUntrained()
{
    throw NCError(ExceptionMessage("The calibration transfer has not been trained."));
}
} // namespace

// ==== piecewise direct standardisation =============================================================

std::string PDSCalibrationTransfer::GetDescription() const
{
    return "Transfer weights are calculated by fitting a PLS model on a moving window. ";
}

CalibrationTransfer::Options PDSCalibrationTransfer::GetOptions() const
{
    return {{"Components", DecimalText(miComponents)}, {"Window size", DecimalText(miWindowSize)}};
}

// Options that are not in the map keep their present value. Stored models are not touched, so
// TransformMatrix has to check whether they still fit the window size.
void PDSCalibrationTransfer::SetOptions(const Options& options)
{
    std::int32_t i = 0;
    if (const auto it = options.find("Components"); it != options.end()) {
        if (!ParseInt(it->second, i) || i < 0)
            throw NCError(ExceptionMessage("The number of components must be greater than or equal to zero."));
        miComponents = i;
    }
    if (const auto it = options.find("Window size"); it != options.end()) {
        // The window must be odd so that its centre column has the same number of neighbours on
        // both sides: 5 gives two on each side, while 4 is refused.
        if (!ParseInt(it->second, i) || i < 1 || i % 2 == 0)
            throw NCError(ExceptionMessage("The window size should be an odd number greater than zero."));
        miWindowSize = i;
    }
}

CalibrationTransfer::OptionInfo PDSCalibrationTransfer::GetOptionInfo(const std::string& strName) const
{
    CalibrationTransfer::OptionInfo info;
    if (strName == "Components") {
        info = {"The number of components in the PLS model.", 0, {}, 0};
    } else if (strName == "Window size") {
        info = {"The width of the moving window.", 0, {}, 1};
    }
    return info;
}

std::unique_ptr<CalibrationTransferImpl> PDSCalibrationTransfer::Clone() const
{
    return std::make_unique<PDSCalibrationTransfer>(*this);
}

// Fits one PLS model for each full window position, predicting the parent's columns in the window
// from the child's columns in the same window. Rows of the two training matrices must describe the
// same samples in the same order, and column c of one must correspond to column c of the other,
// since the regression pairs them by position.
void PDSCalibrationTransfer::Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                                   const Selection& childObs, const Selection& parentVars, const Selection& childVars)
{
    NCDataMatrix<float> Xp = ReadTrainingMatrix(*pParent, parentObs, parentVars);
    NCDataMatrix<float> Xc = ReadTrainingMatrix(*pChild, childObs, childVars);
    const int K = Xp.SizeColumns();
    // A mean can be missing because the column has no values, or because the computed mean happens
    // to equal the marker itself. In the second case ShiftColumns would leave the column
    // uncentred, which is why the loop below blanks it.
    const NCDataVector<float> parentMeans = ColumnMeans(Xp);
    const NCDataVector<float> childMeans = ColumnMeans(Xc);
    // A missing mean turns its whole column missing.
    for (auto [pX, pMeans] : {std::pair{&Xp, &parentMeans}, std::pair{&Xc, &childMeans}})
        for (int c = 1; c <= K; ++c)
            for (int r = 1; r <= pX->SizeRows(); ++r)
                if ((*pMeans)[c] == kMis)
                    (*pX)(r, c, kMis);
    ShiftColumns(Xp, &parentMeans, nullptr, nullptr);
    ShiftColumns(Xc, &childMeans, nullptr, nullptr);
    // The blanking loop may have added missing values, so the counts held by the matrices are
    // renewed before columns are copied out for the fits.
    Xp.RecountMisVal();
    Xc.RecountMisVal();
    mParentMeans = parentMeans;
    mChildMeans = childMeans;
    // Slot i - 1 belongs to the window centred on variable i. An empty matrix in a slot means that
    // there is no model for that centre, and TransformMatrix relies on this to skip it. Allocating
    // all K slots also marks the object as trained.
    mWeights.assign(static_cast<std::size_t>(K), NCDataMatrix<float>());
    mLoadings.assign(static_cast<std::size_t>(K), NCDataMatrix<float>());
    mYWeights.assign(static_cast<std::size_t>(K), NCDataMatrix<float>());
    // Without components the method is a plain shift of means. The means and the K empty slots are
    // already stored, which is all that TransformMatrix needs in that case.
    if (miComponents <= 0)
        return;
    // Number of neighbours on each side of the centre. Only centres with a full window are fitted:
    // for K = 10 and a window of 5, h is 2 and i runs from 3 to 8, covering columns 1-5 up to
    // 6-10. If K is smaller than the window the loop does not run and all slots stay empty.
    const int h = (miWindowSize - 1) / 2;
    NCProgress progress("Training calibration transfer", 0.0f, static_cast<float>(K), false, false, false, "");
    for (int i = h + 1; i <= K - h; ++i) {
        progress.SetValueInternal(static_cast<float>(i));
        progress.PushSubRangeInternal(static_cast<float>(i - 1), static_cast<float>(i), "");
        const int A = std::max(1, i - h);
        const int B = std::min(K, i + h);
        const NCDataMatrix<float> Y = Columns(Xp, A, B);
        const NCDataMatrix<float> X = Columns(Xc, A, B);
        // The model is given the addresses of X and Y. Both are declared before it, so they
        // outlive it within this pass of the loop.
        NCPLS core(&X, &Y, 200);
        // A window of n columns can support at most n components, so a request for 10 with a
        // window of 5 stops at 5. Fewer are also accepted when the extraction fails earlier.
        while (core.GetNumComponents() < miComponents && core.GetNumComponents() < B - A + 1) {
            try {
                core.NextComponent(nullptr, nullptr, true, true);
                // Each further component is extracted from what the earlier ones left unexplained,
                // so the residuals have to be updated before the loop comes round again.
                core.CalculateResiduals();
            } catch (const CancelException&) {
                // A cancel by the user has to end the whole training. This handler must stay ahead
                // of the general one, which would otherwise take the cancel for a numerical
                // failure and go on to the next window.
                throw;
            } catch (const Exception&) {
                // A component that cannot be calculated ends this window only; the components
                // found so far are kept as its model.
                break;
            }
        }
        const auto s = static_cast<std::size_t>(i - 1);
        // If not even the first component could be found, the slot remains empty and the variable
        // comes out missing after a transform.
        if (core.GetNumComponents() > 0) {
            mWeights[s] = *core.mpWeights;
            mLoadings[s] = *core.mpLoadings;
            mYWeights[s] = *core.mpYWeights;
        }
        if (progress.IsBreakPressed())
            throw CancelException(ExceptionMessage("Training of calibration transfer aborted."));
        progress.PopSubRange();
    }
}

// Centres the child data with the training means, predicts the centred parent values window by
// window and adds the parent means. The columns must be those of the training, in the same order;
// only their number is checked.
NCDataMatrix<float> PDSCalibrationTransfer::TransformMatrix(NCDataMatrix<float> X) const
{
    const int K = mChildMeans.Size();
    if (K == 0 || mWeights.size() != static_cast<std::size_t>(K))
        ThrowUntrained();
    if (X.SizeColumns() != K)
        throw NCError(ExceptionMessage("The calibration transfer does not match the data."));
    ShiftColumns(X, &mChildMeans, nullptr, nullptr);
    // With a child mean of 2.0 and a parent mean of 2.5, a value of 2.2 becomes 2.7.
    if (miComponents == 0) {
        ShiftColumns(X, nullptr, nullptr, &mParentMeans);
        X.RecountMisVal();
        return X;
    }
    const int h = (miWindowSize - 1) / 2;
    // The stored window models must have the width the options now give.
    for (int i = 1; i <= K; ++i) {
        const auto& W = mWeights[static_cast<std::size_t>(i - 1)];
        // The weights have one row per component and one column per window variable. After
        // training with width 3 and a change to 5, slot 2 holds a model although centres now start
        // at 3, so the first part of the test catches it. Without this check the window data and
        // the weights would differ in width.
        if (W.SizeRows() > 0 && (i <= h || i > K - h || W.SizeColumns() != 2 * h + 1))
            throw NCError(ExceptionMessage("The window size was changed after the calibration transfer was "
                                           "trained; train it again."));
    }
    // Everything starts as missing, so a column that no window model supplies stays missing in the
    // result. Adding the parent means later does not alter that, because ShiftColumns passes over
    // missing values.
    NCDataMatrix<float> R(X.SizeRows(), K, kMis);
    for (int i = h + 1; i <= K - h; ++i) {
        const auto s = static_cast<std::size_t>(i - 1);
        if (mWeights[s].SizeRows() == 0)
            continue;
        const int A = std::max(1, i - h);
        const int B = std::min(K, i + h);
        NCPLSPred prediction(Columns(X, A, B), mWeights[s], mLoadings[s], mYWeights[s], 0.9999f);
        prediction.CalcScoresAndY();
        // This refers to a matrix owned by the prediction object, so its columns must be copied
        // before the loop body ends.
        const NCDataMatrix<float>& Yw = *prediction.mpYPred;
        auto copyColumn = [&](int iTarget, int iSource) {
            for (int r = 1; r <= R.SizeRows(); ++r)
                R(r, iTarget, Yw[r][iSource]);
        };
        // A window predicts all of its columns, but normally only the centre is used. For i = 5
        // and h = 2 the window starts at 3, so the centre is its column 3.
        copyColumn(i, i - A + 1);
        // The first h variables are never a centre and are taken from the first window. That
        // window starts at variable 1, so source and target numbers are the same.
        if (i == h + 1)
            for (int c = 1; c <= i - A; ++c)
                copyColumn(c, c);
        // The last h variables come from the last window in the same way. With K = 10 and h = 2
        // this is i = 8 and A = 6, so variables 9 and 10 are window columns 4 and 5. When K equals
        // the window size, one window is both first and last and fills every column.
        if (i == K - h)
            for (int c = i + 1; c <= B; ++c)
                copyColumn(c, c - A + 1);
    }
    // The models were fitted to centred parent data, so their predictions lack the parent means
    // until this step.
    ShiftColumns(R, nullptr, nullptr, &mParentMeans);
    R.RecountMisVal();
    return R;
}

// The corrected columns are stored under the parent's identifiers, so code that looks up variables
// as the parent names them finds the transferred values. parentVarIDs must list them in the order
// of childVarIDs.
void PDSCalibrationTransfer::Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const
{
    MergeAsParent(rData, TransformMatrix(MatchSelectedVariables(rData, childVarIDs).mData), parentVarIDs);
}

bool PDSCalibrationTransfer::UStreamableWrite(std::ostream& os)
{
    // The entry numbers 0 to 6 are the file layout. UStreamableRead looks up the same numbers, so
    // an entry may not be renumbered without changing the reader.
    return StreamRecord::WriteDirectory(os, 7, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mParentMeans, dir, 0);
        WriteToStreamDir(mChildMeans, dir, 1);
        WriteToStreamDir(mWeights, dir, 2);
        WriteToStreamDir(mLoadings, dir, 3);
        WriteToStreamDir(mYWeights, dir, 4);
        WriteToStreamDir(miWindowSize, dir, 5);
        WriteToStreamDir(miComponents, dir, 6);
    });
}

bool PDSCalibrationTransfer::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 1)
        return false;
    // Reading goes into a separate object so that a damaged or refused record leaves this one as
    // it was.
    PDSCalibrationTransfer read;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(read.mParentMeans, dir, 0, true);
        ReadFromStreamDir(read.mChildMeans, dir, 1, true);
        ReadFromStreamDir(read.mWeights, dir, 2, true);
        ReadFromStreamDir(read.mLoadings, dir, 3, true);
        ReadFromStreamDir(read.mYWeights, dir, 4, true);
        ReadFromStreamDir(read.miWindowSize, dir, 5, true);
        ReadFromStreamDir(read.miComponents, dir, 6, true);
        const int K = read.mChildMeans.Size();
        // These are the limits that SetOptions enforces, repeated because stored values do not
        // pass through it. Both mean vectors need equal length since TransformMatrix subtracts one
        // and adds the other column by column.
        if (read.miWindowSize < 1 || read.miWindowSize % 2 == 0 || read.miComponents < 0 ||
            read.mParentMeans.Size() != K)
            return false;
        const auto n = static_cast<std::size_t>(K);
        // Either untrained (no lists) or one model slot per variable.
        if (!(read.mWeights.empty() && read.mLoadings.empty() && read.mYWeights.empty()) &&
            (read.mWeights.size() != n || read.mLoadings.size() != n || read.mYWeights.size() != n))
            return false;
        for (std::size_t s = 0; s < read.mWeights.size(); ++s) {
            const auto& W = read.mWeights[s];
            const auto& P = read.mLoadings[s];
            const auto& C = read.mYWeights[s];
            // The three matrices of a slot must agree in components and width, because the
            // prediction uses them together. Whether the width also fits the window size is left
            // to TransformMatrix.
            if (P.SizeRows() != W.SizeRows() || P.SizeColumns() != W.SizeColumns() || C.SizeRows() != W.SizeRows() ||
                (W.SizeRows() > 0 && (W.SizeColumns() > K || C.SizeColumns() != W.SizeColumns())))
                return false;
        }
        return true;
    });
    if (!bRead)
        return false;
    mParentMeans = std::move(read.mParentMeans);
    mChildMeans = std::move(read.mChildMeans);
    mWeights = std::move(read.mWeights);
    mLoadings = std::move(read.mLoadings);
    mYWeights = std::move(read.mYWeights);
    miWindowSize = read.miWindowSize;
    miComponents = read.miComponents;
    return true;
}

// ==== slope and bias =================================================================================

std::string SlopeBiasCalibrationTransfer::GetDescription() const
{
    return "Adjust for a difference in slope, bias and optionally range between the child and parent data.";
}

CalibrationTransfer::Options SlopeBiasCalibrationTransfer::GetOptions() const
{
    return {{"Adjust overall range", mbAdjustRange ? "Yes" : "No"}};
}

void SlopeBiasCalibrationTransfer::SetOptions(const Options& options)
{
    SetSwitch(options, "Adjust overall range", mbAdjustRange);
}

CalibrationTransfer::OptionInfo SlopeBiasCalibrationTransfer::GetOptionInfo(const std::string& strName) const
{
    // An unknown name still gets the Yes/No choices, only with an empty description.
    return YesNoInfo(strName == "Adjust overall range" ? "Adjust the overall range (the average standard deviation "
                                                         "of all columns) to match the parent."
                                                       : "");
}

std::unique_ptr<CalibrationTransferImpl> SlopeBiasCalibrationTransfer::Clone() const
{
    return std::make_unique<SlopeBiasCalibrationTransfer>(*this);
}

// Fits one least-squares line through all present values of all rows, with the column number as
// the x axis. One row of 3, 5, 7 gives n = 3, sx = 6, sy = 15, sxy = 34 and sjj = 14 - 36/3 = 2,
// hence slope (34 - 30) / 2 = 2 and intercept (15 - 12) / 3 = 1. On a false return both outputs
// are untouched.
bool SlopeBiasCalibrationTransfer::FitLine(const NCDataMatrix<float>& X, double& rdSlope, double& rdIntercept)
{
    long double n = 0, sx = 0, sy = 0, sxy = 0, sjj = 0;
    bool bAllEqual = true;
    float first = kMis;
    for (int r = 1; r <= X.SizeRows(); ++r)
        for (int c = 1; c <= X.SizeColumns(); ++c) {
            const float v = X[r][c];
            if (v == kMis)
                continue;
            // Missing values have been skipped above, so the marker can serve as "no value seen
            // yet".
            if (first == kMis)
                first = v;
            bAllEqual = bAllEqual && v == first;
            n += 1;
            sx += c;
            sy += v;
            sxy += static_cast<long double>(c) * v;
            sjj += static_cast<long double>(c) * c;
        }
    if (n < 2)
        return false;
    sjj -= sx * sx / n;
    // All present values lie in one column, so no slope is defined and the division below would be
    // by zero.
    if (sjj == 0)
        return false;
    // A constant spectrum gets slope 0 and its own value as intercept directly, instead of values
    // that rounding in the sums could move slightly.
    if (bAllEqual) {
        rdSlope = 0.0;
        rdIntercept = first;
        return true;
    }
    const long double slope = (sxy - sx * sy / n) / sjj;
    rdSlope = static_cast<double>(slope);
    rdIntercept = static_cast<double>((sy - sx * slope) / n);
    return true;
}

// Compares the line fitted to the child with the one fitted to the parent and keeps the
// difference. Samples need not be paired row by row, as each side is summarised on its own.
void SlopeBiasCalibrationTransfer::Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                                         const Selection& childObs, const Selection& parentVars,
                                         const Selection& childVars)
{
    const NCDataMatrix<float> Xp = ReadTrainingMatrix(*pParent, parentObs, parentVars);
    NCDataMatrix<float> Xc = ReadTrainingMatrix(*pChild, childObs, childVars);
    // Results are collected in locals and stored only after both fits have succeeded, so a failed
    // training keeps the previous one intact.
    double dRatio = mdRangeRatio;
    NCDataVector<float> childMeans = mChildMeans;
    if (mbAdjustRange) {
        auto average = [](const NCDataVector<float>& v) {
            long double sum = 0;
            int n = 0;
            for (int i = 1; i <= v.Size(); ++i)
                if (v[i] != kMis) {
                    sum += v[i];
                    ++n;
                }
            return n > 0 ? static_cast<double>(sum / n) : kMisDouble;
        };
        const double dParent = average(ColumnStdDevs(Xp));
        const double dChild = average(ColumnStdDevs(Xc));
        // A child without spread has no range to adjust (its ratio 0 would
        // scale by 1/0); a parent without spread gives the ratio infinity,
        // which collapses the child values to their means.
        if (dParent != kMisDouble && dChild != kMisDouble && dChild != 0.0) {
            // The ratio is child over parent, so its inverse is the factor. An average deviation
            // of 2 in the child and 4 in the parent gives ratio 0.5 and factor 2.
            dRatio = dChild / dParent;
            childMeans = ColumnMeans(Xc);
            // One common factor is used for all columns, each scaled around its own child mean.
            // With mean 10 and factor 2 a value of 11 becomes 12, and the column means do not
            // move.
            NCDataVector<float> factors(Xc.SizeColumns(), static_cast<float>(1.0 / dRatio));
            ShiftColumns(Xc, &childMeans, &factors, &childMeans);
        }
    }
    double dParentSlope = 0, dParentIntercept = 0, dChildSlope = 0, dChildIntercept = 0;
    // A slope that reaches the largest float fails the training too.
    constexpr double dLargestFloat = 3.4028235e38;
    // The comparisons are written in negated form so that a slope that is NaN is refused as well.
    if (!FitLine(Xp, dParentSlope, dParentIntercept) || !FitLine(Xc, dChildSlope, dChildIntercept) ||
        !(dParentSlope < dLargestFloat) || !(dChildSlope < dLargestFloat))
        throw NCError(ExceptionMessage("Slope/bias could not be calculated."));
    mdRangeRatio = dRatio;
    mChildMeans = childMeans;
    // A child line of 2.0c + 1.0 and a parent line of 1.5c + 0.5 leave slope 0.5 and bias 0.5, so
    // 2.5 is later subtracted in column 4.
    mdSlope = dChildSlope - dParentSlope;
    mdBias = dChildIntercept - dParentIntercept;
}

NCDataMatrix<float> SlopeBiasCalibrationTransfer::TransformMatrix(NCDataMatrix<float> X) const
{
    // While slope or bias is missing the data pass through unchanged; unlike the window and
    // centering methods, this one does not throw.
    if (mdSlope == kMisDouble || mdBias == kMisDouble)
        return X;
    // The range has to be adjusted before the line is subtracted, because Setup fitted the child
    // line to data that were already adjusted. When the number of columns differs from the stored
    // means this step is skipped, but the line is still removed.
    if (mbAdjustRange && mdRangeRatio != kMisDouble && X.SizeColumns() == mChildMeans.Size()) {
        NCDataVector<float> factors(X.SizeColumns(), static_cast<float>(1.0 / mdRangeRatio));
        ShiftColumns(X, &mChildMeans, &factors, &mChildMeans);
    }
    for (int c = 1; c <= X.SizeColumns(); ++c) {
        // The position on the line is the column number in X, not a wavelength, so the columns
        // must be in the order used for training.
        const double dLine = c * mdSlope + mdBias;
        for (int r = 1; r <= X.SizeRows(); ++r)
            if (const float v = X[r][c]; v != kMis)
                X(r, c, static_cast<float>(v - dLine));
    }
    X.RecountMisVal();
    return X;
}

void SlopeBiasCalibrationTransfer::Transform(PredictionData& rData, const IDs& parentVarIDs,
                                             const IDs& childVarIDs) const
{
    MergeAsParent(rData, TransformMatrix(MatchSelectedVariables(rData, childVarIDs).mData), parentVarIDs);
}

bool SlopeBiasCalibrationTransfer::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mdSlope, dir, 0);
        WriteToStreamDir(mdBias, dir, 1);
        WriteToStreamDir(mdRangeRatio, dir, 2);
        WriteToStreamDir(mbAdjustRange, dir, 3);
        WriteToStreamDir(mChildMeans, dir, 4);
    });
}

bool SlopeBiasCalibrationTransfer::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 1)
        return false;
    SlopeBiasCalibrationTransfer read;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(read.mdSlope, dir, 0, true);
        ReadFromStreamDir(read.mdBias, dir, 1, true);
        ReadFromStreamDir(read.mdRangeRatio, dir, 2, true);
        ReadFromStreamDir(read.mbAdjustRange, dir, 3, true);
        ReadFromStreamDir(read.mChildMeans, dir, 4, true);
        // The ratio divides the values: never 0 or NaN, infinite only for a
        // parent without spread.
        const double dRatio = read.mdRangeRatio;
        // A slope or bias that is not finite would spoil every value it is subtracted from. A
        // ratio that is NaN or negative infinity fails both alternatives and is refused too.
        return std::isfinite(read.mdSlope) && std::isfinite(read.mdBias) &&
               (std::isfinite(dRatio) || dRatio == std::numeric_limits<double>::infinity()) && dRatio != 0.0;
    });
    if (!bRead)
        return false;
    *this = read;
    return true;
}

// ==== center and scale ===============================================================================

std::string CenteringCalibrationTransfer::GetDescription() const
{
    return "Align data and subtract the drift in average and scale of each variable.";
}

CalibrationTransfer::Options CenteringCalibrationTransfer::GetOptions() const
{
    return {{"Center", mbCenter ? "Yes" : "No"}, {"Scale", mbScale ? "Yes" : "No"}};
}

void CenteringCalibrationTransfer::SetOptions(const Options& options)
{
    SetSwitch(options, "Center", mbCenter);
    SetSwitch(options, "Scale", mbScale);
}

CalibrationTransfer::OptionInfo CenteringCalibrationTransfer::GetOptionInfo(const std::string& strName) const
{
    if (strName == "Center")
        return YesNoInfo("Adjust the mean of each variable to match the parent data.");
    if (strName == "Scale")
        return YesNoInfo("Adjust the standard deviation of each variable to match the parent data.");
    return YesNoInfo("");
}

std::unique_ptr<CalibrationTransferImpl> CenteringCalibrationTransfer::Clone() const
{
    return std::make_unique<CenteringCalibrationTransfer>(*this);
}

void CenteringCalibrationTransfer::Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                                         const Selection& childObs, const Selection& parentVars,
                                         const Selection& childVars)
{
    const NCDataMatrix<float> Xp = ReadTrainingMatrix(*pParent, parentObs, parentVars);
    const NCDataMatrix<float> Xc = ReadTrainingMatrix(*pChild, childObs, childVars);
    // Both sets of means are stored even when centering is off, because scaling alone still turns
    // around the child means.
    mChildOffsets = ColumnMeans(Xc);
    mParentOffsets = ColumnMeans(Xp);
    if (!mbScale)
        return;
    const NCDataVector<float> parentSD = ColumnStdDevs(Xp);
    const NCDataVector<float> childSD = ColumnStdDevs(Xc);
    // Columns start with a missing scale, which ShiftColumns treats as factor 1. A parent
    // deviation of 3 and a child deviation of 2 give a scale of 1.5.
    NCDataVector<float> scales(Xp.SizeColumns(), kMis);
    // A child column without spread has no scale (left unscaled), not inf.
    for (int c = 1; c <= Xp.SizeColumns() && c <= Xc.SizeColumns(); ++c)
        if (parentSD[c] != kMis && childSD[c] != kMis && childSD[c] != 0.0f)
            scales(c, parentSD[c] / childSD[c]);
    mScales = scales;
}

NCDataMatrix<float> CenteringCalibrationTransfer::TransformMatrix(NCDataMatrix<float> X) const
{
    const int K = X.SizeColumns();
    // With both switches off nothing stored is needed, so even an object that was never trained
    // returns the data unchanged.
    if ((mbCenter || mbScale) && (mChildOffsets.Size() != K || mParentOffsets.Size() != K))
        ThrowUntrained();
    // Training without scaling does not calculate scales, so an object first trained that way has
    // none to use when the switch is turned on later.
    if (mbScale && mScales.Size() != K)
        throw NCError(ExceptionMessage("Scaling was switched on after the calibration transfer was trained; train it "
                                       "again."));
    if (mbCenter)
        ShiftColumns(X, &mChildOffsets, nullptr, &mParentOffsets);
    if (mbScale) {
        // Once centered, a column lies around the parent mean, so that is the point to scale
        // around; otherwise it is still the child mean. With child mean 10, parent mean 12 and
        // scale 1.5, a value of 11 is first moved to 13 and then becomes 12 + 1 * 1.5 = 13.5.
        const NCDataVector<float>& m = mbCenter ? mParentOffsets : mChildOffsets;
        ShiftColumns(X, &m, &mScales, &m);
    }
    X.RecountMisVal();
    return X;
}

void CenteringCalibrationTransfer::Transform(PredictionData& rData, const IDs& parentVarIDs,
                                             const IDs& childVarIDs) const
{
    MergeAsParent(rData, TransformMatrix(MatchSelectedVariables(rData, childVarIDs).mData), parentVarIDs);
}

bool CenteringCalibrationTransfer::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mChildOffsets, dir, 0);
        WriteToStreamDir(mParentOffsets, dir, 1);
        WriteToStreamDir(mScales, dir, 2);
        WriteToStreamDir(mbCenter, dir, 3);
        WriteToStreamDir(mbScale, dir, 4);
    });
}

bool CenteringCalibrationTransfer::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 1)
        return false;
    CenteringCalibrationTransfer read;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(read.mChildOffsets, dir, 0, true);
        ReadFromStreamDir(read.mParentOffsets, dir, 1, true);
        ReadFromStreamDir(read.mScales, dir, 2, true);
        ReadFromStreamDir(read.mbCenter, dir, 3, true);
        ReadFromStreamDir(read.mbScale, dir, 4, true);
        const int K = read.mChildOffsets.Size();
        // An empty scale vector is valid and stands for a training without scaling; any other
        // length must match the offsets.
        return read.mParentOffsets.Size() == K && (read.mScales.Size() == 0 || read.mScales.Size() == K);
    });
    if (!bRead)
        return false;
    mChildOffsets = std::move(read.mChildOffsets);
    mParentOffsets = std::move(read.mParentOffsets);
    mScales = std::move(read.mScales);
    mbCenter = read.mbCenter;
    mbScale = read.mbScale;
    return true;
}

// ==== script method ===================================================================================

PluginCalibrationTransfer::PluginCalibrationTransfer(const CalibrationTransfer::PluginMethod& method) : mMethod(method)
{}

CalibrationTransfer::OptionInfo PluginCalibrationTransfer::GetOptionInfo(const std::string&) const
{
    return {};
}

std::unique_ptr<CalibrationTransferImpl> PluginCalibrationTransfer::Clone() const
{
    // Only the method description is copied, so a trained object is refused rather than silently
    // returned as an untrained one. A function cached by Transform is not passed on either.
    if (mpPickledObject)
        throw NCError(ExceptionMessage("Internal error: Clone is not implemented for trained transfers."));
    return std::make_unique<PluginCalibrationTransfer>(mMethod);
}

void PluginCalibrationTransfer::Setup(const Container& pParent, const Container& pChild, const Selection& parentObs,
                                      const Selection& childObs, const Selection& parentVars,
                                      const Selection& childVars)
{
    // The lock is taken first and therefore released last, so the collections built below are also
    // given up while it is still held.
    const auto guard = PluginTransform::CreatePluginTransformPythonLockGuard();
    auto side = [](const NCFullDataContainerBase& container, const Selection& obs, const Selection& vars,
                   const CalibrationTransfer::IDs* pVarIDs) {
        const NCDataMatrix<float> data = ReadTrainingMatrix(container, obs, vars);
        ObservationInfoVector infos = container.GetObservationInfoVector();
        // Observation infos and variable identifiers are read for the whole container and must be
        // cut down to the same selection as the matrix, or they would no longer line up with its
        // rows and columns. An empty observation selection keeps all infos.
        if (!obs.empty())
            infos.Reduce(obs);
        CalibrationTransfer::IDs ids = container.GetVarIDs();
        SafeReduceIDs(ids, vars);
        return std::make_shared<NCDataCollection>(data, infos, pVarIDs ? *pVarIDs : ids, ProjectOf(container),
                                                  container.GetDataType(), -1, container.GetName());
    };
    const auto pParentData = side(*pParent, parentObs, parentVars, nullptr);
    // The script sees the parent's identifiers on both sides, column by column.
    const CalibrationTransfer::IDs parentIDs = pParentData->GetVarIDs();
    const auto pChildData = side(*pChild, childObs, childVars, &parentIDs);
    // The script's result goes into a local first, so an exception from the script leaves the
    // earlier trained object in place.
    auto pNew = mMethod.mSetupFunction(pParentData, pChildData, mMethod.mOptions);
    mpPickledObject = std::move(pNew);
}

void PluginCalibrationTransfer::Transform(PredictionData& rData, const IDs& parentVarIDs, const IDs& childVarIDs) const
{
    const auto guard = PluginTransform::CreatePluginTransformPythonLockGuard();
    // The function supplied with the method comes first, then one cached by an earlier call. Only
    // if neither exists is the script code compiled through the registered initializer.
    CalibrationTransfer::ScriptTransform function = mMethod.mTransformFunction;
    if (!function && !mCachedTransform && !mMethod.mPythonCode.empty())
        if (const auto& initializer = CalibrationTransfer::GetPluginInitializer())
            mCachedTransform = initializer(ProjectOf(rData), mMethod.mPythonCode, mMethod.mName);
    if (!function)
        function = mCachedTransform;
    if (!function)
        throw NCError(ExceptionMessage("Unable to load a plugin filter ({1})") % GetFullName());
    const NCDataMatrix<float> X = MatchSelectedVariables(rData, childVarIDs).mData;
    // Here the data carry the child's own identifiers, whereas Setup showed the child data under
    // the parent's. A script that looks at identifiers meets different ones in the two calls.
    const auto pData = std::make_shared<NCDataCollection>(X, rData.GetObservationInfoVector(), childVarIDs,
                                                          ProjectOf(rData), rData.GetDataType(), -1, rData.GetName());
    const NCDataMatrix<float> R = function(pData, mpPickledObject.get());
    // The shape comes from user code, so it is checked before merging: one row per observation
    // passed in and one column per parent variable. The number of columns may differ from that of
    // the child data.
    if (R.SizeRows() != X.SizeRows() || R.SizeColumns() != parentVarIDs.Size())
        throw NCError(ExceptionMessage("The calibration transfer {1} returned {2} x {3} values where {4} x {5} were "
                                       "expected.") %
                      GetFullName() % R.SizeRows() % R.SizeColumns() % X.SizeRows() % parentVarIDs.Size());
    MergeAsParent(rData, R, parentVarIDs);
}

bool PluginCalibrationTransfer::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 2, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mMethod, dir, 0);
        // Entry 1 is written only for a trained object. Its absence is how the reader recognises
        // an untrained one, so it is not an error there.
        if (mpPickledObject)
            WriteToStreamDir(*mpPickledObject, dir, 1);
    });
}

bool PluginCalibrationTransfer::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (nVersion != 1)
        return false;
    CalibrationTransfer::PluginMethod method;
    std::unique_ptr<Pickled> pPickled;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(method, dir, 0, true);
        if (std::istream* pIn = dir.GetInput(1)) {
            pPickled = std::make_unique<Pickled>();
            Pickled::ReadFromStream(*pPickled, *pIn, true);
        }
        return true;
    });
    if (!bRead)
        return false;
    mMethod = std::move(method);
    mpPickledObject = std::move(pPickled);
    // The cached function was loaded from the previous method's code. Dropping it makes the next
    // Transform use the method just read.
    mCachedTransform = nullptr;
    return true;
}
