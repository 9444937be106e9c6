/*
 * Runs one model's preprocessing in both directions through an X and a Y block pipe that share a
 * project, and stores the pair as one stream record. Loading fetches the prediction matrix, infos
 * and variable numbers once, sends them through X and then Y, and reduces the rows of both blocks
 * and the infos together after the missing-value screening. The way back and the questions pick
 * one block's pipe and answer with false, null or an empty vector when that pipe is absent.
 * Reading clears the pipe before it fills it from a directory of numbered items.
 */
#include "nc/workset/PSPipe.h"

#include <istream>
#include <ostream>
#include <vector>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/PredictionData.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PipeStreaming.h"
#include "nc/workset/PSData.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(PSPipe, 1, 2, "PSPipe");

// Shared by all pipes of the process and read without a lock. Switching it off stops the questions
// of CheckMissing, but Load still drops the leading rows, because it collects those before it
// calls the check.
bool PSPipe::sbCheckMissing = true;

PSPipe::PSPipe(const DatasetProjectServices& project) : mrProject(project) {}

PSPipe::PSPipe(const DatasetProjectServices& project, std::unique_ptr<BlockPipe>&& pX, std::unique_ptr<BlockPipe>&& pY,
               int iModelNumber, int iClassNumber, ExclusionsPtr pExclusions)
    : mrProject(project),
      mpX(std::move(pX)),
      mpY(std::move(pY)),
      miModelNumber(iModelNumber),
      miClassNumber(iClassNumber),
      mpExclusions(std::move(pExclusions))
{}

PSPipe::~PSPipe() = default;

// Made by make_shared, so that shared_from_this works on the result; a pipe on the stack has no
// such owner.
std::shared_ptr<PSPipe> PSPipe::Create(const DatasetProjectServices& project)
{
    return std::make_shared<PSPipe>(project);
}

std::shared_ptr<PSPipe> PSPipe::Create(const DatasetProjectServices& project, std::unique_ptr<BlockPipe>&& pX,
                                       std::unique_ptr<BlockPipe>&& pY, int iModelNumber, int iClassNumber,
                                       ExclusionsPtr pExclusions)
{
    return std::make_shared<PSPipe>(project, std::move(pX), std::move(pY), iModelNumber, iClassNumber,
                                    std::move(pExclusions));
}

// Everything but the project reference goes back to the state of a new pipe. The model number
// becomes -1 too, so whoever reads a pipe from a stream has to set it again afterwards.
void PSPipe::Clear()
{
    mpX.reset();
    mpY.reset();
    miModelNumber = -1;
    mbDiscriminant = false;
    miClassNumber = 0;
    mpExclusions.reset();
    mDefaultCenterValues.Clear();
}

// The project is held by reference and cannot be exchanged, and the block pipes were built for it.
// Swapping across projects would leave each pipe with blocks of the other one, hence the
// precondition.
void PSPipe::swap(PSPipe& other) noexcept
{
    DV_PRECONDITION(&mrProject == &other.mrProject);
    std::swap(mpX, other.mpX);
    std::swap(mpY, other.mpY);
    std::swap(miModelNumber, other.miModelNumber);
    std::swap(mbDiscriminant, other.mbDiscriminant);
    std::swap(miClassNumber, other.miClassNumber);
    std::swap(mpExclusions, other.mpExclusions);
    std::swap(mDefaultCenterValues, other.mDefaultCenterValues);
}

void PSPipe::SetDefaultLocalCenteringValues(const DefaultCenterValues& values)
{
    mDefaultCenterValues = values;
}

