/*
 * Builds, converts and streams the metadata of variables. The concrete classes turn a cell text
 * into a float with Encode and back with Decode: quantitative variables parse numbers, while
 * qualitative ones look up the 1-based number of a setting. Names of settings and a sorted lookup
 * table hold the same data twice and have to change together. Reading runs from the base class to
 * the derived one, each with its own directory of numbered entries, so the entry numbers used for
 * writing and reading must agree. Derived variables keep the identifiers of their sources in
 * general-purpose integer fields whose meaning depends on the type.
 */
#include "nc/dataset/VariableInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <locale>
#include <ostream>
#include <sstream>

#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "utl/DvStdString.h"
#include "utl/DvString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(VariableInfo, 4, 4, "VIO");
DV_USTREAMABLE_DEFINE_RECORD(QualitativeVariableInfo, 2, 3, "QVI");

namespace
{
// Both creators ignore their argument and return a default-constructed object by raw pointer, so
// the caller has to take ownership. The return type is the common base because the repository is
// instantiated for VarObsInfo*.
VarObsInfo* QuantitativeCreator(const boost::any&)
{
    return new QuantitativeVariableInfo;
}
VarObsInfo* QualitativeCreator(const boost::any&)
{
    return new QualitativeVariableInfo;
}
// These two objects do their work in their constructors during static initialization, so they are
// needed although nothing refers to them by name.
const FactoryRepository<VarObsInfo*> QuantitativeRegistrator(FactoryTypeName<QuantitativeVariableInfo>(),
                                                             "QuantitativeVariableInfo", &QuantitativeCreator);
const FactoryRepository<VarObsInfo*> QualitativeRegistrator(FactoryTypeName<QualitativeVariableInfo>(),
                                                            "QualitativeVariableInfo", &QualitativeCreator);

bool IsBlank(const std::string& s)
{
    // An empty text counts as blank, since all_of is true for an empty range. The cast matters
    // because isspace is undefined for negative char values, which non-ASCII bytes can have.
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Upper limit for type numbers in UStreamableRead. It has to follow when an enumerator is added at
// the end, or streams with the new type are refused.
constexpr std::int32_t kLastVariableType = VariableInfo::PHASE_ITERATION_CONDITION;
} // namespace

// ---- VariableInfo --------------------------------------------------------------------------

VariableInfo::VariableInfo(const std::string& strName, unsigned int uUniqueID, const std::string& strSecondText,
                           int iOriginModel, int iContext, EVariableType eType)
    : VarObsInfo(strName, uUniqueID),
      meType(eType),
      mstrSecondText(strSecondText),
      miOriginModel(iOriginModel),
      miContext(iContext)
{}

VariableInfo::VariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID, EVariableType eType,
                           const std::string& strSecondText, int iOriginModel, int iContext, float fValueParameter)
    : VarObsInfo(std::move(vecUserIDs), uUniqueID),
      meType(eType),
      mstrSecondText(strSecondText),
      miOriginModel(iOriginModel),
      miContext(iContext),
      mfValueParameter(fValueParameter)
{}

VariableInfo::VariableInfo(const VariableInfo& other)
    : UStreamBase(other),
      VarObsInfo(other),
      meBlock(other.meBlock),
      meType(other.meType),
      mstrFirstText(other.mstrFirstText),
      mstrSecondText(other.mstrSecondText),
      miOriginModel(other.miOriginModel),
      miContext(other.miContext),
      miTreatment(other.miTreatment),
      mfValueParameter(other.mfValueParameter)
{}

void VariableInfo::SetVariableType(EVariableType eType)
{
    // The check looks at the current type, not the new one: a variable can become
    // observation-level scores or raw data but cannot leave that state, and even setting the same
    // type again fails.
    DV_PRECONDITION_MSG(meType != OBSERVATION_LEVEL_SCORES && meType != OBSERVATION_LEVEL_RAWDATA,
                        "meType != OBSERVATION_LEVEL_SCORES && meType != OBSERVATION_LEVEL_RAWDATA");
    meType = eType;
}

