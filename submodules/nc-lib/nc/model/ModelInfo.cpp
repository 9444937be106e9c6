/*
 * Stores a model's descriptor as a directory of numbered entries, reads it back, and derives
 * sizes, fit and fitted state from its fields. The entry number ties writer and reader together,
 * so a number must keep its meaning once files hold it. Reading first resets the object, then
 * takes the required entries, converts older layouts, and fills the optional entries or their
 * defaults. The model type decides what the component counts mean, so the size methods have to be
 * asked instead of the raw fields.
 */
#include "nc/model/ModelInfo.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <utility>

#include "dvstream/BinaryIO.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/StreamRecord.h"
#include "nc/model/ModelProject.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ModelType.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(ModelInfo, 1, ModelInfo::kCurrentVersion, "ModelInfo");

namespace
{
// Counts entries, not entry numbers: the numbers run up to 82, but at most 73 entries are written,
// 72 of them unconditionally and the source models when there are some.
constexpr std::uint16_t kDirectoryCapacity = 74;
constexpr std::uint16_t kSourceModelsEntry = 82;

constexpr std::uint16_t kTypeOldOPLS = 4;
constexpr std::uint16_t kTypeMOCA = 32;

// Compares without regard to case. The length is tested first, so the loop stays inside the
// literal; the cast is needed because tolower is undefined for negative char values.
bool IsUntitled(const std::string& str)
{
    static const char kUntitled[] = "untitled";
    if (str.size() != sizeof(kUntitled) - 1)
        return false;
    for (std::size_t i = 0; i < str.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(str[i])) != kUntitled[i])
            return false;
    return true;
}

// Reads an optional entry that may also be damaged: an unreadable item gives
// false like a missing one, and the stream is made usable again for the
// entries after it (every item is reached by its own offset).
template <class T>
bool ReadTolerant(T& rValue, InputStreamDirectory& rDir, std::uint16_t nID, std::istream& is)
{
    if (ReadFromStreamDir(rValue, rDir, nID, false))
        return true;
    (void)rDir;
    // A failed read leaves the stream refusing further reads until it is cleared. A bad stream is
    // left as it is, since the fault is then in the stream itself and not in one entry.
    if (!is.bad())
        is.clear();
    return false;
}

// (SS[1] - SS[a+1]) / SS[1], -99 when it cannot be formed.
float CumulativeR2(const NCDataVector<float>& ss, int a)
{
    // ss[1] is the sum of squares before any component and ss[a + 1] what is left after a
    // components, so a + 1 must be a valid index. With ss[1] = 200 and ss[3] = 50, a = 2 gives
    // 0.75; a = 0 gives 0 for a usable total. A zero total would divide by zero and counts as
    // missing.
    const float total = ss[1];
    const float left = ss[a + 1];
    if (total == kMis || left == kMis || total == 0.0f)
        return kMis;
    return (total - left) / total;
}
} // namespace

// Fixed identifier for descriptors stored without a container entry; being constant, it is the
// same for all of them and differs from the nil identifier.
boost::uuids::uuid ModelInfo::OlderFilesContainerID()
{
    boost::uuids::uuid id{};
    id.data[0] = 1;
    return id;
}

ModelInfo::ModelInfo() = default;

ModelInfo::~ModelInfo() = default;

void ModelInfo::swap(ModelInfo& rOther)
{
    ModelInfo tmp(rOther);
    rOther = *this;
    *this = tmp;
}

// Assigning a fresh object leaves the member initialisers as the one place where defaults are set.
void ModelInfo::clear()
{
    *this = ModelInfo();
}

// For the old OPLS type the total is the sum of both counts, because ReadDirectory splits the
// stored total: 5 with 2 orthogonal is kept as 3 and 2 and gives 5 again here.
int ModelInfo::SizeComponents() const
{
    return meModelType == kTypeOldOPLS ? miNumPredictiveComponents + miNumXOrthogonal : miNumPredictiveComponents;
}

// The MOCA type keeps its unique count in the X-side orthogonal field and its joint count in the
// Y-side one; for other types these fields mean something else, so both methods give 0.
int ModelInfo::SizeUniqueComponents() const
{
    return meModelType == kTypeMOCA ? miNumXOrthogonal : 0;
}

int ModelInfo::SizeJointComponents() const
{
    return meModelType == kTypeMOCA ? miNumYOrthogonal : 0;
}

