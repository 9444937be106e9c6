/*
 * Keeps a table of predicted values with its IDs, title and batch information, and stores it as a
 * directory of numbered stream entries. Writing and reading must use the same number for the same
 * member. Reading fills local variables first and replaces the members only after everything has
 * succeeded, so a failed read leaves the object as it was.
 */
#include "nc/predict/PredSet.h"

#include <locale>
#include <map>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(NCPredSet, 3, 3, "NCPredSet");

NCPredSet::NCPredSet(const std::shared_ptr<DatasetProjectServices>& pProject,
                     const NCIntegralVector<unsigned int, 0u>* pVarIDs)
    : mwpProject(pProject)
{
    // The matrix starts without rows but with one column per variable ID, so that the two agree
    // from the beginning.
    if (pVarIDs) {
        mVarIDs = *pVarIDs;
        mValues = NCDataMatrix<float>(0, pVarIDs->Size());
    }
}

std::shared_ptr<NCPredSet> NCPredSet::Create(const std::shared_ptr<DatasetProjectServices>& pProject,
                                             const NCIntegralVector<unsigned int, 0u>* pVarIDs)
{
    return std::make_shared<NCPredSet>(pProject, pVarIDs);
}

// Batch information is copied in depth, and only if the batch flag is set; the project stays a
// weak reference shared with the source.
NCPredSet::NCPredSet(const NCPredSet& other)
    : UStreamBase(),
      mValues(other.mValues),
      mVarIDs(other.mVarIDs),
      mObsIDs(other.mObsIDs),
      mIntegers(other.mIntegers),
      mstrTitle(other.mstrTitle),
      mbBatch(other.mbBatch),
      mpBatchInfo(other.mbBatch && other.mpBatchInfo ? std::make_shared<BatchInfoVector>(*other.mpBatchInfo) : nullptr),
      mwpProject(other.mwpProject)
{}

NCPredSet::~NCPredSet() = default;

std::string NCPredSet::GetTitle() const
{
    if (!mstrTitle.empty())
        return mstrTitle;
    // The substitute is made for the current locale at each call and is not stored.
    return ExceptionMessage("Untitled").ToString(std::locale());
}

bool NCPredSet::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 8);
    WriteToStreamDir(mValues, dir, 0);
    WriteToStreamDir(mVarIDs, dir, 1);
    WriteToStreamDir(mObsIDs, dir, 2);
    WriteToStreamDir(mIntegers, dir, 3);
    WriteToStreamDir(mstrTitle, dir, 4);
    // Always empty; kept for the readers of older releases.
    WriteToStreamDir(std::map<unsigned int, float>(), dir, 5);
    WriteToStreamDir(mbBatch, dir, 6);
    // Left out when there are no batches; the reader therefore tests for the entry first.
    if (mpBatchInfo && !mpBatchInfo->mvecBatches.empty())
        WriteToStreamDir(*mpBatchInfo, dir, 7);
    dir.Close();
    return os.good();
}

bool NCPredSet::UStreamableRead(std::istream& is, unsigned short)
{
    NCDataMatrix<float> values;
    NCIntegralVector<unsigned int, 0u> varIDs;
    NCIntegralVector<unsigned int, 0u> obsIDs;
    NCIntegralVector<int, kMisInt> integers;
    std::string strTitle;
    // Starts from the present value, which stays if the stream has no entry 6.
    bool bBatch = mbBatch;
    auto pBatchInfo = std::make_shared<BatchInfoVector>();
    try {
        InputStreamDirectory dir(is);
        // Closes the directory also when a read throws.
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(values, dir, 0, true);
        ReadFromStreamDir(varIDs, dir, 1, true);
        ReadFromStreamDir(obsIDs, dir, 2, true);
        ReadFromStreamDir(integers, dir, 3, true);
        ReadFromStreamDir(strTitle, dir, 4, true);
        // A failed read of this entry is forgiven: the old flag is restored and the stream state
        // cleared, since the check of is.good() below would otherwise reject the whole set.
        if (dir.GetInput(6) && !ReadFromStreamDir(bBatch, dir, 6, false)) {
            bBatch = mbBatch;
            is.clear();
        }
        if (dir.GetInput(7) && !ReadFromStreamDir(*pBatchInfo, dir, 7, false)) {
            // A fresh object, as the failed read may have filled part of the old one.
            pBatchInfo = std::make_shared<BatchInfoVector>();
            is.clear();
        }
    } catch (const DvStreamError&) {
        return false;
    }
    if (!is.good())
        return false;
    // With the project gone the conversion is skipped, but the data are still accepted.
    if (const auto pProject = mwpProject.lock())
        pBatchInfo->UpdateBCIDsVectorFormat(*pProject, nullptr);
    mValues = values;
    mVarIDs = varIDs;
    mObsIDs = obsIDs;
    mIntegers = integers;
    mstrTitle = std::move(strTitle);
    mbBatch = bBatch;
    mpBatchInfo = std::move(pBatchInfo);
    return true;
}
