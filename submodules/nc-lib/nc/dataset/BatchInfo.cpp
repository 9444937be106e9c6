/*
 * Implements copying, comparison and streaming of phase and batch records, and turns batch
 * conditions from their older form into project variables. Copies go through CloneAll, so a copied
 * list owns fresh records and a change to one never reaches the other. Each record is streamed as
 * a directory of numbered items, and the numbers used by a write and its read must stay in step.
 * Reads check the version first, turn a DvStreamError into false and may leave a record partly
 * filled when they fail.
 */
#include "nc/dataset/BatchInfo.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

// The earlier versions belong to project files that the old-project
// conversion rewrites before these records are read: meeting one is a broken
// invariant ("The dkp should have been converted"), a newer one reads false.
DV_USTREAMABLE_DEFINE_DATA(ClassInfo, 4, "DPINFO");
DV_USTREAMABLE_DEFINE_DATA(BatchInfo, 2, "DBINFO");
DV_USTREAMABLE_DEFINE_DATA(BatchInfoVector, 2, "BI");

namespace
{
// Order counts: the lists 5, 7 and 7, 5 differ. Two empty lists, or two that share one buffer, are
// equal without a look at the elements.
bool SameIDs(const NCIntegralVector<unsigned int, 0u>& a, const NCIntegralVector<unsigned int, 0u>& b)
{
    if (a.Size() != b.Size())
        return false;
    if (a.Size() == 0 || a.GetBuffer() == b.GetBuffer())
        return true;
    return std::equal(a.begin(), a.end(), b.begin());
}

// Compares the bits of the values, not their numeric value, so 0.0 and -0.0 differ while two NaNs
// with the same bits are equal. The first value sits one place into the buffer, hence the + 1 on
// both sides.
bool SameValues(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    if (a.Size() != b.Size())
        return false;
    if (a.Size() == 0 || a.GetBuffer() == b.GetBuffer())
        return true;
    return std::memcmp(a.GetBuffer() + 1, b.GetBuffer() + 1, sizeof(float) * static_cast<size_t>(a.Size())) == 0;
}

// Two null entries are equal and a null never equals a record; otherwise the records' contents
// decide, not the pointers.
template <class T>
bool SameRecord(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

// Null entries stay null at their place, so positions in the copy match those in the source. Clone
// is virtual, which lets a derived record copy itself as its own type.
template <class T>
std::vector<std::shared_ptr<T>> CloneAll(const std::vector<std::shared_ptr<T>>& from)
{
    std::vector<std::shared_ptr<T>> to;
    to.reserve(from.size());
    for (const auto& p : from)
        to.push_back(p ? p->Clone() : nullptr);
    return to;
}
} // namespace

// ---- ClassInfo --------------------------------------------------------------------------------

ClassInfo::ClassInfo(const std::string& strName) : mstrName(strName), mstrSourceName(strName) {}

ClassInfo::ClassInfo(const ClassInfo& other)
    : UStreamBase(other),
      mstrName(other.mstrName),
      mstrSourceName(other.mstrSourceName),
      muMaturityID(other.muMaturityID),
      miNumObs(other.miNumObs),
      miPhaseSlot(other.miPhaseSlot),
      mbUsed(other.mbUsed),
      mExcludedVars(other.mExcludedVars)
{}

ClassInfo::~ClassInfo() = default;

std::shared_ptr<ClassInfo> ClassInfo::Clone() const
{
    return std::make_shared<ClassInfo>(*this);
}

// The excluded variables are compared in order, so two phases that exclude the same variables in a
// different order are unequal.
bool ClassInfo::operator==(const ClassInfo& other) const
{
    return mstrName == other.mstrName && mstrSourceName == other.mstrSourceName && muMaturityID == other.muMaturityID &&
           miNumObs == other.miNumObs && miPhaseSlot == other.miPhaseSlot && mbUsed == other.mbUsed &&
           SameIDs(mExcludedVars, other.mExcludedVars);
}

bool ClassInfo::IsIncluded(unsigned int uVarID) const
{
    // Positions start at 1, so a result below 1 from Find means the variable is absent. An empty
    // list excludes nothing and is answered without a search.
    return mExcludedVars.Size() == 0 || mExcludedVars.Find(uVarID) < 1;
}

void ClassInfo::SetIncluded(unsigned int uVarID, bool bInclude)
{
    // Position 0 stands for absent here. Including a variable that is not excluded, or excluding
    // one twice, therefore changes nothing, and the list gains no duplicates through this method.
    const int pos = mExcludedVars.Size() == 0 ? 0 : mExcludedVars.Find(uVarID);
    if (bInclude) {
        if (pos > 0)
            mExcludedVars.RemoveValues(pos, 1);
    } else if (pos < 1) {
        // Growing by one with the identifier as fill value appends it at the end.
        mExcludedVars.resize(mExcludedVars.Size() + 1, uVarID);
    }
}

// Items are numbered from 1 here, unlike BatchInfo, which starts at 0. UStreamableRead asks for
// the same numbers, so renumbering one side alone makes stored projects unreadable.
bool ClassInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 7);
    WriteToStream(miPhaseSlot, dir.GetOutput(1));
    WriteToStream(mstrName, dir.GetOutput(2));
    WriteToStream(mstrSourceName, dir.GetOutput(3));
    WriteToStream(muMaturityID, dir.GetOutput(4));
    WriteToStream(miNumObs, dir.GetOutput(5));
    WriteToStream(mbUsed, dir.GetOutput(6));
    WriteToStream(mExcludedVars, dir.GetOutput(7));
    dir.Close();
    return os.good();
}

