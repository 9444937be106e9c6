/*
 * Fits a centre and a factor for each matrix column, applies them as (value - centre) * factor,
 * and stores them as a stream record. Column types are chosen first; a fit then fills the centres
 * and factors from one matrix, and later matrices reuse them unchanged. The two vectors, the type
 * array and the count describe the same variables, so whatever resizes one must resize them all.
 * Variables are numbered from 1, and the type array carries an unused cell 0 so that variable k
 * sits in cell k.
 */
#include "nc/mat/scale.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/util/MissingValue.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(NCScale, 2, 2, "NCS");

NCScaleError::NCScaleError(int iColumn, Error eKind, const ExceptionMessage& msg)
    : NCError(msg, NCError::Level2), miColumn(iColumn), meKind(eKind)
{}

// Returns a heap copy through a raw pointer, which the caller has to dispose of.
NCScaleError* NCScaleError::Clone() const
{
    return new NCScaleError(*this);
}

NCScale::NCScale() : mTypes(1, None) {}

NCScale::NCScale(int n) : NCScale()
{
    SetSize(n);
}

// The count is taken from the copied factors, which ties it to the vector length.
NCScale::NCScale(const NCScale& rOther)
    : UStreamBase(rOther),
      mCentres(rOther.mCentres),
      mFactors(rOther.mFactors),
      mTypes(rOther.mTypes),
      miCount(rOther.mFactors.Size())
{}

NCScale& NCScale::operator=(const NCScale& rOther)
{
    if (this != &rOther) {
        mCentres = rOther.mCentres;
        mFactors = rOther.mFactors;
        mTypes = rOther.mTypes;
        miCount = rOther.mFactors.Size();
    }
    return *this;
}

NCScale::~NCScale() = default;

void NCScale::Clear()
{
    mCentres.Clear();
    mFactors.Clear();
    mTypes.assign(1, None);
    miCount = 0;
}

// Every type goes back to None, even when n equals the present size, so types must be set after
// this call. For n = 3 the type array gets 4 cells.
void NCScale::SetSize(int n)
{
    DV_PRECONDITION(n >= 0);
    miCount = n;
    mTypes.assign(static_cast<size_t>(n) + 1, None);
    mCentres.SetSize(n);
    mFactors.SetSize(n);
}

void NCScale::SetType(int iVariable, Scaling eType)
{
    DV_PRECONDITION(iVariable >= 1 && iVariable <= miCount);
    // Setting the type a variable already has keeps its fitted values. A real change drops them to
    // missing, because a factor fitted for one type is wrong for another; a new fit has to follow.
    if (mTypes[static_cast<size_t>(iVariable)] == eType)
        return;
    mCentres(iVariable, kMis);
    mFactors(iVariable, kMis);
    mTypes[static_cast<size_t>(iVariable)] = eType;
}

NCScale::Scaling NCScale::GetType(int iVariable) const
{
    DV_PRECONDITION(iVariable >= 1 && iVariable <= miCount);
    return static_cast<Scaling>(mTypes[static_cast<size_t>(iVariable)]);
}

void NCScale::RemoveValues(int iFirst, int iCount)
{
    // An empty range returns before the check, so iFirst may then have any value.
    if (iCount == 0)
        return;
    DV_PRECONDITION(iFirst >= 1 && iCount > 0 && iFirst + iCount - 1 <= miCount);
    mCentres.RemoveValues(iFirst, iCount);
    mFactors.RemoveValues(iFirst, iCount);
    // Variable k is cell k, so no shift by one is needed. With 5 variables, iFirst = 2 and iCount
    // = 2 erase cells 2 and 3, leaving the types of the former variables 1, 4 and 5.
    mTypes.erase(mTypes.begin() + iFirst, mTypes.begin() + iFirst + iCount);
    miCount -= iCount;
}

