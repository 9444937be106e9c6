// The descriptor of one model of a project: the small, always-loaded record
// from which model lists, names, types, component counts and fit summaries
// are answered without loading the model itself.
//
// Invariants:
// 1. The per-component vectors follow the predictive component count A:
//    the sums of squares (X, Y, pooled Y residual deviation) hold A + 1
//    values once the descriptor was refreshed from a model (value 1 is the
//    total before the first component), the Q2, limit, eigenvalue, iteration
//    and verdict vectors A values.
// 2. The three batch-level lists (numbers, names, creation records) have
//    equal length.
// 3. The fitted state and the two tri-states start "not known" (255, Default) and
//    are settled on first use through the project.
//
// Persistent class "ModelInfo" version 10. Versions 7 to 9 are read with
// their conversions; older ones belong to projects that are converted before
// their descriptors are read, and meeting one is a broken invariant. A read
// answers false for version 0 or a newer one, for a required entry missing
// or unreadable, a creation-record list that cannot be read, or a negative
// count; the descriptor then holds the cleared values plus what was read
// before the failure.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/model/PLSTreeProperties.h"
#include "nc/model/TriState.h"
#include "nc/util/MissingValue.h"

class ColumnTerms;
class CreateBatchLevelInfo;
class ModelBase;
class ModelProject;
class PSData;
class PSPipe;
class WorksetSpec;

class ModelInfo : public UStreamBase
{
    DV_USTREAMABLE_DECLARE(UStreamBase)

public:
    static constexpr unsigned short kCurrentVersion = 10;

    // Which sum-of-squares vector GetO2PLSR2 reads: 0 X predictive, 1 Y
    // predictive, 2 Y of the predictive model, 3 X from the X-side
    // orthogonal part, 4 Y from the Y-side orthogonal part, 5 Y from the
    // X-side orthogonal part.
    enum R2Type
    {
        R2XPredictive = 0,
        R2YPredictive = 1,
        R2YPredictiveModel = 2,
        R2XXSideOrthogonal = 3,
        R2YYSideOrthogonal = 4,
        R2YXSideOrthogonal = 5,
    };

    // The fitted state of entry 75 while it is not settled.
    static constexpr std::uint8_t kFittedUnknown = 255;

    ModelInfo();
    // The descriptor of a new model of the workset: sizes, type code, classes
    // and names from the workset, its pipe and its preprocessed data (either
    // may be null). eType 0 derives the type from the pipe; bAllowBatchModel
    // lets the model become a batch evolution model. NCError for a batch
    // evolution model whose Y block is not a single column term.
    ModelInfo(const std::shared_ptr<const WorksetSpec>& pWorkset, const std::shared_ptr<const PSPipe>& pPipe,
              const PSData* pData, const char* szTitle, const char* szDescription, unsigned int eType,
              bool bAllowBatchModel);
    // Deep copies; the vectors share their storage copy-on-write.
    ModelInfo(const ModelInfo& rOther) = default;
    ModelInfo& operator=(const ModelInfo& rOther) = default;
    ~ModelInfo() override;

    void swap(ModelInfo& rOther);
    // Replaces the contents with those of a new default descriptor.
    void clear();

    // ---- component counts ------------------------------------------------------------------
    int SizePredictiveComponents() const { return miNumPredictiveComponents; }
    int SizeXSideOrthogonalComponents() const { return miNumXOrthogonal; }
    int SizeYSideOrthogonalComponents() const { return miNumYOrthogonal; }
    // The predictive count, plus the X-side orthogonal count for the OPLS
    // kind of releases before 12 (type code exactly 4).
    int SizeComponents() const;
    // MOCA (type code exactly 32): unique and joint counts; 0 otherwise.
    int SizeUniqueComponents() const;
    int SizeJointComponents() const;

    // ---- group membership -----------------------------------------------------------------------
    bool HasClassMother() const { return miMotherModel != 0; }
    // True when the mother number is set and equals n in absolute value.
    bool IsMyClassMother(int n) const;
    int GetSessionNumber() const { return miSessionNumber; }

    // ---- fitted state -------------------------------------------------------------------------------
    // Settles an unknown state by asking the project whether the model's
    // stream exists, and keeps the answer. A fitted MOCA model counts as
    // fitted only with unique or joint components.
    bool IsModelFitted(const ModelProject& rProject) const;
    void SetIsModelFitted(bool bFitted) { muFittedState = bFitted ? 1 : 0; }
    std::uint8_t GetFittedState() const { return muFittedState; }

    // ---- explained variation ---------------------------------------------------------------------
    // (SS[1] - SS[a+1]) / SS[1] over the X (Y) residual sums of squares, a
    // from 0 to A. An index outside the vector fails the vector's check.
    float GetR2XCum(int a) const;
    float GetR2YCum(int a) const;