bool ClassInfo::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 4))
        return false;
    // Set back before reading, so a read that fails before reaching this item does not leave the
    // slot of an earlier use.
    miPhaseSlot = -1;
    try {
        InputStreamDirectory dir(is);
        // Closes the directory on the normal path and also when an item throws, in which case it
        // runs before the handler below returns false.
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(miPhaseSlot, dir, 1, true);
        ReadFromStreamDir(mstrName, dir, 2, true);
        ReadFromStreamDir(mstrSourceName, dir, 3, true);
        ReadFromStreamDir(muMaturityID, dir, 4, true);
        ReadFromStreamDir(miNumObs, dir, 5, true);
        ReadFromStreamDir(mbUsed, dir, 6, true);
        ReadFromStreamDir(mExcludedVars, dir, 7, true);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

// ---- ClassInfoVector ---------------------------------------------------------------------------

ClassInfoVector::ClassInfoVector(const ClassInfoVector& other)
    : std::vector<std::shared_ptr<ClassInfo>>(CloneAll<ClassInfo>(other))
{}

ClassInfoVector& ClassInfoVector::operator=(const ClassInfoVector& other)
{
    // All clones are made before the old phases are released, so an exception while cloning leaves
    // this list as it was. The self check spares a needless round of clones.
    if (this != &other)
        std::vector<std::shared_ptr<ClassInfo>>::operator=(CloneAll<ClassInfo>(other));
    return *this;
}

bool ClassInfoVector::operator==(const ClassInfoVector& other) const
{
    return size() == other.size() && std::equal(begin(), end(), other.begin(), SameRecord<ClassInfo>);
}

// ---- BatchInfo ---------------------------------------------------------------------------------

BatchInfo::BatchInfo(const std::string& strName) : mstrName(strName) {}

BatchInfo::BatchInfo(const BatchInfo& other)
    : UStreamBase(other),
      mstrName(other.mstrName),
      mpClasses(other.mpClasses ? std::make_unique<ClassInfoVector>(*other.mpClasses) : nullptr),
      miNumObs(other.miNumObs),
      mBatchConditionValues(other.mBatchConditionValues),
      mvecSecIDs(other.mvecSecIDs),
      mQualitativeTexts(other.mQualitativeTexts),
      mbUsed(other.mbUsed)
{}

BatchInfo::~BatchInfo() = default;

std::shared_ptr<BatchInfo> BatchInfo::Clone() const
{
    return std::make_shared<BatchInfo>(*this);
}

// The phase lists are compared last, after the cheaper fields. The qualitative texts take no part
// in the result.
bool BatchInfo::operator==(const BatchInfo& other) const
{
    if (mstrName != other.mstrName || miNumObs != other.miNumObs || mbUsed != other.mbUsed ||
        !SameValues(mBatchConditionValues, other.mBatchConditionValues) || mvecSecIDs != other.mvecSecIDs)
        return false;
    // Two batches without a phase list match, but a missing list and an empty one do not.
    if (!mpClasses || !other.mpClasses)
        return !mpClasses && !other.mpClasses;
    return *mpClasses == *other.mpClasses;
}

// Take phases A with 10 observations in use, B with 5 not in use and a second A with 3 in use.
// Without a name the result is 13, with bAll 18, for "A" 13 and for "B" 5, because a given name
// overrides both the in-use flag and bAll.
int BatchInfo::GetNumObs(const char* szPhase, bool bAll) const
{
    if (!mpClasses)
        return miNumObs;
    int n = 0;
    for (const auto& p : *mpClasses) {
        if (!p)
            continue;
        if (szPhase ? p->GetSourceName() == szPhase : (bAll || p->IsUsed()))
            n += p->GetNumObs();
    }
    return n;
}

void BatchInfo::SetClassVectorPtr(ClassInfoVector* pClasses)
{
    // The previous list is deleted here, so pointers obtained earlier from GetClassVectorPtr no
    // longer point to a living list. The argument must come from new, as the unique pointer
    // deletes it.
    mpClasses.reset(pClasses);
}

void BatchInfo::SetBatchConditionValues(const NCDataVector<float>* pValues)
{
    // Null empties the values, which is how a batch loses its conditions.
    mBatchConditionValues = pValues ? *pValues : NCDataVector<float>();
}

void BatchInfo::SetBatchConditionValue(int iPos, float fValue)
{
    // Positions start at 1 and must already exist; this method replaces a value and cannot append
    // one.
    DV_PRECONDITION_MSG(iPos > 0 && iPos <= mBatchConditionValues.Size(),
                        "iPos > 0 && iPos <= mBatchConditionValues.Size()");
    mBatchConditionValues(iPos, fValue);
}

bool BatchInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 7);
    WriteToStream(mstrName, dir.GetOutput(0));
    WriteToStream(miNumObs, dir.GetOutput(1));
    WriteToStream(mbUsed, dir.GetOutput(2));
    // Item 3 is left out when there is no phase list, and the read takes its absence as a null
    // list. An empty list is still written, so the two states stay distinct.
    if (mpClasses)
        WriteToStream(static_cast<const std::vector<std::shared_ptr<ClassInfo>>&>(*mpClasses), dir.GetOutput(3));
    WriteToStream(mBatchConditionValues, dir.GetOutput(4));
    WriteToStream(mQualitativeTexts, dir.GetOutput(5));
    WriteToStream(mvecSecIDs, dir.GetOutput(6));
    dir.Close();
    return os.good();
}

