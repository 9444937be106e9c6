// Model vectors in formulas: the functions the grammar calls for M<n>:...
// references, the four builders that make their result matrices, and the Y
// block of PLS-type models by Y number.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "utl/UserComm.h"

#include "nc/genvar/GenVarDetail.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/PredictivePredictions.h"

using namespace GenVarDetail;

namespace
{
// Null both when the scanner has no variable source and when the source's project is not a
// ModelProject, so callers need a single test.
std::shared_ptr<const ModelProject> ProjectOf(void* scanner)
{
    const VariableSource* pSource = Source(scanner);
    return pSource ? std::dynamic_pointer_cast<const ModelProject>(pSource->GetProject()) : nullptr;
}

// Marked noreturn, so code after a failed check can rely on the condition that was tested, such as
// a non-null model.
[[noreturn]] void Fail(ExceptionMessage message)
{
    throw Exception(message);
}

// Runs the body; on an exception the matrix is freed, the text reported
// and null returned. The set is freed on every path.
template <class F>
GenVarMatrix* Build(IntegerSet* pSet, void* scanner, F&& body)
{
    // The body receives this pointer by reference. A matrix it has already created is therefore
    // still reachable here when a later step throws.
    GenVarMatrix* m = nullptr;
    const bool bOk = Reporting(scanner, [&] { body(m); });
    // Must follow the body, which still reads the set. Callers hand the set over and must not use
    // it after the call.
    DeleteGenVarSet(pSet);
    if (!bOk) {
        DeleteGenVarMatrix(m);
        return nullptr;
    }
    return m;
}

// A new last column of zeros with an empty name; its number.
int AppendColumn(GenVarMatrix& m)
{
    // Both vectors get their room before the array is allocated. The push_back that follows cannot
    // throw, so the new array is not lost and the columns and names stay equal in number.
    m.mppColumns.reserve(m.mppColumns.size() + 1);
    m.mpColumnNames.reserve(m.mpColumnNames.size() + 1);
    // One element more than there are rows, because rows count from 1 and element 0 is unused. The
    // empty parentheses set the values to zero.
    m.mppColumns.push_back(new float[static_cast<std::size_t>(m.miNumRows) + 1]());
    m.mpColumnNames.emplace_back();
    return ++m.miNumColumns;
}

// Per variable (component < 0) or per variable and component. The checks
// run in their order and each variable is read before the next is looked
// up, so the first step that fails gives its message.
GenVarMatrix* GetModelVarMatrixImpl(int model, int component, IntegerSet* pSet, CEVecType eVec, CEElmType eElm,
                                    const char* szName, void* scanner)
{
    // Component 0 is a real request and is distinct from -1, which means that no component was
    // named. The difference shows in the messages and the column names.
    const bool bWithComponent = component >= 0;
    return Build(pSet, scanner, [&](GenVarMatrix*& m) {
        const auto pProject = ProjectOf(scanner);
        if (!pProject)
            Fail(ExceptionMessage("Invalid project."));
        const auto pModel = GenVarModels::FindModel(*pProject, model);
        if (!pModel) {
            // Translated for a variable alone; the text as it stands when a
            // component is named too.
            if (bWithComponent)
                Fail(ExceptionMessage("{1}") % ("Model " + std::to_string(model) + " does not exist."));
            Fail(ExceptionMessage("Model {1} does not exist.") % model);
        }
        const VariableSource* pSource = Source(scanner);
        if (!pSet || pSet->empty())
            Fail(ExceptionMessage("Could not obtain selected variables."));
        // The set is sorted, so its last element is the largest and its first the smallest.
        // Testing these two covers the whole set, and the casts of v to int further down rely on
        // both tests.
        const std::int64_t nLargest = *pSet->rbegin();
        if (nLargest > pSource->SizeVariables())
            Fail(ExceptionMessage(
                     "You have selected to use variable no {1} but there are only {2} variables in the dataset.") %
                 nLargest % pSource->SizeVariables());
        // The variable itself cannot be used: the message names no component.
        const auto couldNot = [&](std::int64_t v) {
            return ExceptionMessage("Could not obtain {1} number {2} for model {3}.") % szName % v % model;
        };
        // The model could not give its vector: the component is named too.
        const auto couldNotRead = [&](std::int64_t v) {
            if (!bWithComponent)
                return couldNot(v);
            return ExceptionMessage("Could not obtain {1} number {2} for model {3} and component {4}.") % szName % v %
                   model % component;
        };
        // Runs after the upper limit: a set holding both 0 and a number that is too large is
        // reported for the large number.
        if (*pSet->begin() < 1)
            Fail(couldNot(*pSet->begin()));
        int nQualitative = 0;
        // A variable with one setting adds 0 and one with three settings adds 2, so a positive sum
        // means that at least one variable is qualitative. The whole set is then refused before a
        // column is built.
        for (const std::int64_t v : *pSet)
            nQualitative += pSource->SizeSettings(static_cast<int>(v)) - 1;
        if (nQualitative > 0)
            Fail(ExceptionMessage("Qualitative variables cannot be used in generating new variables."));
        const int nRows = pSource->SizeTargetValues();
        // Starts without columns because their number is not known yet: a variable can have
        // several positions in the model, and each position becomes a column of its own.
        m = NewGenVarMatrix(nRows, 0);
        for (const std::int64_t v : *pSet) {
            const unsigned int id = pSource->GetVariableID(static_cast<int>(v), -1);
            const auto positions = GenVarModels::FindIndexOfVarInModel(id, *pModel);
            // The variable exists in the dataset but has no position in this model.
            if (positions.Size() == 0)
                Fail(couldNot(v));
            for (int k = 1; k <= positions.Size(); ++k) {
                // Checked again for each new column, since the final width only emerges while the
                // positions are looked up.
                if (!GenVarCheckSize(scanner, nRows, std::int64_t{m->miNumColumns} + 1))
                    Fail(ExceptionMessage("The result would have too many values."));
                const int column = AppendColumn(*m);
                // With no component named, the spec carries component 0. The caller's -1 is not
                // passed on to the reader.
                VecSpecStruct spec{model, eVec, positions[k], bWithComponent ? component : 0, 0, eElm};
                if (!GetFloatVectorFromModel(&spec, m->mppColumns[static_cast<std::size_t>(column)], szName, scanner))
                    Fail(couldNotRead(v));
                // Model 2, component 3 and variable 5 with the name VarPred give "M2:C3:VarPred5";
                // without a component the middle part is left out.
                std::string& name = Name(m, column);
                if (bWithComponent)
                    ParsSprintf(name, "M%i:C%i:%s%i", std::make_tuple(model, component, szName, v));
                else
                    ParsSprintf(name, "M%i:%s%i", std::make_tuple(model, szName, v));
                // Several positions would otherwise share one name, so they end in _1, _2 and so
                // on. The explicit copy is the source text while name itself is overwritten.
                if (positions.Size() > 1)
                    ParsSprintf(name, "%s_%i", std::make_tuple(std::string(name), k));
            }
        }
    });
}

// One column per component in the set, in ascending order. The two range vectors are the
// exception: their set holds the two ends of a range and yields a single column.
GenVarMatrix* GetModelCompMatrix(int model, IntegerSet* pSet, CEVecType eVec, const char* szName, void* scanner)
{
    return Build(pSet, scanner, [&](GenVarMatrix*& m) {
        if (!pSet || pSet->empty())
            Fail(ExceptionMessage("Could not obtain {1} for model {2}.") % szName % model);
        // A component no int holds: its low 32 bits would read another one.
        RequireInts(*pSet, ExceptionMessage("The component {1} is out of range; components must fit in 32 bits."));
        // A sorted copy, because the range case below removes an element and the caller's set is
        // left as it is.
        std::vector<std::int64_t> components(pSet->begin(), pSet->end());
        std::int64_t b = 0;
        if (eVec == ceT2Range || eVec == ceT2RangePS) {
            // The larger end goes into b and leaves the list. {2, 4} keeps 2 with b = 4 and makes
            // one column. For a range from 3 to 3 the set holds a single 3, which must stay in the
            // list to serve as both ends.
            b = components.back();
            if (components.size() > 1)
                components.pop_back();
        }
        const int nRows = TargetRows(scanner);
        if (!GenVarCheckSize(scanner, nRows, static_cast<std::int64_t>(components.size())))
            Fail(ExceptionMessage("The result would have too many values."));
        m = NewGenVarMatrix(nRows, static_cast<int>(components.size()));
        for (int k = 1; k <= m->miNumColumns; ++k) {
            // The matrix counts columns from 1 and the vector from 0.
            const int a = static_cast<int>(components[static_cast<std::size_t>(k - 1)]);
            VecSpecStruct spec{model, eVec, 0, a, static_cast<int>(b), ceUnscaled};
            if (!GetFloatVectorFromModel(&spec, m->mppColumns[static_cast<std::size_t>(k)], szName, scanner))
                Fail(ExceptionMessage("Could not obtain {1} number {2} for model {3}.") % szName % a % model);
            // Three forms for model 1: a range gives "M1:T2Range(2,4)", a component below 1 gives
            // "M1:DModX" without a number, and any other component gives a name such as "M1:T2".
            if (b >= 1)
                ParsSprintf(Name(m, k), "M%i:%s(%i,%i)", std::make_tuple(model, szName, a, static_cast<int>(b)));
            else if (a < 1)
                ParsSprintf(Name(m, k), "M%i:%s", std::make_tuple(model, szName));
            else
                ParsSprintf(Name(m, k), "M%i:%s%i", std::make_tuple(model, szName, a));
        }
    });
}

GenVarMatrix* GetModelMatrix(int model, CEVecType eVec, const char* szName, void* scanner)
{
    // There is no set to free for these vectors, hence the null.
    return Build(nullptr, scanner, [&](GenVarMatrix*& m) {
        m = NewGenVarMatrix(TargetRows(scanner), 1);
        // Item, component and range end are 0 because a vector of this kind is determined by the
        // model alone.
        VecSpecStruct spec{model, eVec, 0, 0, 0, ceUnscaled};
        if (!GetFloatVectorFromModel(&spec, m->mppColumns[1], szName, scanner))
            Fail(ExceptionMessage("Could not obtain {1} for model {2}.") % szName % model);
        ParsSprintf(Name(m, 1), "M%i:%s", std::make_tuple(model, szName));
    });
}

// The predicted Y of the model or of its prediction set, read by the
// project's reader of model vectors (one row per Y term); refused without it.
NCDataMatrix<float> PredictedY(const ModelProject& project, int model, int iComponents,
                               std::shared_ptr<const PredictiveModel> pModel,
                               std::shared_ptr<const PredictivePredictions> pSet)
{
    // The reader belongs to the project and may be absent. Throwing here lets Build free the
    // matrix and the set and report the text.
    const GenVarModelReader* pReader = project.GetGenVarModelReader();
    if (!pReader)
        Fail(ExceptionMessage("The vectors of model {1} cannot be used in formulas.") % model);
    return pReader->GetPredictedY(project, model, iComponents, std::move(pModel), std::move(pSet));
}

// The Y block functions: which matrix, its observations, and the texts.
enum class YBlock
{
    // The values index the text arrays in GetYBlock, so the order here and the order there must be
    // changed together.
    Observed,
    Fitted,
    Predicted
};

// Makes one column per Y number in the set. The three blocks differ in where the values come from,
// which observations they belong to and which way the source matrix lies; after that they share
// one path.
GenVarMatrix* GetYBlock(int model, IntegerSet* pSet, YBlock eBlock, void* scanner)
{
    static const char* const kNames[] = {"YVar", "YVarPred", "YVarPredPS"};
    static const char* const kColumns[] = {"M%1%:YVar%2%", "M%1%:YPred%2%", "M%1%:YPredPS%2%"};
    static const char* const kTooMany[] = {
        "Can not get YVar number {1} from model {2}. The model only has {3} Y-variables",
        "Can not get YPred number {1} from model {2}. The model only has {3} Y-variables",
        "Can not get YPredPS number {1} from model {2}. The model only has {3} Y-variables"};
    const auto i = static_cast<std::size_t>(eBlock);
    return Build(pSet, scanner, [&](GenVarMatrix*& m) {
        const auto pProject = ProjectOf(scanner);
        if (!pProject)
            Fail(ExceptionMessage("Invalid project."));
        // The observed Y: one column per Y term; the predicted Y, which the
        // project layer reads: one row per Y term.
        NCDataMatrix<float> source;
        // Points into the predictions or the model chosen below. pKeep holds that object alive
        // until the last FillVector call has used the observations.
        const ObservationInfoVector* pObservations = nullptr;
        std::shared_ptr<const void> pKeep;
        // Predictions are looked up by model number and bring their own observations and number of
        // components. The other two blocks start from the model itself.
        if (eBlock == YBlock::Predicted) {
            const auto pPredictions = GenVarModels::GetPredictictivePredictions(*pProject, model);
            source = PredictedY(*pProject, model, pPredictions->GetComponents(), nullptr, pPredictions);
            pObservations = &pPredictions->GetObservationInfoVector();
            pKeep = pPredictions;
        } else {
            const auto pModel = GenVarModels::FindModel(*pProject, model);
            if (!pModel)
                Fail(ExceptionMessage("Model {1} does not exist.") % model);
            // Only a model with a predictive part has a Y block, so other models are refused
            // before their vectors are requested.
            const auto pPredictive = pModel->GetPredictiveModel();
            if (!pPredictive)
                Fail(ExceptionMessage("Model {1} is not a PLS model.") % model);
            source = eBlock == YBlock::Observed
                         ? pPredictive->GetYVariables(true, true)
                         : PredictedY(*pProject, model, pModel->GetComponents(), pPredictive, nullptr);
            pObservations = &pModel->GetObservationInfoVector();
            pKeep = pModel;
        }
        // Y terms lie in rows for both predicted blocks and in columns for the observed one. The
        // upper limit for a Y number and the last argument of FillVector both depend on this.
        const bool bTermRows = eBlock != YBlock::Observed;
        const int nY = bTermRows ? source.SizeRows() : source.SizeColumns();
        const VariableSource* pSource = Source(scanner);
        if (!pSet || !GenVarCheckSize(scanner, pSource->SizeTargetValues(), static_cast<std::int64_t>(pSet->size())))
            Fail(ExceptionMessage("Could not obtain selected variables."));
        m = NewGenVarMatrix(pSource->SizeTargetValues(), static_cast<int>(pSet->size()));
        // k is the column in the result and y the number that was asked for. The set {2, 5} puts Y
        // 2 in column 1 and Y 5 in column 2.
        int k = 0;
        for (const std::int64_t y : *pSet) {
            ++k;
            // The limit is tested one number at a time, so earlier columns may already be filled
            // when this throws. Build frees them.
            if (y > nY)
                Fail(ExceptionMessage(kTooMany[i]) % y % model % nY);
            // Receives the observations of the source and those of the dataset, since the result
            // has one row per target value of the dataset and not per row of the model.
            GenVarModels::FillVector(source, static_cast<int>(std::max<std::int64_t>(y, 0)),
                                     m->mppColumns[static_cast<std::size_t>(k)], *pObservations,
                                     *pSource->GetObservationInfoVector(), kNames[i], !bTermRows);
            // The classic locale keeps group separators out of the name: number 1000 is written as
            // 1000 even where the global locale would group its digits.
            Name(m, k) = (boost::format(kColumns[i], std::locale::classic()) % model % y).str();
        }
    });
}

// Links a kind as written in a formula to its function. In the table below, exactly one of the
// three pointers is set per entry, and GetModelVector picks the call by testing which one it is.
struct KindEntry
{
    const char* mszKind;
    GenVarMatrix* (*mpPerVariable)(int, IntegerSet*, void*);
    GenVarMatrix* (*mpPerVariableAndComponent)(int, int, IntegerSet*, void*);
    GenVarMatrix* (*mpSingle)(int, void*);
};

// The match is exact and case-sensitive, so "SErrLPS" and "SerrL" are separate kinds. The two T2
// ranges are not listed because they take two numbers and go through GetModelRangeVector.
const KindEntry kKinds[] = {
    {"VarSc", GetVarSC, nullptr, nullptr},
    {"VarSt", GetVarST, nullptr, nullptr},
    {"SErrLPS", GetSErrLPS, nullptr, nullptr},
    {"SErrUPS", GetSErrUPS, nullptr, nullptr},
    {"VarPredPS", GetVarPredPS, nullptr, nullptr},
    {"VarPredPSSc", GetVarPredPSSc, nullptr, nullptr},
    {"DModX", GetDModX, nullptr, nullptr},
    {"DModY", GetDModY, nullptr, nullptr},
    {"OLevX", GetOLevX, nullptr, nullptr},
    {"OLevY", GetOLevY, nullptr, nullptr},
    {"PModX", GetPModX, nullptr, nullptr},
    {"PModY", GetPModY, nullptr, nullptr},
    {"S2OX", GetS2OX, nullptr, nullptr},
    {"S2OY", GetS2OY, nullptr, nullptr},
    {"SSOX", GetSSOX, nullptr, nullptr},
    {"SSOY", GetSSOY, nullptr, nullptr},
    {"T", GetT, nullptr, nullptr},
    {"TSquare", GetTSquare, nullptr, nullptr},
    {"U", GetU, nullptr, nullptr},
    {"TPS", GetTPS, nullptr, nullptr},
    {"TSquarePS", GetTSquarePS, nullptr, nullptr},
    {"To", GetTo, nullptr, nullptr},
    {"Uo", GetUo, nullptr, nullptr},
    {"ToPS", GetToPS, nullptr, nullptr},
    {"YVar", GetYVar, nullptr, nullptr},
    {"YPred", GetYVarPred, nullptr, nullptr},
    {"YPredPS", GetYVarPredPS, nullptr, nullptr},
    {"SerrL", nullptr, GetSerrL, nullptr},
    {"SerrU", nullptr, GetSerrU, nullptr},
    {"VarPred", nullptr, GetVarPred, nullptr},
    {"VarPredSc", nullptr, GetVarPredSc, nullptr},
    {"VarRes", nullptr, GetVarRes, nullptr},
    {"VarResSc", nullptr, GetVarResSc, nullptr},
    {"VarResSt", nullptr, GetVarResSt, nullptr},
    {"VarResPS", nullptr, GetVarResPS, nullptr},
    {"VarResPSSc", nullptr, GetVarResPSSc, nullptr},
    {"VarResPSSt", nullptr, GetVarResPSSt, nullptr},
    {"DModXPS", nullptr, nullptr, GetDModXPS},
    {"DModYPS", nullptr, nullptr, GetDModYPS},
    {"PModXPS", nullptr, nullptr, GetPModXPS},
    {"PModYPS", nullptr, nullptr, GetPModYPS},
};
} // namespace

