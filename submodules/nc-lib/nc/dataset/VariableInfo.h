// Variable metadata: block, kind, links of derived variables, classes, and
// the conversion of cell texts to stored floats and back (quantitative and
// qualitative variables; date-time variables in DateTimeVariableInfo.h).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/STRVEC.h"
#include "nc/util/MissingValue.h"

class QuantitativeVariableInfo;
class QualitativeVariableInfo;
class DateTimeVariableInfo;
class NCVariables;

// The largest finite float: the code of a text a variable cannot encode.
inline constexpr float kUnencodableValue = 3.4028235e38f;

// Common part of all variable kinds. Subclasses supply the text conversion, while this class keeps
// the links of derived variables; what miContext and miTreatment mean depends on meType, so read
// them through the getters for the link wanted.
class VariableInfo : public VarObsInfo
{
public:
    DV_USTREAMABLE_OVER(VarObsInfo)

    enum EVariableBlock : std::int32_t
    {
        // Streams may also carry blocks 2 and 3, which have no enumerator. The fixed underlying
        // type lets meBlock hold them, so code must not assume that a variable outside Y_BLOCK is
        // in DEFAULT_BLOCK.
        DEFAULT_BLOCK = 0,
        Y_BLOCK = 1
    };
    enum EVariableType : std::int32_t
    {
        // The numbers are written to streams, so existing ones must stay; new types belong at the
        // end, together with kLastVariableType.
        REGULAR_VARIABLE = 0,
        BATCH_CONDITION = 1,
        BATCH_DURATION = 2,
        BATCH_END_POINT = 3,
        OBSERVATION_LEVEL_SCORES = 4,
        OBSERVATION_LEVEL_RAWDATA = 5,
        SUMMARY_MIN = 6,
        SUMMARY_MAX = 7,
        SUMMARY_AVG = 8,
        SUMMARY_MEDIAN = 9,
        SUMMARY_SD = 10,
        SUMMARY_RSD = 11,
        SUMMARY_IQR = 12,
        SUMMARY_SLOPE = 13,
        HIERARCHICAL_SCORE = 14,
        HIERARCHICAL_XRESIDUAL = 15,
        PLSDA_CLASS_VARIABLE = 16,
        HIERARCHICAL_XRES_YORTHOGONAL = 17,
        HIERARCHICAL_XRES_YRELATED = 18,
        HIERARCHICAL_ORTHOGONAL_SCORE = 19,
        HIERARCHICAL_PREDICTIVE = 20,
        // Uses two links: the speed variable in miContext and the time variable in miTreatment.
        DYNAMIC_LAG = 21,
        PHASE_ITERATION_VARIABLE = 22,
        PHASE_VARIABLE = 23,
        PHASE_ITERATION_CONDITION = 24,
    };

    VariableInfo() = default;
    // Leaves the value parameter missing; the next constructor sets it. Neither touches block,
    // treatment or classes, which keep their defaults until set.
    VariableInfo(const std::string& strName, unsigned int uUniqueID, const std::string& strSecondText, int iOriginModel,
                 int iContext, EVariableType eType);
    VariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID, EVariableType eType,
                 const std::string& strSecondText, int iOriginModel, int iContext, float fValueParameter);
    VariableInfo(const VariableInfo& other);

    const VariableInfo* AsVariableInfo() const override { return this; }
    const ObservationInfo* AsObservationInfo() const override { return nullptr; }

    // Blank text gives kMis in the qualitative class, and Decode turns kMis back into an empty
    // text in both classes declared here.
    virtual float Encode(const std::string& strText) const = 0;
    virtual std::string Decode(float fValue) const = 0;
    // Returns a new object by raw pointer, which the caller owns. Overriders return their own
    // type, so a clone of a known kind needs no cast.
    virtual VariableInfo* Clone() const = 0;
    // The kinds declared here answer with themselves in one of these three and with null in the
    // others, so a caller can test the pointer instead of the class.
    virtual const QuantitativeVariableInfo* AsQuantitativeVariableInfo() const = 0;
    virtual const QualitativeVariableInfo* AsQualitativeVariableInfo() const = 0;
    virtual const DateTimeVariableInfo* AsDateTimeVariableInfo() const = 0;

    EVariableBlock GetBlock() const noexcept { return meBlock; }
    void SetBlock(EVariableBlock e) noexcept { meBlock = e; }
    EVariableType GetVariableType() const noexcept { return meType; }
    void SetVariableType(EVariableType eType);
    const std::string& GetFirstText() const noexcept { return mstrFirstText; }
    void SetFirstText(const std::string& s) { mstrFirstText = s; }
    const std::string& GetSecondText() const noexcept { return mstrSecondText; }
    void SetSecondText(const std::string& s) { mstrSecondText = s; }
    int GetOriginModel() const noexcept { return miOriginModel; }
    void SetOriginModel(int i) noexcept { miOriginModel = i; }
    int GetContext() const noexcept { return miContext; }
    void SetContext(int i) noexcept { miContext = i; }
    int GetTreatment() const noexcept { return miTreatment; }
    void SetTreatment(int i) noexcept { miTreatment = i; }
    float GetValueParameter() const noexcept { return mfValueParameter; }
    void SetValueParameter(float f) noexcept { mfValueParameter = f; }
    const std::set<std::int32_t>& GetClasses() const noexcept { return msetClasses; }
    // Extends the membership, taking an empty set as classes 1 to iCount, whereas SetClasses
    // replaces the set as given.
    void AddClasses(const std::set<std::int32_t>& classes, int iCount);
    void SetClasses(std::set<std::int32_t> classes) { msetClasses = std::move(classes); }

    // The three link getters return UNIQUEID_UNKNOWN for types without that link. For a type that
    // has it, a stored -1 is a violated precondition, so the context must be set before asking.
    unsigned int GetSourceVariable() const;
    unsigned int GetLagSpeedVariable() const;
    unsigned int GetLagTimeVariable() const;
    // The identifier in the variables' source series, when that series is
    // among the given series.
    std::string GetSourceName(const NCVariables& variables, const std::vector<int>& series) const;