// Signs are ignored, so a stored -7 matches 7. A stored 0 means no mother and matches nothing, not
// even 0.
bool ModelInfo::IsMyClassMother(int n) const
{
    return miMotherModel != 0 && std::abs(miMotherModel) == std::abs(n);
}

// The state is 1 for fitted, and 128 or more for not yet looked up. The first call in that state
// asks the project and keeps the answer, even though the method is const; UStreamableWrite then
// stores it. A MOCA model must also have at least one unique or joint component to count as
// fitted.
bool ModelInfo::IsModelFitted(const ModelProject& rProject) const
{
    if (muFittedState >= 128)
        muFittedState = rProject.ReadIsModelFitted(miModelNumber) ? 1 : 0;
    if (meModelType == kTypeMOCA && muFittedState == 1)
        return SizeUniqueComponents() + SizeJointComponents() > 0;
    return muFittedState == 1;
}

float ModelInfo::GetR2XCum(int a) const
{
    return CumulativeR2(mSSX, a);
}

float ModelInfo::GetR2YCum(int a) const
{
    return CumulativeR2(mSSY, a);
}

// ---- streaming ---------------------------------------------------------------------------------

bool ModelInfo::UStreamableWrite(std::ostream& os)
{
    // Entries 8 and 44, which ReadDirectory still accepts from older files, are not written;
    // entries 48 and 49 carry that information now.
    OutputStreamDirectory dir(os, kDirectoryCapacity);
    WriteToStreamDir(miMotherModel, dir, 0);
    WriteToStreamDir(mBatchLevelDatasets, dir, 1);
    WriteToStreamDir(mBatchLevelNames, dir, 2);
    {
        // Creation records of batch-level datasets: a count, then each record
        // behind its light header.
        std::ostream& item = dir.GetOutput(3);
        const auto n = static_cast<std::uint32_t>(mBatchLevelInfos.size());
        WriteFourBytes(&n, 1, item);
        for (const auto& pRecipe : mBatchLevelInfos) {
            // A null pointer is written as an empty record, so that the number of records still
            // agrees with the count in front of them.
            const CreateBatchLevelInfo empty;
            WriteToStream(pRecipe ? *pRecipe : empty, item);
        }
    }
    WriteToStreamDir(miImpulseResponseMark, dir, 5);
    WriteToStreamDir(mbIsBatchModel, dir, 7);
    WriteToStreamDir(mstrName, dir, 9);
    WriteToStreamDir(mstrDescription, dir, 10);
    WriteToStreamDir(miModelNumber, dir, 11);
    WriteToStreamDir(miNumXColumns, dir, 12);
    WriteToStreamDir(miNumYColumns, dir, 13);
    WriteToStreamDir(miNumObservations, dir, 14);
    WriteToStreamDir(miDatasetNumber, dir, 15);
    WriteToStreamDir(miClassNumber, dir, 16);
    WriteToStreamDir(miNumPredictiveComponents, dir, 17);
    WriteToStreamDir(miNumLaggedSimpleTerms, dir, 20);
    WriteToStreamDir(miNumExpandedTerms, dir, 21);
    WriteToStreamDir(miNumExpandedModelTerms, dir, 22);
    WriteToStreamDir(miNumExpandedModelColumns, dir, 23);
    WriteToStreamDir(miCVRounds, dir, 24);
    WriteToStreamDir(meModelType, dir, 25);
    WriteToStreamDir(mbHasLaggedXColumns, dir, 26);
    WriteToStreamDir(mSSX, dir, 27);
    WriteToStreamDir(mSSY, dir, 28);
    WriteToStreamDir(mQ2, dir, 29);
    WriteToStreamDir(mQ2Cum, dir, 30);
    WriteToStreamDir(mQ2Limit, dir, 31);
    WriteToStreamDir(mEigenValues, dir, 32);
    WriteToStreamDir(mIterations, dir, 33);
    WriteToStreamDir(mClassNumbers, dir, 34);
    WriteToStreamDir(mObservationClasses, dir, 35);
    WriteToStreamDir(mSignificance, dir, 36);
    WriteToStreamDir(muCreationTime, dir, 37);
    WriteToStreamDir(mbSecondResidualFlag, dir, 38);
    WriteToStreamDir(mbXBlockFlag, dir, 39);
    WriteToStreamDir(mbYBlockFlag, dir, 40);
    WriteToStreamDir(mbHierarchicalClassModel, dir, 41);
    WriteToStreamDir(mDataClasses, dir, 42);
    WriteToStreamDir(muWorksetID, dir, 43);
    WriteToStreamDir(mfOldOPLSSS, dir, 45);
    WriteToStreamDir(mSSXPredictive, dir, 46);
    WriteToStreamDir(mSSYPredictive, dir, 47);
    WriteToStreamDir(miNumYVariables, dir, 48);
    WriteToStreamDir(miNumXOrthogonal, dir, 49);
    WriteToStreamDir(miNumYOrthogonal, dir, 50);
    WriteToStreamDir(mSSYXSideOrthogonal, dir, 51);
    WriteToStreamDir(mSSXXSideOrthogonal, dir, 52);
    WriteToStreamDir(mSSYYSideOrthogonal, dir, 53);
    WriteToStreamDir(mO2PLSFloats1, dir, 54);
    WriteToStreamDir(mO2PLSFloats2, dir, 55);
    WriteToStreamDir(mO2PLSInts1, dir, 56);
    WriteToStreamDir(mO2PLSInts2, dir, 57);
    WriteToStreamDir(mClassNames, dir, 58);
    WriteToStreamDir(mPLSTreeProperties, dir, 59);
    WriteToStreamDir(miBatchYVarTreatment, dir, 60);
    WriteToStreamDir(meHasExcludedValues, dir, 61);
    WriteToStreamDir(meHasClassSpecificVariables, dir, 62);
    WriteToStreamDir(mfYAverage, dir, 63);
    WriteToStreamDir(mYResStdDev, dir, 64);
    WriteToStreamDir(mDatasets, dir, 65);
    WriteToStreamDir(mDataContainerID, dir, 66);
    WriteToStreamDir(miNumXOrthogonalSecondStage, dir, 67);
    WriteToStreamDir(miNumYOrthogonalSecondStage, dir, 68);
    WriteToStreamDir(mSSYPredictiveModel, dir, 72);
    WriteToStreamDir(mYPredEigenValues, dir, 73);
    WriteToStreamDir(mbHasDefaultTimeVariable, dir, 74);
    WriteToStreamDir(muFittedState, dir, 75);
    WriteToStreamDir(mPhaseIterations, dir, 77);
    WriteToStreamDir(mbHasLaggedYTerms, dir, 78);
    WriteToStreamDir(mXColumnClassSets, dir, 79);
    WriteToStreamDir(miSessionNumber, dir, 80);
    WriteToStreamDir(mExtraIDs, dir, 81);
    // Left out when empty; ReadDirectory takes a missing entry as an empty list.
    if (mSourceModels.Size() > 0)
        WriteToStreamDir(mSourceModels, dir, kSourceModelsEntry);
    // The stream is tested only after closing, so a failure while closing is reported too.
    dir.Close();
    return os.good();
}