void VariableInfo::AddClasses(const std::set<std::int32_t>& classes, int iCount)
{
    // An empty set is first spelled out as classes 1 to iCount, so that adding to it does not
    // narrow it. Adding {3} to an empty set with iCount 2 gives {1, 2, 3}, whereas adding {3} to
    // {1} gives {1, 3}.
    if (msetClasses.empty())
        for (int c = 1; c <= iCount; ++c)
            msetClasses.insert(c);
    msetClasses.insert(classes.begin(), classes.end());
}

unsigned int VariableInfo::GetSourceVariable() const
{
    // Relies on the enumerators from OBSERVATION_LEVEL_RAWDATA (5) to SUMMARY_SLOPE (13) being
    // consecutive; phase-iteration variables lie outside that range and are tested apart.
    if ((meType >= OBSERVATION_LEVEL_RAWDATA && meType <= SUMMARY_SLOPE) || meType == PHASE_ITERATION_VARIABLE) {
        DV_PRECONDITION(miContext != -1);
        // An identifier above the int range, such as 0xC271D502, is negative while it sits in the
        // signed miContext, and this cast restores it. The check above therefore excludes just -1,
        // not every negative value.
        return static_cast<unsigned int>(miContext);
    }
    return UNIQUEID_UNKNOWN;
}

unsigned int VariableInfo::GetLagSpeedVariable() const
{
    if (meType != DYNAMIC_LAG)
        return UNIQUEID_UNKNOWN;
    DV_PRECONDITION(miContext != -1);
    return static_cast<unsigned int>(miContext);
}

unsigned int VariableInfo::GetLagTimeVariable() const
{
    if (meType != DYNAMIC_LAG)
        return UNIQUEID_UNKNOWN;
    // A lag variable has two links, and the second one is kept in miTreatment. The field starts at
    // 8, not at -1, so this check does not notice a time link that was never set.
    DV_PRECONDITION(miTreatment != -1);
    return static_cast<unsigned int>(miTreatment);
}

std::string VariableInfo::GetSourceName(const NCVariables& variables, const std::vector<int>& series) const
{
    const int pos = variables.GetSourceID(series);
    // The position is 1-based within the given series and below 1 when there is no match. With
    // series {1, 4} and position 2, the name comes from identifier series 4.
    if (pos < 1 || series[static_cast<size_t>(pos - 1)] <= 0)
        return {};
    return GetUserID(series[static_cast<size_t>(pos - 1)]);
}

bool VariableInfo::UStreamableWrite(std::ostream& os)
{
    // Entries 1, 2 and 5 to 11 are filled, so 12 slots cover the highest number. UStreamableRead
    // asks for the same numbers; giving one of them another meaning would misread existing
    // streams.
    OutputStreamDirectory dir(os, 12);
    WriteToStream(mstrFirstText, dir.GetOutput(1));
    // The enums are 32 bits wide but stored in two bytes, so a 16-bit local is needed whose
    // address can be passed.
    const std::int16_t block = static_cast<std::int16_t>(meBlock);
    WriteTwoBytes(&block, 1, dir.GetOutput(2));
    WriteToStream(mstrSecondText, dir.GetOutput(5));
    WriteFourBytes(&miOriginModel, 1, dir.GetOutput(6));
    const std::int16_t type = static_cast<std::int16_t>(meType);
    WriteTwoBytes(&type, 1, dir.GetOutput(7));
    WriteFourBytes(&miContext, 1, dir.GetOutput(8));
    WriteToStream(msetClasses, dir.GetOutput(9));
    WriteFourBytes(&miTreatment, 1, dir.GetOutput(10));
    WriteFourBytes(&mfValueParameter, 1, dir.GetOutput(11));
    dir.Close();
    return os.good();
}