// Fills one column from the project's reader. Callers have two failures to expect: false, which
// they turn into their own message, and an exception, which Build reports.
bool GetFloatVectorFromModel(VecSpecStruct* spec, float* column, const char* szName, void* scanner)
{
    const auto pProject = ProjectOf(scanner);
    if (!pProject) {
        // Told to the user also in a quiet evaluation; the caller's summary follows.
        if (UserComm* pSink = UserComm::GetUserComm())
            pSink->InformUser(UserCommMessage(ExceptionMessage("Invalid project.")),
                              UserCommMessage(ExceptionMessage("Dialog caption", "Generate Variables")), 0);
        return false;
    }
    if (const GenVarModelReader* pReader = pProject->GetGenVarModelReader())
        return pReader->GetFloatVectorFromModel(*spec, column, szName, scanner);
    // A project made without a reader has no fitted models to read: the
    // builder reports this in place of its own summary.
    throw Exception(ExceptionMessage("The vectors of model {1} cannot be used in formulas.") % spec->miModel);
}

// Takes over items on every path. component matters only for kinds that are read per variable and
// component; for the others it is ignored.
GenVarMatrix* GetModelVector(int model, const char* szKind, int component, IntegerSet* items, void* scanner)
{
    for (const KindEntry& e : kKinds) {
        if (std::strcmp(e.mszKind, szKind) != 0)
            continue;
        if (e.mpPerVariable)
            return e.mpPerVariable(model, items, scanner);
        if (e.mpPerVariableAndComponent)
            return e.mpPerVariableAndComponent(model, component, items, scanner);
        // Functions of this kind take no set, so nobody further down would free it.
        DeleteGenVarSet(items);
        return e.mpSingle(model, scanner);
    }
    // No entry matched, so no function has taken over the set and it is freed before the error is
    // reported.
    DeleteGenVarSet(items);
    yyerror(scanner, std::string("Unknown data type"));
    return nullptr;
}