// Works on its own copies of the infos and matrix and builds the result at the very end, so a
// refusal or a cancel on the way leaves the pipe unchanged and yields null.
std::unique_ptr<PSData> PSPipe::Load(const PredictionData& data, float fTolerance, bool bApplyExclusions,
                                     bool bScreenMissing, int iModelNumber) const
{
    const NCVariables& variables = mrProject.GetVariables();
    // A non-owning reference to the pipe's own defaults.
    const std::shared_ptr<const DefaultCenterValues> pDefaults(&mDefaultCenterValues,
                                                               [](const DefaultCenterValues*) {});
    const NCDataMatrix<float> matrix = data.GetData(mDefaultCenterValues.SizeVars() > 0, pDefaults);
    ObservationInfoVector infos = data.GetObservationInfoVector();
    const NCUIntVector ids = data.GetVarIDs();
    const int iType = data.GetDataType();
    const bool bBatchLevel = (iType & (NCDataContainerBase::eBatchLevel | NCDataContainerBase::eBatchCondition)) != 0;
    // A null rule set means no trimming; it arises when the caller declines the exclusions and
    // also when the pipe has none.
    const VariableExcludeStructVecMap* pRules = bApplyExclusions ? mpExclusions.get() : nullptr;

    // Taken from the project itself: a project not held by a shared pointer
    // throws std::bad_weak_ptr here.
    const std::shared_ptr<const DatasetProjectServices> pProject = mrProject.shared_from_this();
    // Filled in by the X pipe; the Y pipe gets null in its place, so the lags of X alone decide
    // how many leading rows are dropped.
    int nLeading = 0;
    std::unique_ptr<BlockData> pX, pY;
    if (mpX) {
        pX =
            mpX->Load(&matrix, pProject, &ids, &infos, &variables, pRules, bBatchLevel, &nLeading, &data, iModelNumber);
        if (!pX)
            return nullptr;
    }
    if (mpY) {
        pY = mpY->Load(&matrix, pProject, &ids, &infos, &variables, pRules, bBatchLevel, nullptr, &data, iModelNumber);
        if (!pY)
            return nullptr;
    }
    // The screening needs the X block; without one nothing is screened.
    if (bScreenMissing && pX) {
        // Rows to drop, 1-based, from both sources: the short lag history and the screening. With
        // 5 rows, 2 leading ones and row 4 excluded by the user it holds 1, 2 and 4, and rows 3
        // and 5 are kept.
        std::set<int> drop;
        for (int r = 1; r <= nLeading && r <= pX->mMatrix.SizeRows(); ++r)
            drop.insert(r);
        // Starts behind the leading rows, so the user is not asked about rows that go anyway. If
        // the leading rows cover the whole block, the check returns true at once.
        if (!CheckMissing(*pX, nLeading + 1, fTolerance, drop, infos))
            return nullptr;
        // X, Y and the infos are reduced by the same ascending list. Leaving one out would break
        // the rule of one block row per observation info.
        if (!drop.empty()) {
            std::vector<int> kept;
            for (int r = 1; r <= pX->mMatrix.SizeRows(); ++r)
                if (!drop.count(r))
                    kept.push_back(r);
            pX->mMatrix.ReduceRows(kept.begin(), kept.end());
            if (pY)
                pY->mMatrix.ReduceRows(kept.begin(), kept.end());
            infos.Reduce(kept);
        }
    }
    return std::make_unique<PSData>(pProject, std::move(pX), std::move(pY), std::move(infos), nullptr);
}

// Asks about each row whose share of missing values lies above the tolerance: 3 of 10 missing at
// 0.25 gives 0.3 and a question. It adds to rRows without clearing it, so rows put there by the
// caller stay.
bool PSPipe::CheckMissing(const BlockData& x, int iFirstRow, float fTolerance, std::set<int>& rRows,
                          const ObservationInfoVector& infos) const
{
    const NCDataMatrix<float>& m = x.mMatrix;
    if (!sbCheckMissing || iFirstRow > m.SizeRows() || m.SizeColumns() < 1)
        return true;
    bool bAsk = true;
    for (int r = std::max(iFirstRow, 1); r <= m.SizeRows(); ++r) {
        // The fraction is formed in the tolerance's own precision, so that a row whose fraction equals the
        // tolerance (7 of 10 at 0.7) is kept.
        const float fFraction = static_cast<float>(m[r].GetNumMisVal()) / static_cast<float>(m.SizeColumns());
        // Written as a negated comparison, so a tolerance that is not a number keeps every row.
        if (!(fFraction > fTolerance))
            continue;
        // After a yes to all, the remaining rows above the tolerance are dropped without a
        // question.
        if (!bAsk) {
            rRows.insert(r);
            continue;
        }
        const ObservationInfo* pInfo = infos[r];
        const ExceptionMessage detail =
            pInfo ? ExceptionMessage("The observation '{1}' has {2,num=fixed,precision=2}% missing values.") %
                        pInfo->GetUserID(1) % (fFraction * 100.0)
                  : ExceptionMessage("Observation number {1} has {2,num=fixed,precision=2}% missing values") % r %
                        (fFraction * 100.0);
        UserComm* pSink = UserComm::GetUserComm();
        const int iAnswer = pSink ? pSink->AskUserYesYesToAllNoNoToAllCancel(
                                        ExceptionMessage("Do you want to exclude this observation"), detail,
                                        ExceptionMessage("Dialog caption", "Loading Predictionset"), UserComm::No)
                                  : UserComm::No;
        switch (iAnswer) {
        case UserComm::Yes:
            rRows.insert(r);
            break;
        case UserComm::YesToAll:
            rRows.insert(r);
            bAsk = false;
            break;
        // Ends the screening, yet rows already answered with yes stay in rRows and are dropped.
        case UserComm::NoToAll:
            return true;
        // rRows may hold rows by now; Load throws the whole result away in this case.
        case UserComm::Cancel:
            return false;
        default:
            break;
        }
    }
    return true;
}

bool PSPipe::Back(NCDataMatrix<float>* pMatrix, const ColumnTerms* pTerms, bool bBackTransform, int iBlock,
                  NCProgress* pProgress) const
{
    const BlockPipe* pPipe = GetBlockPipe(iBlock);
    return pPipe && pPipe->Back(pMatrix, pTerms, bBackTransform, pProgress);
}