bool BatchInfo::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    mBatchConditionValues = NCDataVector<float>();
    mvecSecIDs.clear();
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mstrName, dir, 0, true);
        ReadFromStreamDir(miNumObs, dir, 1, true);
        ReadFromStreamDir(mbUsed, dir, 2, true);
        // The old phases are dropped first, so a stream without item 3 ends with no list instead
        // of keeping the previous one.
        mpClasses.reset();
        if (dir.GetInput(3)) {
            mpClasses = std::make_unique<ClassInfoVector>();
            ReadFromStreamDir(static_cast<std::vector<std::shared_ptr<ClassInfo>>&>(*mpClasses), dir, 3, true);
        }
        ReadFromStreamDir(mBatchConditionValues, dir, 4, true);
        ReadFromStreamDir(mQualitativeTexts, dir, 5, false);
        ReadFromStreamDir(mvecSecIDs, dir, 6, false);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}

// ---- BatchInfoVector ---------------------------------------------------------------------------

BatchInfoVector::BatchInfoVector(const BatchInfoVector& other)
    : UStreamBase(other), mvecBatches(CloneAll<BatchInfo>(other.mvecBatches)), mBCIDs(other.mBCIDs)
{}

BatchInfoVector& BatchInfoVector::operator=(const BatchInfoVector& other)
{
    // Only batches and condition identifiers are taken over; the older-form names and kinds of the
    // target stay as they were.
    if (this != &other) {
        mvecBatches = CloneAll<BatchInfo>(other.mvecBatches);
        mBCIDs = other.mBCIDs;
    }
    return *this;
}

BatchInfoVector::~BatchInfoVector() = default;

bool BatchInfoVector::operator==(const BatchInfoVector& other) const
{
    return mvecBatches.size() == other.mvecBatches.size() &&
           std::equal(mvecBatches.begin(), mvecBatches.end(), other.mvecBatches.begin(), SameRecord<BatchInfo>) &&
           SameIDs(mBCIDs, other.mBCIDs);
}

NCStringVector BatchInfoVector::GetBatchNames() const
{
    NCStringVector names;
    names.Reserve(static_cast<int>(mvecBatches.size()));
    // A null batch yields an empty name, so name k belongs to batch k.
    // BatchUtilities::GetBatchNames skips nulls instead, and its positions can differ from these.
    for (const auto& p : mvecBatches)
        names.InsertStrings(names.Size() + 1, 1, p ? p->GetName() : std::string());
    return names;
}