GenVarMatrix* GetModelRangeVector(int model, const char* szKind, int first, int last, void* scanner)
{
    // Any kind other than "T2RangePS" is read as the plain T2 range; an unknown kind is not
    // reported here.
    return std::strcmp(szKind, "T2RangePS") == 0 ? GetTS2RangePS(model, first, last, scanner)
                                                 : GetTS2Range(model, first, last, scanner);
}

// The component of -1 tells GetModelVarMatrixImpl that no component was named.
#define KR_PER_VARIABLE(fn, vec, elm, name)                                                                            \
    GenVarMatrix* fn(int model, IntegerSet* variables, void* scanner)                                                  \
    {                                                                                                                  \
        return GetModelVarMatrixImpl(model, -1, variables, vec, elm, name, scanner);                                   \
    }
// The set holds component numbers here and not variable numbers, although the signature is the
// same as for the functions per variable.
#define KR_PER_COMPONENT(fn, vec, name)                                                                                \
    GenVarMatrix* fn(int model, IntegerSet* components, void* scanner)                                                 \
    {                                                                                                                  \
        return GetModelCompMatrix(model, components, vec, name, scanner);                                              \
    }
// A negative component is raised to 0. Passed on as it is, it would be taken as no component at
// all, and the name would lose its "C" part.
#define KR_PER_VARIABLE_AND_COMPONENT(fn, vec, elm, name)                                                              \
    GenVarMatrix* fn(int model, int component, IntegerSet* variables, void* scanner)                                   \
    {                                                                                                                  \
        return GetModelVarMatrixImpl(model, std::max(component, 0), variables, vec, elm, name, scanner);               \
    }