// Wraps the vector as a matrix of one column with one term and uses the matrix form. The values
// are copied back after success, which is what leaves the vector as it was on failure.
bool PSPipe::Back(NCDataVector<float>* pVector, const ColumnTerm* pTerm, bool bBackTransform, int iBlock,
                  NCProgress* pProgress) const
{
    DV_PRECONDITION(pVector != nullptr && pTerm != nullptr);
    ColumnTerms terms;
    terms.AppendTerm(*pTerm);
    NCDataMatrix<float> m(pVector->Size(), 1);
    for (int i = 1; i <= pVector->Size(); ++i)
        m(i, 1, (*pVector)[i]);
    if (!Back(&m, &terms, bBackTransform, iBlock, pProgress))
        return false;
    for (int i = 1; i <= pVector->Size(); ++i)
        (*pVector)(i, m[i][1]);
    return true;
}

const PipeSegment* PSPipe::GetPipeSegment(const std::type_info& type, int iBlock, int n) const
{
    const BlockPipe* pPipe = GetBlockPipe(iBlock);
    return pPipe ? pPipe->GetPipeSegment(type, n) : nullptr;
}

NCDataVector<float> PSPipe::GetTermWeights(const ColumnTerms* pTerms, int iBlock) const
{
    const BlockPipe* pPipe = GetBlockPipe(iBlock);
    return pPipe && pTerms ? pPipe->GetTermWeights(*pTerms) : NCDataVector<float>();
}

NCDataVector<float> PSPipe::GetTermOffsets(const ColumnTerms* pTerms, int iBlock) const
{
    const BlockPipe* pPipe = GetBlockPipe(iBlock);
    return pPipe && pTerms ? pPipe->GetTermOffsets(*pTerms) : NCDataVector<float>();
}

std::unique_ptr<NCUIntVector> PSPipe::GetXVariables(bool bSkipQualitative) const
{
    return mpX ? mpX->GetVariables(bSkipQualitative) : nullptr;
}

// Qualitative variables are included here; unlike for X, the caller has no choice.
std::unique_ptr<NCUIntVector> PSPipe::GetYVariables() const
{
    return mpY ? mpY->GetVariables(false) : nullptr;
}

// Item 4 is not written, since it belongs to the older form of the exclusions. Item 5 is left out
// when the pipe has no exclusions, and its absence is how the reader knows.
bool PSPipe::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 6);
    SafeWritePointerToStreamDir(mpX, dir, 0);
    SafeWritePointerToStreamDir(mpY, dir, 1);
    WriteToStreamDir(mbDiscriminant, dir, 2);
    WriteToStreamDir(static_cast<std::int32_t>(miClassNumber), dir, 3);
    if (mpExclusions)
        WritePipeExclusions(*mpExclusions, dir.GetOutput(5));
    WriteToStreamDir(mDefaultCenterValues, dir, 6);
    dir.Close();
    return GenericStreamFuncs::StreamGood(os);
}

bool PSPipe::UStreamableRead(std::istream& is)
{
    const auto nVersion = MyStreamableData.GetUStreamVersionNumber();
    if (!UStreamableReadBases(is))
        return false;
    Clear();
    StreamRecord::RequireConverted(nVersion, 2);
    return ReadStreamDirectory(is);
}

// A failure returns false without undoing what was read before it, so the pipe's contents should
// not be used then.
bool PSPipe::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    // Closes the directory on the early returns and on exceptions. The success path closes it
    // explicitly as well, so that the stream state tested last includes the closing.
    scope_exit close([&dir] { dir.Close(); });
    try {
        // A missing item is no error: that block simply has no pipe.
        for (std::uint16_t id : {std::uint16_t(0), std::uint16_t(1)}) {
            std::istream* in = dir.GetInput(id);
            if (!in)
                continue;
            auto pPipe = std::make_unique<BlockPipe>(mrProject);
            const bool bOk = ReadFromStream(*pPipe, *in, false);
            (id == 0 ? mpX : mpY) = std::move(pPipe);
            if (!bOk)
                GenericStreamFuncs::ThrowReadFailed();
        }
        ReadFromStreamDir(mbDiscriminant, dir, 2, true);
        std::int32_t iClass = 0;
        ReadFromStreamDir(iClass, dir, 3, true);
        miClassNumber = iClass;
        // Item 5 wins when present, and item 4 is looked at when it is absent. With neither, the
        // exclusions stay as they were, which is null after Clear.
        if (std::istream* in = dir.GetInput(5)) {
            mpExclusions = ReadPipeExclusions(*in);
            if (!mpExclusions)
                return false;
        } else if (std::istream* inOld = dir.GetInput(4)) {
            mpExclusions = ReadOlderPipeLimits(*inOld);
            if (!mpExclusions)
                return false;
        }
        mDefaultCenterValues.Clear();
        ReadFromStreamDir(mDefaultCenterValues, dir, 6, false);
    } catch (const DvStreamError&) {
        return false;
    }
    dir.Close();
    return GenericStreamFuncs::StreamGood(is);
}