    // The identifier given to descriptors stored before containers had one:
    // the project makes such a model's container afresh from its first
    // dataset, under an identifier of the container's own.
    static boost::uuids::uuid OlderFilesContainerID();

    // ---- refreshing from a fitted model ------------------------------------------------------------
    // Refreshes the fit-dependent members (the identifier of the model's
    // data container, component counts, sums of squares, Q2, limits, eigenvalues,
    // iterations, verdicts, rounds, the hierarchical class flag) from the
    // model, with user messages muted. The fitted state becomes "not
    // known". Kind-specific entries come from the model's own
    // ModelBase::UpdateModelInfoEntries, called last.
    void UpdateModelInfo(const std::shared_ptr<ModelBase>& pModel);
    // The mean of the model's Y in data units, filling the Y residual
    // deviations from the model when they do not cover every component; -99
    // when never computed.
    float GetYAverage(const std::shared_ptr<const ModelProject>& pProject) const;
    // The pooled deviation of the Y residuals after a components; -99 beyond
    // the stored components.
    float GetYResStdDev(int a, const std::shared_ptr<const ModelProject>& pProject) const;
    // sqrt(SS / (n - 1)) of the sums of squares about the column means over
    // the n present values; -99 when SS is not positive or n < 2.
    static float PooledStdDev(const NCDataMatrix<float>& m);

    // ---- questions answered through the project -------------------------------------------------
    // Whether the model's workset has class-specific variables (settled from
    // the workset on first use; false without a workset).
    bool HasClassSpecificVariables(const ModelProject& rProject) const;
    // Whether the model's Y variables can be used as they are (no
    // discriminant or class-hierarchical model, no batch model, no excluded
    // values, no expanded or lagged Y).
    bool CanWeOptimizeYVariables(const ModelProject& rProject) const;
    // In a batch project: whether the model's data container has the
    // batch-level type.
    bool IsBatchLevelModel(const ModelProject& rProject) const;
    // Forgets batch-level dataset n (its number, name and creation record).
    void DeleteBatchLevel(unsigned int n);
    // The explained variation of component a of an OPLS or O2PLS model from
    // the sum-of-squares vector of the kind; -99 when it cannot be formed.
    float GetO2PLSR2(R2Type eType, int a) const;

    // The largest (first) and smallest (second, at most 0) plain lag step of
    // a variable.
    struct MinMaxLag
    {
        int miLargest = 0;
        int miSmallest = 0;
        bool operator==(const MinMaxLag& o) const { return miLargest == o.miLargest && miSmallest == o.miSmallest; }
    };
    // The lag steps of the single-variable terms with a plain lag, by variable.
    static void CalculateLagSteps(const ColumnTerms& rTerms, std::map<unsigned int, MinMaxLag>& rSteps);

    // ---- names and texts ---------------------------------------------------------------------
    // "M<n>"; a mother model (negative number) by its mother name; a batch
    // evolution model of a phase "<name>:<phase name>".
    std::string FormatName() const;
    // "CM<n>" or, for a batch group, "BM<n>", n the mother number (the
    // model's own for a mother model) without sign.
    std::string FormatMotherName() const;
    // "Class model <n>" or "Batch model <n>".
    std::string FormatMotherNameLong() const;
    // The type name of the type code (empty for a mother model); a class
    // model adds its class name in brackets, and a hierarchical class model
    // without observation classes reads "-Hierarchical" for "-Class".
    std::string GetModelType() const;
    // The description, or the translation of "Untitled" when it is empty.
    std::string GetDescription() const;
    // The description as entered: a stored "Untitled" gives an empty text.
    std::string GetCleanDescription() const;
    // "-" for 0, the class name n for 1..number of class names, else n as
    // text with the global locale's digit grouping.
    std::string GetClassPhaseName(int n) const;

    // Whether the impulse-response mark (kept as stored, entry 5) makes the
    // model an impulse-response model: only a mark of 1 does, not 2 or any
    // other value.
    bool IsImpulseResponseModel() const noexcept { return miImpulseResponseMark == 1; }