// Takes no set, so GetModelVector has to free the one it was given before it calls such a
// function.
#define KR_SINGLE(fn, vec, name)                                                                                       \
    GenVarMatrix* fn(int model, void* scanner)                                                                         \
    {                                                                                                                  \
        return GetModelMatrix(model, vec, name, scanner);                                                              \
    }

// Scaled and standardized variants share a vector type and differ in the element type alone, as
// GetVarSC and GetVarST do. The quoted text ends up in column names and messages and may differ in
// case from the kind in the table: "VarSC" here, "VarSc" there.
KR_PER_VARIABLE(GetVarSC, ceVar, ceScaled, "VarSC")
KR_PER_VARIABLE(GetVarST, ceVar, ceStandardized, "VarST")
KR_PER_VARIABLE(GetSErrLPS, ceSErrLPS, ceUnscaled, "SErrLPS")
KR_PER_VARIABLE(GetSErrUPS, ceSErrUPS, ceUnscaled, "SErrUPS")
KR_PER_VARIABLE(GetVarPredPS, ceVarPredPS, ceUnscaled, "VarPredPS")
KR_PER_VARIABLE(GetVarPredPSSc, ceVarPredPS, ceScaled, "VarPredPSSc")
KR_PER_COMPONENT(GetDModX, ceDModX, "DModX")
KR_PER_COMPONENT(GetDModY, ceDModY, "DModY")
KR_PER_COMPONENT(GetOLevX, ceOLevX, "OLevX")
KR_PER_COMPONENT(GetOLevY, ceOLevY, "OLevY")
KR_PER_COMPONENT(GetPModX, cePModX, "PModX")
KR_PER_COMPONENT(GetPModY, cePModY, "PModY")
KR_PER_COMPONENT(GetS2OX, ceS2OX, "S2OX")
KR_PER_COMPONENT(GetS2OY, ceS2OY, "S2OY")
KR_PER_COMPONENT(GetSSOX, ceSSOX, "SSOX")
KR_PER_COMPONENT(GetSSOY, ceSSOY, "SSOY")
KR_PER_COMPONENT(GetT, ceT, "T")
KR_PER_COMPONENT(GetTSquare, ceT2, "TSquare")
KR_PER_COMPONENT(GetU, ceU, "U")
KR_PER_COMPONENT(GetTPS, ceTPS, "TPS")
KR_PER_COMPONENT(GetTSquarePS, ceT2PS, "TSquarePS")
KR_PER_COMPONENT(GetTo, ceTo, "To")
KR_PER_COMPONENT(GetUo, ceUo, "Uo")
KR_PER_COMPONENT(GetToPS, ceToPS, "ToPS")
KR_PER_VARIABLE_AND_COMPONENT(GetSerrL, ceSerrL, ceUnscaled, "SerrL")
KR_PER_VARIABLE_AND_COMPONENT(GetSerrU, ceSerrU, ceUnscaled, "SerrU")
KR_PER_VARIABLE_AND_COMPONENT(GetVarPred, ceVarPred, ceUnscaled, "VarPred")
KR_PER_VARIABLE_AND_COMPONENT(GetVarPredSc, ceVarPred, ceScaled, "VarPredSc")
KR_PER_VARIABLE_AND_COMPONENT(GetVarRes, ceVarRes, ceUnscaled, "VarRes")
KR_PER_VARIABLE_AND_COMPONENT(GetVarResSc, ceVarRes, ceScaled, "VarResSc")
KR_PER_VARIABLE_AND_COMPONENT(GetVarResSt, ceVarRes, ceStandardized, "VarResSt")
KR_PER_VARIABLE_AND_COMPONENT(GetVarResPS, ceVarResPS, ceUnscaled, "VarResPS")
KR_PER_VARIABLE_AND_COMPONENT(GetVarResPSSc, ceVarResPS, ceScaled, "VarResPSSc")
KR_PER_VARIABLE_AND_COMPONENT(GetVarResPSSt, ceVarResPS, ceStandardized, "VarResPSSt")
KR_SINGLE(GetDModXPS, ceDModXPS, "DModXPS")
KR_SINGLE(GetDModYPS, ceDModYPS, "DModYPS")
KR_SINGLE(GetPModXPS, cePModXPS, "PModXPS")
KR_SINGLE(GetPModYPS, cePModYPS, "PModYPS")