bool VariableInfo::UStreamableRead(std::istream& is)
{
    // The identifiers of the base class come first in the stream. They must also be in place
    // before the name is examined further down.
    if (!VarObsInfo::UStreamableStartRead(is))
        return false;
    mfValueParameter = kMis;
    InputStreamDirectory dir(is);
    // Closes the directory on the early returns. The successful path closes it explicitly as well,
    // so that the stream state is tested after the close.
    scope_exit close([&dir] { dir.Close(); });
    meType = REGULAR_VARIABLE;
    try {
        // The results of the entries read with true are not looked at; a failure there has to
        // arrive as an Exception, which the handler below turns into false.
        ReadFromStreamDir(mstrFirstText, dir, 1, true);
        std::int16_t block = 0;
        ReadFromStreamDir(block, dir, 2, true);
        ReadFromStreamDir(mstrSecondText, dir, 5, true);
        ReadFromStreamDir(miOriginModel, dir, 6, true);
        std::int16_t type = 0;
        ReadFromStreamDir(type, dir, 7, true);
        ReadFromStreamDir(miContext, dir, 8, true);
        // Blocks 2 and 3 are X and Y variables left out (the edge columns a
        // filter loses, say).
        if (block < DEFAULT_BLOCK || block > 3 || type < 0 || type > kLastVariableType)
            return false;
        // Converted only after the range check, so a refused record leaves the type regular and
        // the block unchanged.
        meBlock = static_cast<EVariableBlock>(block);
        meType = static_cast<EVariableType>(type);
        std::set<std::int32_t> classes;
        // Read into a local set, so that a record without this entry ends with an empty set and
        // not with the classes held before.
        if (!ReadFromStreamDir(classes, dir, 9, false))
            classes.clear();
        msetClasses.swap(classes);
        // Covers records that name an origin model but hold no usable context: type and context
        // are then taken from the primary name. "$M3.t2" gives a hierarchical score with context
        // 2, and "$M3.XVarRes2" a hierarchical X residual with context 2. The model number in the
        // name is parsed but not used, and any other name changes nothing.
        if (miContext <= 0 && miOriginModel > 0) {
            const std::string& name = GetUserID(1);
            int a = 0;
            int b = 0;
            if (std::sscanf(name.c_str(), "$M%i.t%i", &a, &b) == 2) {
                meType = HIERARCHICAL_SCORE;
                miContext = b;
            } else if (std::sscanf(name.c_str(), "$M%i.XVarRes%i", &a, &b) == 2) {
                meType = HIERARCHICAL_XRESIDUAL;
                miContext = b;
            }
        }
        // Entries 10 and 11 may be absent; the fields then get the same values as in a newly
        // constructed variable.
        if (!ReadFromStreamDir(miTreatment, dir, 10, false))
            miTreatment = 8;
        if (!ReadFromStreamDir(mfValueParameter, dir, 11, false))
            mfValueParameter = kMis;
    } catch (const Exception&) {
        // Fields read before the failure keep their new values, so after a false result the object
        // should be discarded.
        return false;
    }
    dir.Close();
    return is.good();
}

// ---- QuantitativeVariableInfo --------------------------------------------------------------

float QuantitativeVariableInfo::Encode(const std::string& strText) const
{
    float value = kMis;
    // Text that is not a number becomes a missing value here, unlike in the qualitative class,
    // which reports kUnencodableValue. The explicit return disregards whatever the failed
    // conversion left in value.
    if (!DvString::ToFloat(strText.c_str(), value))
        return kMis;
    return value;
}

std::string QuantitativeVariableInfo::Decode(float fValue) const
{
    if (fValue == kMis)
        return {};
    std::ostringstream os;
    // Uses the global locale, so the decimal sign follows the user's settings. The default stream
    // precision of six significant digits applies: 1234567 comes out as 1.23457e+06 in the classic
    // locale.
    os.imbue(std::locale());
    os << fValue;
    return os.str();
}

QuantitativeVariableInfo* QuantitativeVariableInfo::Clone() const
{
    return new QuantitativeVariableInfo(*this);
}

// ---- QualitativeVariableInfo ---------------------------------------------------------------

QualitativeVariableInfo::QualitativeVariableInfo() : mpSettingNames(std::make_unique<NCStringVector>()) {}

QualitativeVariableInfo::QualitativeVariableInfo(const std::string& strName, unsigned int uUniqueID,
                                                 const NCStringVector& settings, const std::string& strSecondText)
    : VariableInfo(strName, uUniqueID, strSecondText, -1, -1, REGULAR_VARIABLE)
{
    TakeSettings(settings);
}