bool BatchInfoVector::UpdateBCIDsVectorFormat(DatasetProjectServices& project, const NCStringVector* pNames)
{
    // Identifiers already present mean the newer form is in place, so a repeated call adds no
    // second set of variables.
    if (mBCIDs.Size() > 0)
        return true;
    NCVariables& variables = project.GetVariables();
    // One local copy of the index by first identifier serves all the AddVariable calls of this
    // run.
    InfosByUserID index = *variables.GetInfosByUserID(1);
    // Names passed in replace any held here, and all of them are taken as quantitative, so the
    // qualitative branch below runs only for names and kinds set beforehand.
    if (pNames) {
        mConditionNames = *pNames;
        mvecConditionTypes.assign(static_cast<size_t>(pNames->Size()), BatchInfo::eQuantitative);
    }
    DV_PRECONDITION(static_cast<int>(mvecConditionTypes.size()) == mConditionNames.Size());
    int q = 0;
    for (int k = 1; k <= mConditionNames.Size(); ++k) {
        const std::string& name = mConditionNames[k];
        const BatchInfo::BatchConditionType eType = mvecConditionTypes[static_cast<size_t>(k - 1)];
        std::unique_ptr<VariableInfo> pVar;
        if (eType == BatchInfo::eQualitative) {
            // Texts are numbered among the qualitative conditions alone. With the kinds
            // quantitative, qualitative, qualitative, the conditions at k = 2 and k = 3 read texts
            // 1 and 2 of each batch.
            const int qNext = q + 1;
            NCStringVector settings;
            for (const auto& pBatch : mvecBatches) {
                if (!pBatch)
                    continue;
                NCDataVector<float> values = pBatch->GetBatchConditionValues();
                if (pBatch->GetQualitativeConditionTexts().Size() < qNext)
                    return false;
                const std::string& text = pBatch->GetQualitativeConditionTexts()[qNext];
                float fValue = kMis;
                if (!text.empty()) {
                    // A text is coded by its position in the list of distinct texts, in order of
                    // first appearance. Batches with low, high, low and an empty text get 1, 2, 1
                    // and the missing value, and the settings become low, high.
                    int pos = settings.FindString(text.c_str(), false, 1);
                    if (pos < 1) {
                        settings.InsertStrings(settings.Size() + 1, 1, text);
                        pos = settings.Size();
                    }
                    fValue = static_cast<float>(pos);
                }
                // The position is capped at one past the end, so a batch holding too few values
                // gets the code appended instead of leaving a gap.
                values.InsertValues(std::min(values.Size() + 1, qNext), 1, fValue);
                // The inserted code may be the missing value, so the vector's count of missing
                // values has to be brought up to date before the copy goes back to the batch.
                values.RecountMisVal();
                pBatch->SetBatchConditionValues(&values);
            }
            pVar = std::make_unique<QualitativeVariableInfo>(name, project.GenerateUniqueID(), settings, "");
            q = qNext;
        } else {
            pVar = std::make_unique<QuantitativeVariableInfo>(name, project.GenerateUniqueID(), "", -1, -1,
                                                              VariableInfo::REGULAR_VARIABLE);
            if (eType == BatchInfo::eQuantitativeY)
                pVar->SetBlock(VariableInfo::Y_BLOCK);
        }
        pVar->SetVariableType(VariableInfo::BATCH_CONDITION);
        // The identifier must be noted before the next line, which moves the variable into the
        // container and leaves pVar null.
        mBCIDs.resize(mBCIDs.Size() + 1, pVar->GetUniqueID());
        variables.AddVariable(std::move(pVar), &index);
    }
    // With the older form emptied, the identifiers are the only description of the conditions that
    // remains.
    mConditionNames.Clear();
    mvecConditionTypes.clear();
    return true;
}

bool BatchInfoVector::UStreamableWrite(std::ostream& os)
{
    // Only items 0 and 3 are filled. The older-form names and kinds are not written, so they have
    // to be converted before saving if they are to survive.
    OutputStreamDirectory dir(os, 5);
    WriteToStream(mvecBatches, dir.GetOutput(0));
    WriteToStream(mBCIDs, dir.GetOutput(3));
    dir.Close();
    return os.good();
}

bool BatchInfoVector::UStreamableRead(std::istream& is, unsigned short nVersion)
{
    if (!StreamRecord::ReadableConverted(nVersion, 2))
        return false;
    // Batches and identifiers are emptied before the stream is touched, so a failed read cannot
    // leave those of an earlier state mixed with new ones.
    mvecBatches.clear();
    mBCIDs = NCIntegralVector<unsigned int, 0u>();
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(mvecBatches, dir, 0, true);
        ReadFromStreamDir(mBCIDs, dir, 3, true);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