#undef KR_PER_VARIABLE
#undef KR_PER_COMPONENT
#undef KR_PER_VARIABLE_AND_COMPONENT
#undef KR_SINGLE

GenVarMatrix* GetTS2Range(int model, int first, int last, void* scanner)
{
    // The set is freed by Build inside GetModelCompMatrix. Being sorted, it makes the order of the
    // ends irrelevant: 4 to 2 gives the same column as 2 to 4.
    return GetModelCompMatrix(model, new IntegerSet{first, last}, ceT2Range, "T2Range", scanner);
}

GenVarMatrix* GetTS2RangePS(int model, int first, int last, void* scanner)
{
    return GetModelCompMatrix(model, new IntegerSet{first, last}, ceT2RangePS, "T2RangePS", scanner);
}

GenVarMatrix* GetYVar(int model, IntegerSet* numbers, void* scanner)
{
    // Observed values come straight from the predictive model, so this one works without a reader
    // of model vectors in the project.
    return GetYBlock(model, numbers, YBlock::Observed, scanner);
}

GenVarMatrix* GetYVarPred(int model, IntegerSet* numbers, void* scanner)
{
    // Uses the model's own number of components and its own observations, and needs the project's
    // reader.
    return GetYBlock(model, numbers, YBlock::Fitted, scanner);
}

GenVarMatrix* GetYVarPredPS(int model, IntegerSet* numbers, void* scanner)
{
    // Takes observations and number of components from the model's predictions and not from the
    // model, and needs the project's reader as well.
    return GetYBlock(model, numbers, YBlock::Predicted, scanner);
}