QualitativeVariableInfo::QualitativeVariableInfo(std::vector<std::string> vecUserIDs, unsigned int uUniqueID,
                                                 const NCStringVector& settings, EVariableType eType,
                                                 const std::string& strSecondText)
    : VariableInfo(std::move(vecUserIDs), uUniqueID, eType, strSecondText, -1, -1, kMis)
{
    TakeSettings(settings);
}

// Copies the names and not just the pointer, so an AppendSetting on the copy leaves the original
// as it was. The table can be copied unchanged because its numbers fit the copied names.
QualitativeVariableInfo::QualitativeVariableInfo(const QualitativeVariableInfo& other)
    : UStreamBase(other),
      VariableInfo(other),
      mpSettingNames(std::make_unique<NCStringVector>(*other.mpSettingNames)),
      mVecQualSettings(other.mVecQualSettings)
{}

void QualitativeVariableInfo::TakeSettings(const NCStringVector& settings)
{
    mpSettingNames = std::make_unique<NCStringVector>(settings);
    // Goes from back to front because each removal shifts the names behind it. Numbers close up
    // over the gap: of "Low", " ", "High" the last becomes setting 2, which is why the table is
    // built only afterwards.
    for (int i = mpSettingNames->Size(); i >= 1; --i)
        if (IsBlank((*mpSettingNames)[i]))
            mpSettingNames->RemoveStrings(i, 1);
    UpdateSettingsMap();
}

float QualitativeVariableInfo::Encode(const std::string& strText) const
{
    if (IsBlank(strText))
        return kMis;
    // Names and table must have the same length; a difference means that one was changed without
    // the other.
    DV_PRECONDITION_MSG(static_cast<int>(mVecQualSettings.size()) == mpSettingNames->Size(),
                        "mVecQualSettings.size() == mpSettingNames->size()");
    // Binary search needs the same case-insensitive order that UpdateSettingsMap and AppendSetting
    // keep. It finds the first entry not less than the text, so equality is tested separately.
    const auto it = std::lower_bound(mVecQualSettings.begin(), mVecQualSettings.end(), strText,
                                     [](const std::pair<std::string, std::int32_t>& e, const std::string& t) {
                                         return DvStdString::CompareNoCase(e.first, t) < 0;
                                     });
    if (it != mVecQualSettings.end() && DvStdString::CompareNoCase(it->first, strText) == 0)
        return static_cast<float>(it->second);
    // A text that matches no setting is kept distinct from a blank one, so the caller can tell an
    // unknown setting from a missing value.
    return kUnencodableValue;
}

std::string QualitativeVariableInfo::Decode(float fValue) const
{
    if (fValue == kMis)
        return {};
    // Makes up for small rounding errors before truncation: 1.999995 still gives setting 2. Larger
    // fractions are cut off, so 2.7 gives 2 as well.
    const double shifted = static_cast<double>(fValue) + 0.00001;
    // Converting a double outside the int range is undefined, and kUnencodableValue would be such
    // a case. The negated form also catches NaN, for which both comparisons are false.
    if (!(shifted > -2147483648.0 && shifted < 2147483648.0))
        return {};
    const int n = static_cast<int>(shifted);
    if (n < 1 || n > SizeSettings())
        return {};
    return GetSettingName(n);
}

QualitativeVariableInfo* QualitativeVariableInfo::Clone() const
{
    return new QualitativeVariableInfo(*this);
}

void QualitativeVariableInfo::AppendSetting(const std::string& strSetting)
{
    if (IsBlank(strSetting))
        return;
    auto less = [](const std::pair<std::string, std::int32_t>& e, const std::string& t) {
        return DvStdString::CompareNoCase(e.first, t) < 0;
    };
    const auto it = std::lower_bound(mVecQualSettings.begin(), mVecQualSettings.end(), strSetting, less);
    // A name that differs only in case counts as already present and fails here, because Encode
    // could not tell the two apart.
    DV_PRECONDITION_MSG(it == mVecQualSettings.end() || DvStdString::CompareNoCase(it->first, strSetting) != 0,
                        "itPos == mVecQualSettings.end() || DvStdString::CompareNoCase(itPos->first, szSetting) != 0");
    // The new setting takes the next number, so floats already stored keep their meaning.
    // Appending "Medium" to "Low", "High" makes it number 3.
    const int n = mpSettingNames->Size() + 1;
    mpSettingNames->InsertStrings(n, 1, strSetting);
    // Inserting at the place found by the search keeps the table sorted; it was not touched in
    // between, so the iterator is still valid.
    mVecQualSettings.insert(it, {strSetting, n});
}