bool ModelInfo::UStreamableRead(std::istream& is)
{
    miMotherModel = 0;
    if (!UStreamableReadBases(is))
        return false;
    // Needed before ReadDirectory: the batch-level records are appended to the vector, and several
    // optional vectors are left alone when their entry is missing. Without the reset, a reused
    // object would mix old contents with new.
    clear();
    const unsigned short nVersion = MyStreamableData.GetUStreamVersionNumber();
    // Descriptors older than version 7 are rewritten when their project is
    // converted; meeting one here is a broken invariant.
    StreamRecord::RequireConverted(nVersion, 7);
    return ReadDirectory(is, nVersion);
}

// A last argument of true marks an entry as required and false as optional. The lambda gives false
// for damage it finds itself. Entry order matters where one value is worked out from another, such
// as the component counts and the dataset fallback.
bool ModelInfo::ReadDirectory(std::istream& is, unsigned short nVersion)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        ReadFromStreamDir(miMotherModel, dir, 0, true);
        ReadFromStreamDir(mBatchLevelDatasets, dir, 1, true);
        ReadFromStreamDir(mBatchLevelNames, dir, 2, true);
        {
            std::istream* pItem = dir.GetInput(3);
            if (!pItem)
                GenericStreamFuncs::ThrowItemMissing();
            std::uint32_t n = 0;
            if (!ReadFourBytes(&n, 1, *pItem))
                GenericStreamFuncs::ThrowReadFailed();
            // Each record takes at least its light header (a length and a
            // version): a count the bytes left cannot hold is damage, and so
            // is a record that cannot be read. The records read before it stay.
            if (!DvStreamBounds::CountMayFit(*pItem, n, 4))
                return false;
            for (std::uint32_t k = 0; k < n; ++k) {
                auto pRecipe = std::make_shared<CreateBatchLevelInfo>();
                if (!ReadFromStream(*pRecipe, *pItem, false))
                    return false;
                mBatchLevelInfos.push_back(std::move(pRecipe));
            }
        }
        ReadFromStreamDir(miImpulseResponseMark, dir, 5, true);
        ReadFromStreamDir(mbIsBatchModel, dir, 7, true);
        ReadFromStreamDir(mstrName, dir, 9, true);
        ReadFromStreamDir(mstrDescription, dir, 10, true);
        ReadFromStreamDir(miModelNumber, dir, 11, true);
        ReadFromStreamDir(miNumXColumns, dir, 12, true);
        ReadFromStreamDir(miNumYColumns, dir, 13, true);
        ReadFromStreamDir(miNumObservations, dir, 14, true);
        ReadFromStreamDir(miDatasetNumber, dir, 15, true);
        ReadFromStreamDir(miClassNumber, dir, 16, true);
        ReadFromStreamDir(miNumPredictiveComponents, dir, 17, true);
        ReadFromStreamDir(miNumLaggedSimpleTerms, dir, 20, true);
        ReadFromStreamDir(miNumExpandedTerms, dir, 21, true);
        ReadFromStreamDir(miNumExpandedModelTerms, dir, 22, true);
        ReadFromStreamDir(miNumExpandedModelColumns, dir, 23, true);
        ReadFromStreamDir(miCVRounds, dir, 24, true);
        ReadFromStreamDir(meModelType, dir, 25, true);
        ReadFromStreamDir(mbHasLaggedXColumns, dir, 26, true);
        ReadFromStreamDir(mSSX, dir, 27, true);
        ReadFromStreamDir(mSSY, dir, 28, true);
        ReadFromStreamDir(mQ2, dir, 29, true);
        ReadFromStreamDir(mQ2Cum, dir, 30, true);
        ReadFromStreamDir(mQ2Limit, dir, 31, true);
        ReadFromStreamDir(mEigenValues, dir, 32, true);
        ReadFromStreamDir(mIterations, dir, 33, true);
        ReadFromStreamDir(mClassNumbers, dir, 34, true);
        ReadFromStreamDir(mObservationClasses, dir, 35, true);
        ReadFromStreamDir(mSignificance, dir, 36, true);
        ReadFromStreamDir(muCreationTime, dir, 37, true);
        ReadFromStreamDir(mbSecondResidualFlag, dir, 38, true);
        ReadFromStreamDir(mbXBlockFlag, dir, 39, true);
        ReadFromStreamDir(mbYBlockFlag, dir, 40, true);
        ReadFromStreamDir(mbHierarchicalClassModel, dir, 41, true);
        ReadFromStreamDir(mDataClasses, dir, 42, true);
        ReadFromStreamDir(muWorksetID, dir, 43, true);

        // Before version 9 this text stands for no description; from version 9 on it is kept as
        // written.
        if (nVersion < 9 && IsUntitled(mstrDescription))
            mstrDescription.clear();
        // Moves bits 4 to 7 of the old type up to bits 8 to 11 and keeps the low four: 0x24
        // becomes 0x204. This must come before the validity test, which judges the new layout.
        if (nVersion <= 7)
            meModelType = static_cast<std::uint16_t>((meModelType & 0xF) | ((meModelType << 4) & 0xF00));
        // An unknown type becomes 0 and the rest of the descriptor is still read.
        if (!ModelTypeE::IsValid(static_cast<ModelTypeE::CombinedType>(meModelType)))
            meModelType = 0;

        // Older files keep the total count in entry 17 and the X-side orthogonal
        // count in entry 44.
        int iOldOrthogonal = 0;
        // With 5 in entry 17 and 2 in entry 44, this gives 2 orthogonal and 3 predictive
        // components. Entry 17 must have been read already. If entry 44 is larger than entry 17,
        // the result is negative and the final test rejects the descriptor.
        if (ReadFromStreamDir(iOldOrthogonal, dir, 44, false)) {
            miNumXOrthogonal = iOldOrthogonal;
            miNumPredictiveComponents -= iOldOrthogonal;
        } else if (!ReadFromStreamDir(miNumXOrthogonal, dir, 49, false)) {
            miNumXOrthogonal = 0;
        }
        if (!ReadFromStreamDir(mfOldOPLSSS, dir, 45, false))
            mfOldOPLSSS = kMis;
        // The result is not needed: without the entry the vector stays as the reset left it.
        ReadFromStreamDir(mSSXPredictive, dir, 46, false);
        ReadFromStreamDir(mSSYPredictive, dir, 47, false);
        // Files without the count have only a flag for Y, so any nonzero flag becomes a count of
        // 1.
        if (!ReadFromStreamDir(miNumYVariables, dir, 48, false)) {
            std::int8_t nHasY = 0;
            ReadFromStreamDir(nHasY, dir, 8, true);
            miNumYVariables = nHasY != 0 ? 1 : 0;
        }
        if (!ReadFromStreamDir(miNumYOrthogonal, dir, 50, false))
            miNumYOrthogonal = 0;
        ReadFromStreamDir(mSSYXSideOrthogonal, dir, 51, false);
        ReadFromStreamDir(mSSXXSideOrthogonal, dir, 52, false);
        ReadFromStreamDir(mSSYYSideOrthogonal, dir, 53, false);
        ReadFromStreamDir(mO2PLSFloats1, dir, 54, false);
        ReadFromStreamDir(mO2PLSFloats2, dir, 55, false);
        ReadFromStreamDir(mO2PLSInts1, dir, 56, false);
        ReadFromStreamDir(mO2PLSInts2, dir, 57, false);
        // Damage in an entry read this way costs only that entry, which gets its default, and not
        // the whole descriptor.
        if (!ReadTolerant(mClassNames, dir, 58, is))
            mClassNames.clear();
        if (!ReadFromStreamDir(mPLSTreeProperties, dir, 59, false))
            mPLSTreeProperties = PLSTreeProperties();
        if (!ReadFromStreamDir(miBatchYVarTreatment, dir, 60, false))
            miBatchYVarTreatment = 0;
        if (!ReadFromStreamDir(meHasExcludedValues, dir, 61, false))
            meHasExcludedValues = TriState::Default;
        if (!ReadFromStreamDir(meHasClassSpecificVariables, dir, 62, false))
            meHasClassSpecificVariables = TriState::Default;
        if (!ReadFromStreamDir(mfYAverage, dir, 63, false))
            mfYAverage = kMis;
        ReadFromStreamDir(mYResStdDev, dir, 64, false);
        mDatasets.clear();
        // Falls back to the single dataset number of entry 15, so the list is not empty and the
        // dataset walks can still find the model.
        if (!ReadTolerant(mDatasets, dir, 65, is))
            mDatasets.assign(1, miDatasetNumber);
        if (!ReadFromStreamDir(mDataContainerID, dir, 66, false))
            mDataContainerID = OlderFilesContainerID();
        if (!ReadFromStreamDir(miNumXOrthogonalSecondStage, dir, 67, false))
            miNumXOrthogonalSecondStage = 0;
        if (!ReadFromStreamDir(miNumYOrthogonalSecondStage, dir, 68, false))
            miNumYOrthogonalSecondStage = 0;
        ReadFromStreamDir(mSSYPredictiveModel, dir, 72, false);
        ReadFromStreamDir(mYPredEigenValues, dir, 73, false);
        if (!ReadFromStreamDir(mbHasDefaultTimeVariable, dir, 74, false))
            mbHasDefaultTimeVariable = false;
        // A missing entry says only that the state was not stored, which is not the same as
        // unfitted.
        if (!ReadFromStreamDir(muFittedState, dir, 75, false))
            muFittedState = kFittedUnknown;
        mPhaseIterations.clear();
        // The fallback is one element of -1, so it can be told from a list that was stored empty.
        if (!ReadTolerant(mPhaseIterations, dir, 77, is))
            mPhaseIterations = {-1};
        if (!ReadFromStreamDir(mbHasLaggedYTerms, dir, 78, false))
            mbHasLaggedYTerms = false;
        if (!ReadTolerant(mXColumnClassSets, dir, 79, is))
            mXColumnClassSets.clear();
        if (!ReadFromStreamDir(miSessionNumber, dir, 80, false))
            miSessionNumber = 0;
        if (!ReadTolerant(mExtraIDs, dir, 81, is))
            mExtraIDs.clear();
        if (!ReadFromStreamDir(mSourceModels, dir, kSourceModelsEntry, false))
            mSourceModels = NCIntegralVector<int, kMisInt>();

        // A negative count would be handed on as the model's size and would
        // size or index the per-component vectors: the descriptor is damaged.
        return miNumPredictiveComponents >= 0 && miNumXOrthogonal >= 0 && miNumYOrthogonal >= 0 && miNumXColumns >= 0 &&
               miNumYColumns >= 0 && miNumObservations >= 0 && miNumYVariables >= 0 && miCVRounds >= 0;
    });
}