private:
    EVariableBlock meBlock = DEFAULT_BLOCK;
    EVariableType meType = REGULAR_VARIABLE;
    std::string mstrFirstText;
    std::string mstrSecondText;
    std::int32_t miOriginModel = -1;
    // Holds the unique identifier of the source or speed variable for the types that have one, and
    // the component number for scores and residuals recognised by name. -1 means not set.
    std::int32_t miContext = -1;
    std::int32_t miTreatment = 8;
    // Empty does not mean no class: AddClasses expands it to all classes counted, and
    // NCVariables::IncludedYExsists reports it as class 0.
    std::set<std::int32_t> msetClasses;
    float mfValueParameter = NCMissing::kMis;
};

// Has no fields and no stream record of its own, so everything stored about it is in the base
// classes.
class QuantitativeVariableInfo : public VariableInfo
{
public:
    using VariableInfo::VariableInfo;
    QuantitativeVariableInfo(const QuantitativeVariableInfo& other) = default;

    float Encode(const std::string& strText) const override;
    std::string Decode(float fValue) const override;
    QuantitativeVariableInfo* Clone() const override;
    const QuantitativeVariableInfo* AsQuantitativeVariableInfo() const override { return this; }
    const QualitativeVariableInfo* AsQualitativeVariableInfo() const override { return nullptr; }
    const DateTimeVariableInfo* AsDateTimeVariableInfo() const override { return nullptr; }
};

// Stores a cell as the 1-based number of its setting. The order of the names is therefore part of
// the data: reordering or removing one would change what stored floats mean.
class QualitativeVariableInfo : public VariableInfo
{
public:
    DV_USTREAMABLE_OVER(VariableInfo)

    QualitativeVariableInfo();
    QualitativeVariableInfo(const std::string& strName, unsigned int uUniqueID, const NCStringVector& settings,
                            const std::string& strSecondText);
    QualitativeVariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID, const NCStringVector& settings,
                            EVariableType eType, const std::string& strSecondText);
    QualitativeVariableInfo(const QualitativeVariableInfo& other);

    float Encode(const std::string& strText) const override;
    std::string Decode(float fValue) const override;
    QualitativeVariableInfo* Clone() const override;
    const QuantitativeVariableInfo* AsQuantitativeVariableInfo() const override { return nullptr; }
    const QualitativeVariableInfo* AsQualitativeVariableInfo() const override { return this; }
    const DateTimeVariableInfo* AsDateTimeVariableInfo() const override { return nullptr; }

    // Needs no null test, because every constructor creates the name list.
    int SizeSettings() const { return mpSettingNames->Size(); }
    // n must lie in 1..SizeSettings() (checked).
    const std::string& GetSettingName(int n) const;
    // The reference ends with the list it points to, which a stream read replaces by a new one.
    const NCStringVector& GetSettingNames() const { return *mpSettingNames; }
    void AppendSetting(const std::string& strSetting);
    // Rebuilds the whole table from the names. AppendSetting does not need it, as it updates both
    // itself.
    void UpdateSettingsMap();
    // Expand and Collapse are opposites: with three settings, the value 2 expands to 0, 1, 0, and
    // collapsing these gives 2 again.
    static float Expand(float fValue, int iSetting);
    static float Collapse(const std::vector<float>& values);

private:
    void TakeSettings(const NCStringVector& settings);

    // Element n is the name of setting n. Never null, but empty in a default-constructed object.
    std::unique_ptr<NCStringVector> mpSettingNames;
    // Pairs of name and setting number, sorted by name without regard to case for the binary
    // search in Encode. It has one pair for each name in mpSettingNames.
    std::vector<std::pair<std::string, std::int32_t>> mVecQualSettings;
};