void NCScale::Remove(const NCIntegralVector<int, kMisInt>& rVariables)
{
    // Marks by old number, which checks the whole list before a member changes and makes its order
    // irrelevant. With 4 variables and the list {3, 1}, the types of 2 and 4 remain and the count
    // becomes 2.
    std::vector<char> drop(static_cast<size_t>(miCount) + 1, 0);
    for (int i = 1; i <= rVariables.Size(); ++i) {
        const int k = rVariables[i];
        DV_PRECONDITION_MSG(k >= 1 && k <= miCount && !drop[static_cast<size_t>(k)], "variables 1..n, once each");
        drop[static_cast<size_t>(k)] = 1;
    }
    mCentres.Remove(rVariables);
    mFactors.Remove(rVariables);
    std::vector<std::int32_t> types(1, None);
    for (int k = 1; k <= miCount; ++k)
        if (!drop[static_cast<size_t>(k)])
            types.push_back(mTypes[static_cast<size_t>(k)]);
    mTypes.swap(types);
    miCount = static_cast<std::int32_t>(mTypes.size()) - 1;
}

// Gives the type of variable 1 and whether all variables share it: Center, Center, Pareto yields
// {Center, false}. An empty scale counts as uniform None.
std::pair<NCScale::Scaling, bool> NCScale::GetScaleType(const NCScale& rScale)
{
    if (rScale.miCount == 0)
        return {None, true};
    const std::int32_t first = rScale.mTypes[1];
    for (int k = 2; k <= rScale.miCount; ++k)
        if (rScale.mTypes[static_cast<size_t>(k)] != first)
            return {static_cast<Scaling>(first), false};
    return {static_cast<Scaling>(first), true};
}

std::string NCScale::GetScaleString(Scaling eType)
{
    // Ordered by enum value, which starts at 1, hence the index eType - 1. These are the keys for
    // translation; the lookup happens at each call.
    static const char* const names[] = {"None", "Center", "Pareto", "Unit variance"};
    DV_PRECONDITION(eType >= None && eType <= UnitVariance);
    return dv3::pgettext("Scale type", names[eType - 1], std::locale());
}

void NCScale::ScaleWithNewModel(NCDataMatrix<float>& rMatrix)
{
    // Fitting on a matrix of another width would read past the types; it is
    // refused like the application of a stored scaling.
    if (rMatrix.SizeColumns() != miCount)
        throw NCScaleError(0, NCScaleError::WrongColumnCount,
                           ExceptionMessage("Could not scale matrix. The matrix has the wrong number of columns."));
    // The new model is fitted and applied on copies (copy-on-write) and
    // committed only when every variable succeeded: a failing variable leaves
    // the caller's matrix and the stored centres and factors as they were.
    NCDataMatrix<float> work(rMatrix);
    NCDataVector<float> centres(mCentres);
    NCDataVector<float> factors(mFactors);
    const int N = work.SizeRows();
    for (int i = 1; i <= miCount; ++i) {
        const std::int32_t type = mTypes[static_cast<size_t>(i)];
        if (type == None) {
            centres(i, kMis);
        } else {
            // Missing is tested on the wide value, before narrowing to float.
            const long double mean = work.GetColumnMean(i);
            centres(i, mean == kMisDouble ? kMis : static_cast<float>(static_cast<double>(mean)));
        }
    }
    // Centring has to come before the factors: the sum of squares below is taken about 0, which
    // measures spread only once the mean is gone.
    work.TransformToDotSubRowVector(centres);
    for (int k = 1; k <= miCount; ++k) {
        const std::int32_t type = mTypes[static_cast<size_t>(k)];
        if (type != Pareto && type != UnitVariance) {
            factors(k, kMis);
            continue;
        }
        // Only present values count. At least two are needed, since the variance divides by m - 1.
        const int m = N - work.GetNumColMisVal(k);
        if (m < 2)
            throw NCScaleError(k, NCScaleError::TooFewValues,
                               ExceptionMessage("Could not scale matrix. Too few non missing values."));
        const double ss = static_cast<double>(work.GetColumnSS(k, 0.0L));
        if (ss == 0)
            throw NCScaleError(k, NCScaleError::TooLittleVariance,
                               ExceptionMessage("Could not scale matrix. Too little variance."));
        const double sd = std::sqrt(ss / (m - 1));
        // Values 1, 5, 9 have mean 5 and ss = 32, so sd = sqrt(32 / 2) = 4; the factor is 0.25 for
        // unit variance and 1 / sqrt(4) = 0.5 for Pareto.
        const double f = type == UnitVariance ? 1.0 / sd : 1.0 / std::sqrt(sd);
        // Both limits keep the factor well inside the range of float, to which it is narrowed
        // below.
        if (f > 1e35)
            throw NCScaleError(k, NCScaleError::TooLittleVariance,
                               ExceptionMessage("Could not scale matrix. Too little variance."));
        if (f < 1e-35)
            throw NCScaleError(k, NCScaleError::ValuesTooLarge,
                               ExceptionMessage("Could not scale matrix. The values are too large."));
        factors(k, static_cast<float>(f));
    }
    work.TransformToColumnScaled(factors);
    rMatrix = work;
    mCentres = centres;
    mFactors = factors;
}