void QualitativeVariableInfo::UpdateSettingsMap()
{
    mVecQualSettings.clear();
    // The numbers are attached before sorting, so each name carries its position along: "Low",
    // "High" becomes High 2, Low 1.
    for (int i = 1; i <= mpSettingNames->Size(); ++i)
        mVecQualSettings.emplace_back((*mpSettingNames)[i], i);
    std::sort(mVecQualSettings.begin(), mVecQualSettings.end(),
              [](const auto& a, const auto& b) { return DvStdString::CompareNoCase(a.first, b.first) < 0; });
}

namespace
{
// int(v + offset) in double precision, or a value outside every setting when
// the sum does not fit an int.
int TruncatedSetting(float fValue, double offset)
{
    // Done in double because a float would lose the offset at larger values: near 4096
    // neighbouring floats are about 0.0005 apart.
    const double shifted = static_cast<double>(fValue) + offset;
    if (!(shifted > -2147483648.0 && shifted < 2147483648.0))
        return -1;
    return static_cast<int>(shifted);
}
} // namespace

float QualitativeVariableInfo::Expand(float fValue, int iSetting)
{
    // A missing value stays missing in every expanded column; a 0 would claim that the setting is
    // known not to apply.
    if (fValue == kMis)
        return kMis;
    return TruncatedSetting(fValue, 0.0001) == iSetting ? 1.0f : 0.0f;
}

float QualitativeVariableInfo::Collapse(const std::vector<float>& values)
{
    if (values.empty())
        return kMis;
    // Exactly one value may be 1 and the others must be 0. {0, 1, 0} gives 2, while {1, 1, 0}, {0,
    // 0} and {0, 2} give a missing value.
    int found = -1;
    for (size_t k = 0; k < values.size(); ++k) {
        const int v = TruncatedSetting(values[k], 0.0001);
        if (v == 1) {
            if (found != -1)
                return kMis;
            found = static_cast<int>(k + 1);
        } else if (v != 0) {
            return kMis;
        }
    }
    return found == -1 ? kMis : static_cast<float>(found);
}

bool QualitativeVariableInfo::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 2);
    dir.GetOutput(0) << *mpSettingNames;
    WriteToStream(mVecQualSettings, dir.GetOutput(1));
    dir.Close();
    return os.good();
}

bool QualitativeVariableInfo::UStreamableRead(std::istream& is)
{
    if (!VariableInfo::UStreamableStartRead(is))
        return false;
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    auto pNames = std::make_unique<NCStringVector>();
    // The names are indispensable: without them the read fails, and the names held before stay in
    // place.
    if (!ReadFromStreamDir(*pNames, dir, 0, false))
        return false;
    mpSettingNames = std::move(pNames);
    std::vector<std::pair<std::string, std::int32_t>> table;
    // A table that is absent or of the wrong length does not fail the read, since the names are
    // enough to rebuild it.
    bool bTableOk = ReadFromStreamDir(table, dir, 1, false) && static_cast<int>(table.size()) == mpSettingNames->Size();
    // A table that does not match the names is rebuilt from them, so that a
    // damaged record never yields setting numbers outside the names.
    for (const auto& e : table)
        if (e.second < 1 || e.second > mpSettingNames->Size())
            bTableOk = false;
    if (bTableOk)
        mVecQualSettings.swap(table);
    else
        UpdateSettingsMap();
    dir.Close();
    return is.good();
}

const std::string& QualitativeVariableInfo::GetSettingName(int n) const
{
    DV_PRECONDITION(n >= 1 && n <= SizeSettings());
    return (*mpSettingNames)[n];
}