    // ---- members, by their stream entry -------------------------------------------------------
    int miMotherModel = 0;                                                     // 0
    NCIntegralVector<unsigned int, 0u> mBatchLevelDatasets;                    // 1
    NCStringVector mBatchLevelNames;                                           // 2
    std::vector<std::shared_ptr<const CreateBatchLevelInfo>> mBatchLevelInfos; // 3
    std::int8_t miImpulseResponseMark = 0;                                     // 5
    bool mbIsBatchModel = false;                                               // 7
    std::string mstrName;                                                      // 9
    std::string mstrDescription;                                               // 10
    int miModelNumber = 0;                                                     // 11
    int miNumXColumns = 0;                                                     // 12
    int miNumYColumns = 0;                                                     // 13
    int miNumObservations = 0;                                                 // 14
    int miDatasetNumber = -1;                                                  // 15
    int miClassNumber = 0;                                                     // 16
    int miNumPredictiveComponents = 0;                                         // 17
    int miNumLaggedSimpleTerms = 0;                                            // 20
    int miNumExpandedTerms = 0;                                                // 21
    int miNumExpandedModelTerms = 0;                                           // 22
    int miNumExpandedModelColumns = 0;                                         // 23
    int miCVRounds = 0;                                                        // 24
    std::uint16_t meModelType = 0;                                             // 25 (ModelTypeE::CombinedType)
    bool mbHasLaggedXColumns = false;                                          // 26
    NCDataVector<float> mSSX;                                                  // 27
    NCDataVector<float> mSSY;                                                  // 28
    NCDataVector<float> mQ2;                                                   // 29
    NCDataVector<float> mQ2Cum;                                                // 30
    NCDataVector<float> mQ2Limit;                                              // 31
    NCDataVector<float> mEigenValues;                                          // 32
    NCIntegralVector<int, NCMissing::kMisInt> mIterations;                     // 33
    NCIntegralVector<int, NCMissing::kMisInt> mClassNumbers;                   // 34
    NCIntegralVector<int, NCMissing::kMisInt> mObservationClasses;             // 35
    NCIntegralVector<int, NCMissing::kMisInt> mSignificance;                   // 36
    std::uint32_t muCreationTime = 0;                                          // 37
    bool mbSecondResidualFlag = false;                                         // 38
    bool mbXBlockFlag = false;                                                 // 39
    bool mbYBlockFlag = false;                                                 // 40
    bool mbHierarchicalClassModel = false;                                     // 41
    NCIntegralVector<int, NCMissing::kMisInt> mDataClasses;                    // 42
    std::uint32_t muWorksetID = 0;                                             // 43
    float mfOldOPLSSS = NCMissing::kMis;                                       // 45
    NCDataVector<float> mSSXPredictive;                                        // 46
    NCDataVector<float> mSSYPredictive;                                        // 47
    int miNumYVariables = 0;                                                   // 48
    int miNumXOrthogonal = 0;                                                  // 49
    int miNumYOrthogonal = 0;                                                  // 50
    NCDataVector<float> mSSYXSideOrthogonal;                                   // 51
    NCDataVector<float> mSSXXSideOrthogonal;                                   // 52
    NCDataVector<float> mSSYYSideOrthogonal;                                   // 53
    NCDataVector<float> mO2PLSFloats1;                                         // 54
    NCDataVector<float> mO2PLSFloats2;                                         // 55
    NCIntegralVector<int, NCMissing::kMisInt> mO2PLSInts1;                     // 56
    NCIntegralVector<int, NCMissing::kMisInt> mO2PLSInts2;                     // 57
    std::vector<std::string> mClassNames;                                      // 58
    PLSTreeProperties mPLSTreeProperties;                                      // 59
    int miBatchYVarTreatment = 0;                                              // 60
    // Settled on first use, also through const descriptors.
    // (Default stands for "not known yet".)
    mutable TriState::State meHasExcludedValues = TriState::Default;         // 61
    mutable TriState::State meHasClassSpecificVariables = TriState::Default; // 62
    // Caches of the Y statistics, filled on demand.
    mutable float mfYAverage = NCMissing::kMis;          // 63
    mutable NCDataVector<float> mYResStdDev;             // 64
    std::vector<int> mDatasets;                          // 65
    boost::uuids::uuid mDataContainerID{};               // 66
    int miNumXOrthogonalSecondStage = 0;                 // 67
    int miNumYOrthogonalSecondStage = 0;                 // 68
    NCDataVector<float> mSSYPredictiveModel;             // 72
    NCDataVector<float> mYPredEigenValues;               // 73
    bool mbHasDefaultTimeVariable = false;               // 74
    mutable std::uint8_t muFittedState = kFittedUnknown; // 75
    std::set<int> mPhaseIterations{-1};                  // 77
    bool mbHasLaggedYTerms = false;                      // 78
    std::vector<std::set<int>> mXColumnClassSets;        // 79
    int miSessionNumber = 0;                             // 80
    std::vector<std::uint32_t> mExtraIDs;                // 81
    // The models whose results feed variables of this model's terms
    // (hierarchical base models), ascending. Stored as entry 82 only when
    // there are any, so that descriptors of other models keep the 72-item
    // directory that older readers know.
    NCIntegralVector<int, NCMissing::kMisInt> mSourceModels; // 82

private:
    bool ReadDirectory(std::istream& is, unsigned short nVersion);
    // A hierarchical class model: a class model (class number above 0)
    // whose workset has class-specific variables and no observation classes.
    static bool IsHierarchicalClass(int iClassNumber, const WorksetSpec& rWorkset);
};