void NCScale::ScaleWithCurrentModel(NCDataMatrix<float>& rMatrix) const
{
    if (rMatrix.SizeColumns() != miCount)
        throw NCScaleError(0, NCScaleError::WrongColumnCount,
                           ExceptionMessage("Could not scale matrix. The matrix has the wrong number of columns."));
    // Same order as in the fit. With centre 5 and factor 0.5, a value of 9 becomes 2. The types
    // are not consulted here; the stored vectors alone decide.
    rMatrix.TransformToDotSubRowVector(mCentres);
    rMatrix.TransformToColumnScaled(mFactors);
}

// Only a new model changes this object; otherwise just the matrix is altered.
void NCScale::ScaleMatrix(NCDataMatrix<float>& rMatrix, bool bNewModel)
{
    if (bNewModel)
        ScaleWithNewModel(rMatrix);
    else
        ScaleWithCurrentModel(rMatrix);
}

bool NCScale::UStreamableWrite(std::ostream& os)
{
    // The item numbers 0, 1 and 2 must match those in ReadStreamDirectory.
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mCentres, dir, 0);
        WriteToStreamDir(mFactors, dir, 1);
        std::ostream& o = dir.GetOutput(2);
        // Cell 0 is skipped, so exactly miCount codes are written.
        if (miCount > 0)
            WriteFourBytes(mTypes.data() + 1, miCount, o);
    });
}

// The walk has checked the stored version (the record's readable range).
bool NCScale::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadStreamDirectory(is);
}

bool NCScale::ReadStreamDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals and moved to the members only after the last check, so a
        // record refused here leaves the previous scaling in place.
        NCDataVector<float> centres, factors;
        std::vector<std::int32_t> types(1, None);
        ReadFromStreamDir(centres, dir, 0, true);
        ReadFromStreamDir(factors, dir, 1, true);
        std::istream* pTypes = dir.GetInput(2);
        if (!pTypes || factors.Size() != centres.Size())
            return false;
        const int n = centres.Size();
        if (n > 0) {
            // The count comes from entry 0; the bytes must be there before
            // the array is sized by it.
            if (!DvStreamBounds::CountMayFit(*pTypes, static_cast<std::uint64_t>(n), 4))
                return false;
            types.resize(static_cast<size_t>(n) + 1);
            if (!ReadFourBytes(types.data() + 1, n, *pTypes))
                return false;
            // Type codes index the scaling names and select the fit; an
            // unknown code makes the record unreadable.
            for (int k = 1; k <= n; ++k)
                if (types[static_cast<size_t>(k)] < None || types[static_cast<size_t>(k)] > UnitVariance)
                    return false;
        }
        mCentres = centres;
        mFactors = factors;
        mTypes.swap(types);
        miCount = mCentres.Size();
        return true;
    });
}
