// Generated variables run again from their recipes: into further datasets,
// into matrices of new rows, and the alignment of model vectors with the
// target rows by observation identifier.
#include <gtest/gtest.h>

#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/dataset.h"
#include "nc/genvar/GenVarAsDS.h"
#include "nc/genvar/GenVarModelVectors.h"
#include "nc/mat/DataMatrix.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"

#include "GenVarTestSupport.h"

using namespace GenVarTest;

namespace
{
// Dataset iNumber over the given variables of the project, rows of values,
// observations named "<prefix><row>".
std::shared_ptr<NCDataSet> AddDataSetOver(TestProject& project, int iNumber,
                                          const NCIntegralVector<unsigned int, 0u>& ids,
                                          const std::vector<std::vector<float>>& rows)
{
    // Rows and ids must agree in width: ids.Size() values are read from each row. The matrix
    // counts from 1 and the nested vectors from 0, hence the shifts by one below.
    ObservationInfoVector infos;
    NCDataMatrix<float> values(static_cast<int>(rows.size()), ids.Size());
    for (int r = 1; r <= values.SizeRows(); ++r) {
        // Add takes over the new observation, and infos keeps only what it returns. The dataset
        // number is part of the name, as in "d2o1", so rows of different datasets do not share a
        // name.
        infos.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(
                std::vector<std::string>{'d' + std::to_string(iNumber) + "o" + std::to_string(r)},
                project.GenerateUniqueID()),
            nullptr));
        for (int c = 1; c <= ids.Size(); ++c)
            values(r, c, rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    }
    auto p = NCDataSet::Create(project.shared_from_this(), "data" + std::to_string(iNumber), iNumber, &values,
                               std::move(infos), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(p);
    return p;
}

std::vector<float> StoredColumn(const NCDataSet& data, int column)
{
    // The column number counts from 1, like the matrix, while the returned vector counts from 0.
    const NCDataMatrix<float> values = data.DoGetData(false, nullptr);
    std::vector<float> out;
    for (int r = 1; r <= values.SizeRows(); ++r)
        out.push_back(values[r][column]);
    return out;
}

// Evaluates the formula on dataset 1 and adds its columns under the names.
NCIntegralVector<unsigned int, 0u> AddTo(Project& p, const std::string& formula, const std::vector<std::string>& names)
{
    DatasetVariableSource source(p.mpDataSet);
    MatrixPtr pResult(GenerateVariable(formula.c_str(), source, true));
    EXPECT_TRUE(pResult);
    // Names belong to result columns by position, the first name to column 1.
    const GeneratedNames rows{names};
    return AddGeneratedColumns(*p.mpProject, *p.mpDataSet, *pResult, &rows);
}

// The recipes of the variables, run into the target as the first dataset's.
std::string Regenerate(const Project& p, const NCIntegralVector<unsigned int, 0u>& ids,
                       const std::shared_ptr<NCDataSet>& pTarget)
{
    // An empty return value means that no recipe was reported as failing. The recipe list is
    // assigned between construction and Execute, and a null list from the project is replaced by
    // an empty one.
    GenVarAsDSToDS runner(*p.mpDataSet, pTarget);
    const auto pRecipes = NCDataSet::GetGenVarList(*p.mpProject, ids);
    runner.mpGenVarList = pRecipes ? std::make_shared<DSGenVarList>(*pRecipes) : std::make_shared<DSGenVarList>();
    runner.Execute(true);
    return runner.mstrMessages;
}
} // namespace

TEST(AddGeneratedColumns, FurtherDatasetsRegenerateTheRecipeAndAFailingOneIsNamed)
{
    Project p({{1, 2, 3}, {4, 5, 6}, {7, -99, 9}});
    const NCIntegralVector<unsigned int, 0u> ids = p.mpDataSet->GetVarIDs();
    const auto pSecond = AddDataSetOver(*p.mpProject, 2, ids, {{10, 20, 0}, {30, 40, 0}});
    // Dataset 3 shares only V1 with the first, so a recipe that needs V2 has nothing to read
    // there.
    NCIntegralVector<unsigned int, 0u> onlyFirst(1);
    onlyFirst(1) = ids[1];
    const auto pThird = AddDataSetOver(*p.mpProject, 3, onlyFirst, {{5}});

    const NCIntegralVector<unsigned int, 0u> generated = AddTo(p, "V1 + V2", {"sum"});
    // The first dataset gets the result, the second the recipe run on its
    // own rows; the third lacks V2 and is named in the messages only.
    ASSERT_EQ(4, p.mpDataSet->SizeVariables());
    ASSERT_EQ(1, generated.Size());
    EXPECT_EQ(generated[1], p.mpDataSet->GetVarIDs()[4]);
    // 1 + 2 and 4 + 5 give 3 and 9. The missing V2 in row 3 makes the sum missing, so -99 is
    // stored instead of 7 - 99.
    EXPECT_EQ((std::vector<float>{3, 9, -99}), StoredColumn(*p.mpDataSet, 4));
    const VariableInfo* pSum = p.mpProject->GetVariables().GetVariableInfo(generated[1]);
    ASSERT_NE(nullptr, pSum);
    EXPECT_EQ("sum", pSum->GetUserID(1));
    // The stored recipe names the variables by identifier instead of by position as typed, and the
    // blanks around the operator are gone.
    EXPECT_EQ(p.Vid(1) + "+" + p.Vid(2), pSum->GetSecondText());
    auto pSecondNow = std::const_pointer_cast<NCDataSet>(p.mpProject->GetDataSet(2));
    EXPECT_EQ("", Regenerate(p, generated, pSecondNow));
    ASSERT_EQ(4, pSecondNow->SizeVariables());
    // The recipe reads the target's own rows: 10 + 20 and 30 + 40. The next check shows that the
    // existing first column stays as it was.
    EXPECT_EQ((std::vector<float>{30, 70}), StoredColumn(*pSecondNow, 4));
    EXPECT_EQ((std::vector<float>{10, 30}), StoredColumn(*pSecondNow, 1));
    // The message shows the recipe with positions, v1+v2, although the stored text holds
    // identifiers.
    EXPECT_EQ("The following variables could not be generated:\n\nVariable sum with recipe v1+v2",
              Regenerate(p, generated, std::const_pointer_cast<NCDataSet>(p.mpProject->GetDataSet(3))));
    // A failed recipe leaves no partly made column behind in the target.
    EXPECT_EQ(1, p.mpProject->GetDataSet(3)->SizeVariables());

    // Regenerating into a dataset that holds the variable leaves its column.
    const unsigned int sum = p.mpDataSet->GetVarIDs()[4];
    auto pTarget = std::const_pointer_cast<NCDataSet>(p.mpProject->GetDataSet(2));
    // 123 serves as a marker. Running the recipe again would put 30 back into this cell, so
    // finding 123 afterwards proves that the column was not recalculated.
    pTarget->SetValue(1, 4, 123.0f, false, false, false);
    GenVarAsDSToDS runner(*p.mpDataSet, pTarget);
    runner.Execute(true);
    EXPECT_EQ(123.0f, StoredColumn(*pTarget, 4)[0]);
    EXPECT_EQ(sum, pTarget->GetVarIDs()[4]);
}

TEST(AddGeneratedColumns, ANameTheDatasetHoldsIsRefusedBeforeAnythingChanges)
{
    Project p({{1, 2}, {3, 4}});
    DatasetVariableSource source(p.mpDataSet);
    MatrixPtr pResult(GenerateVariable("V[1:2] * 2", source, true));
    ASSERT_TRUE(pResult);
    // The project's count is watched besides the dataset's, because a variable could be registered
    // in the project without ever reaching the dataset.
    const int nInfos = p.mpProject->GetVariables().SizeInfos();
    // The first name is free and only the second is taken. All names therefore have to be checked
    // before the first column is added, or "new" would remain after the refusal.
    const GeneratedNames clash{{"new", "V2"}};
    EXPECT_THROW(AddGeneratedColumns(*p.mpProject, *p.mpDataSet, *pResult, &clash), NCError);
    EXPECT_EQ(2, p.mpDataSet->SizeVariables());
    EXPECT_EQ(nInfos, p.mpProject->GetVariables().SizeInfos());
    // A result of another row count, or fewer names than columns, is
    // refused the same way.
    MatrixPtr pShort(Make({{1.0f}}));
    const GeneratedNames one{{"short"}};
    // The one-row result does not fit the two-row dataset, and in the next call one name is too
    // few for two columns. Both raise NCInternalError, whereas the taken name above raises
    // NCError.
    EXPECT_THROW(AddGeneratedColumns(*p.mpProject, *p.mpDataSet, *pShort, &one), NCInternalError);
    EXPECT_THROW(AddGeneratedColumns(*p.mpProject, *p.mpDataSet, *pResult, &one), NCInternalError);
    EXPECT_EQ(2, p.mpDataSet->SizeVariables());
    EXPECT_EQ(nInfos, p.mpProject->GetVariables().SizeInfos());
    // Two columns under their names.
    const GeneratedNames others{{"a", "b"}};
    // The same result is still usable after the refusals. V1 and V2 doubled give 2, 6 and 4, 8.
    AddGeneratedColumns(*p.mpProject, *p.mpDataSet, *pResult, &others);
    ASSERT_EQ(4, p.mpDataSet->SizeVariables());
    EXPECT_EQ((std::vector<float>{2, 6}), StoredColumn(*p.mpDataSet, 3));
    EXPECT_EQ((std::vector<float>{4, 8}), StoredColumn(*p.mpDataSet, 4));
    EXPECT_EQ("b", p.mpProject->GetVariables().GetVariableInfo(p.mpDataSet->GetVarIDs()[4])->GetUserID(1));
}

TEST(GenVarAsDSToMatrix, TargetRowsIdentifiersAndPhaseCount)
{
    Project p({{1, 2}, {3, 4}, {5, 6}});
    NCIntegralVector<unsigned int, 0u> ids = p.mpDataSet->GetVarIDs();
    // The recipe refers to the first variable by its identifier, so it does not depend on where
    // that variable stands in the target.
    const unsigned int generated = p.mpProject->AddVariable("lagged", "Lag(" + p.Vid(1) + ",1)");
    NCIntegralVector<unsigned int, 0u> withGenerated = ids;
    withGenerated.InsertValues(3, 1, generated);
    KRPGenVarAsDSToMatrix runner(*p.mpProject, withGenerated);
    // The flag starts as true, so reading false afterwards proves that the call has written it.
    bool bAllInternal = true;
    EXPECT_TRUE(runner.HasVariablesToGenerate(&bAllInternal));
    EXPECT_FALSE(bAllInternal);

    NCDataMatrix<float> values = p.mpDataSet->DoGetData(false, nullptr);
    NCIntegralVector<unsigned int, 0u> columns = ids;
    // One phase is a phase: the count is kept as given.
    runner.SetTargetMatrix(&values, &columns, 0, 1, p.mpDataSet->GetObservationInfoVector(), false);
    NCIntegralVector<int, -99> batches, phases;
    int numPhases = -1;
    // The return value is false, yet the phase count is still filled in: numPhases goes from -1 to
    // 1.
    EXPECT_FALSE(runner.GetPhaseInfo(batches, phases, numPhases));
    EXPECT_EQ(1, numPhases);
    EXPECT_EQ(1, runner.GetObservationPhase(2));
    EXPECT_EQ(1, batches.Size());
    // Dataset number -1 addresses the target matrix here. The same position asked for with 0
    // yields kNoVariable.
    EXPECT_EQ(ids[2], runner.GetVariableID(2, -1));
    EXPECT_EQ(VariableSource::kNoVariable, runner.GetVariableID(2, 0));
    // Before Execute the target has no column for the generated variable, so asking for it gives
    // null. The same request succeeds after the run.
    EXPECT_EQ(nullptr, runner.GetIDVar({generated}, -1));

    runner.Execute(true);
    ASSERT_EQ(3, values.SizeColumns());
    EXPECT_EQ(generated, columns[3]);
    // A lag of 1 takes the value of the row before. Row 1 has none and becomes missing, and rows 2
    // and 3 receive 1 and 3 from V1.
    EXPECT_EQ((std::vector<float>{-99, 1, 3}), (std::vector<float>{values[1][3], values[2][3], values[3][3]}));
    // The appended column is found by later recipes.
    MatrixPtr pSaved(runner.GetIDVar({generated}, -1));
    ASSERT_TRUE(pSaved);
    EXPECT_EQ("vid" + std::to_string(generated), pSaved->mpColumnNames[1]);

    // The row count fits, but the matrix has one column while the list by now names three, which
    // is refused.
    NCDataMatrix<float> wrong(3, 1);
    EXPECT_THROW(runner.SetTargetMatrix(&wrong, &columns, 0, 0, p.mpDataSet->GetObservationInfoVector(), false),
                 NCInternalError);
}

TEST(GenVarAsDSToMatrix, AFailingRecipeIsListedAndTheOthersRun)
{
    Project p({{1, 2}, {3, 4}});
    NCIntegralVector<unsigned int, 0u> ids = p.mpDataSet->GetVarIDs();
    // The recipe asks for position 7 where only four variables are listed, so it cannot be
    // evaluated.
    const unsigned int bad = p.mpProject->AddVariable("bad", "V7 + 1");
    const unsigned int good = p.mpProject->AddVariable("$good", "V2 * 10");
    ids.InsertValues(3, 1, bad);
    ids.InsertValues(4, 1, good);
    KRPGenVarAsDSToMatrix runner(*p.mpProject, ids);
    std::vector<std::string> names;
    runner.GetVariableNames(names, false);
    // With false as the second argument only "$good" is listed, and "bad" is left out.
    EXPECT_EQ((std::vector<std::string>{"$good"}), names);
    NCDataMatrix<float> values = p.mpDataSet->DoGetData(false, nullptr);
    NCIntegralVector<unsigned int, 0u> columns = p.mpDataSet->GetVarIDs();
    runner.SetTargetMatrix(&values, &columns, 0, 0, p.mpDataSet->GetObservationInfoVector(), false);
    // With false the failing recipe is passed over without a message, and the good one is still
    // appended as column 3.
    runner.Execute(false);
    EXPECT_EQ(3, values.SizeColumns());
    EXPECT_TRUE(runner.mstrMessages.empty());
    // A second run on the same target appends the good column once more, so the matrix grows from
    // 3 to 4 columns. Unlike the run into a dataset, it does not skip a variable that is already
    // there.
    runner.Execute(true);
    EXPECT_EQ("The following variables could not be generated:\n\nVariable bad with recipe V7 + 1",
              runner.mstrMessages);
    EXPECT_EQ(4, values.SizeColumns());
    // Row 2 has V2 = 4, and times 10 that is 40.
    EXPECT_EQ(40.0f, values[2][4]);
}

TEST(ModelVectorAlignment, TargetsMatchByIdentifierInAnyOrder)
{
    // The observation vectors hold bare pointers, so this list keeps the objects alive for the
    // whole test. Growing it moves the unique_ptrs but not the objects they point to.
    std::vector<std::unique_ptr<ObservationInfo>> owned;
    auto infos = [&](const std::vector<unsigned int>& uids) {
        ObservationInfoVector v;
        for (const unsigned int u : uids) {
            // Every call creates new objects, even for identifiers used before. A match can
            // therefore only come from the identifier, not from comparing pointers.
            owned.push_back(std::make_unique<ObservationInfo>('o' + std::to_string(u), u));
            v.push_back(owned.back().get());
        }
        return v;
    };
    const ObservationInfoVector model = infos({10, 11, 12, 13});
    // Two layouts of the same kind of data: here observations are rows and the index picks a
    // column, while in byColumns observations run along the columns and the index picks a row. The
    // last argument of FillVector tells which one applies.
    NCDataMatrix<float> byRows(4, 2);
    for (int r = 1; r <= 4; ++r) {
        byRows(r, 1, static_cast<float>(r));
        byRows(r, 2, static_cast<float>(10 * r));
    }
    NCDataMatrix<float> byColumns(1, 4);
    for (int c = 1; c <= 4; ++c)
        byColumns(1, c, static_cast<float>(100 * c));

    // A target before the model's cursor, an unknown one, a repeated one.
    const ObservationInfoVector targets = infos({12, 10, 99, 11, 11});
    // Results are written from element 1 on, so five targets need six elements, and the
    // comparisons skip element 0.
    std::vector<float> out(6, 0.0f);
    GenVarModels::FillVector(byRows, 2, out.data(), model, targets, "T", true);
    // Target 12 is the model's third observation and gets 30, and 10 is the first and gets 10. The
    // unknown 99 becomes missing, and 11 gets 20 both times. A search that only moved forward
    // through the model would lose 10 after 12.
    EXPECT_EQ((std::vector<float>{30, 10, -99, 20, 20}), std::vector<float>(out.begin() + 1, out.end()));
    GenVarModels::FillVector(byColumns, 1, out.data(), model, targets, "T", false);
    EXPECT_EQ((std::vector<float>{300, 100, -99, 200, 200}), std::vector<float>(out.begin() + 1, out.end()));

    // Returns an empty string when nothing is thrown, so a missing error fails the text
    // comparison.
    auto message = [&](const NCDataMatrix<float>& m, int index, const ObservationInfoVector& t) {
        try {
            GenVarModels::FillVector(m, index, out.data(), model, t, "DModX", true);
        } catch (const NCError& e) {
            return e.Why(std::locale::classic());
        }
        return std::string();
    };
    // A single unknown target merely becomes missing, as above. It is an error only when no target
    // at all is found, and an empty target list counts as that.
    EXPECT_EQ("The vector DModX has no common observations with the dataset.", message(byRows, 1, infos({98, 99})));
    EXPECT_EQ("The vector DModX has no common observations with the dataset.", message(byRows, 1, infos({})));
    EXPECT_EQ("Variable or Component index can not be 0.", message(byRows, 0, targets));
    // The index counts from 1 and byRows has two columns, so 0 and 3 are the nearest values
    // outside the range.
    EXPECT_EQ("Variable or Component index exceeds available number.", message(byRows, 3, targets));
}

TEST(GenVarCleanExpression, BlanksAroundOperatorsBracketsAndSeparatorsInTheirOrder)
{
    // The expected texts are not fully normalised. Two blanks before a plus become one, but three
    // become two. A blank after a closing bracket goes, while the one between the asterisk and the
    // 2 stays.
    const std::pair<const char*, const char*> cases[] = {
        {"  V1  +  V2 \t", "V1 + V2"}, {"V1   +V2", "V1  +V2"},   {"Lag( V1 , 2 )", "Lag(V1, 2)"},
        {"D2 : V1", "D2:V1"},          {"V [ 1 : 3 ]", "V[1:3]"}, {"Avg ( V[1:2] ) * 2", "Avg(V[1:2])* 2"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, GenVarCleanExpression(in)) << in;
    try {
        GenVarCleanExpression(" \t ");
        // Reached only when the call does not throw. Without it a blank expression that was
        // accepted would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("Variable expression is empty.", e.Why(std::locale::classic()));
    }
}

TEST(DatasetVariableSource, PhaseTextsAreComparedExactly)
{
    // One batch; its phase series reads a, a, A, A: two segments, two phases.
    auto pProject = std::make_shared<TestProject>();
    const unsigned int id = pProject->AddVariable("x");
    // Each observation has three identifiers: a unique name such as "o0a", the batch "b1" and the
    // phase text.
    auto rows = [&](const std::vector<std::string>& phases) {
        ObservationInfoVector infos;
        for (std::size_t r = 0; r < phases.size(); ++r)
            infos.push_back(pProject->GetObservations().Add(
                std::make_unique<ObservationInfo>(
                    std::vector<std::string>{'o' + std::to_string(r) + phases[r], "b1", phases[r]},
                    pProject->GenerateUniqueID()),
                nullptr));
        return infos;
    };
    // The numbers select among those three identifiers, the second for the batch and the third for
    // the phase.
    pProject->GetObservations().SetRawBatchID(2);
    pProject->GetObservations().SetRawPhaseID(3);
    NCIntegralVector<unsigned int, 0u> ids(1);
    ids(1) = id;
    NCDataMatrix<float> values(4, 1, 1.0f);
    auto pData =
        NCDataSet::Create(pProject, "batch", 1, &values, rows({"a", "a", "A", "A"}), &ids, {1, 2, 3}, {1}, nullptr);
    pData->SetSource(NCDataContainerBase::eBatch, 0);
    pProject->SaveDataSet(pData);
    DatasetVariableSource source(pData);
    NCIntegralVector<int, -99> batches, phases;
    int numPhases = -1;
    ASSERT_TRUE(source.GetPhaseInfo(batches, phases, numPhases));
    EXPECT_EQ(2, numPhases);
    EXPECT_EQ((std::vector<int>{1}), std::vector<int>(batches.begin(), batches.end()));
    // Starts are row numbers counted from 1. Rows 1 and 2 read "a" and row 3 begins "A". A
    // comparison that ignored case would find one phase and only the start 1.
    EXPECT_EQ((std::vector<int>{1, 3}), std::vector<int>(phases.begin(), phases.end()));

    // Without a phase series the segments are the batches, one phase.
    pProject->GetObservations().SetRawPhaseID(0);
    // The source is the same object as before, so the changed setting has to take effect on the
    // next call. The vectors are replaced, not extended: phases shrinks from two starts to one.
    ASSERT_TRUE(source.GetPhaseInfo(batches, phases, numPhases));
    EXPECT_EQ(1, numPhases);
    EXPECT_EQ((std::vector<int>{1}), std::vector<int>(phases.begin(), phases.end()));
}

TEST(GenerateVariables, AddsToTheFirstDatasetRegeneratesInTheOthersAndReports)
{
    Project p({{1, 2, 3}, {4, 5, 6}, {7, -99, 9}});
    const NCIntegralVector<unsigned int, 0u> ids = p.mpDataSet->GetVarIDs();
    AddDataSetOver(*p.mpProject, 2, ids, {{10, 20, 0}, {30, 40, 0}});
    NCIntegralVector<unsigned int, 0u> onlySecond(1);
    // Dataset 3 holds only V2, so the recipe of the first result column, which needs V1, cannot
    // run there.
    onlySecond(1) = ids[2];
    AddDataSetOver(*p.mpProject, 3, onlySecond, {{5}});
    DatasetVariableSource source(p.mpDataSet);
    MatrixPtr pResult(GenerateVariable("V[1:2] + 1", source, true));
    ASSERT_TRUE(pResult);
    ASSERT_EQ(2, pResult->miNumColumns);

    // An empty dataset list changes nothing, not even the texts.
    std::string errors = "before", summary = "s", list = "l";
    GenerateVariables(*p.mpProject, {}, *pResult, {{"plus"}}, errors, summary, list);
    EXPECT_EQ("before", errors);
    EXPECT_EQ("s", summary);
    EXPECT_EQ("l", list);
    // A dataset the project does not hold is refused before anything changes.
    EXPECT_THROW(GenerateVariables(*p.mpProject, {1, 7}, *pResult, {{"plus"}}, errors, summary, list), NCError);
    EXPECT_EQ(3, p.mpDataSet->SizeVariables());

    // One identifier: only the first column becomes a variable. Dataset 3
    // lacks V1, fails and is left out of the summary.
    errors.clear();
    // Fewer identifiers than result columns are accepted here, whereas AddGeneratedColumns refuses
    // them. The old texts "s" and "l" must be overwritten, since summary and list are not cleared
    // beforehand.
    GenerateVariables(*p.mpProject, {1, 2, 3}, *pResult, {{"plus"}}, errors, summary, list);
    ASSERT_EQ(4, p.mpDataSet->SizeVariables());
    // V1 + 1 is 2, 5 and 8. The missing V2 in row 3 has no influence, because it belongs to the
    // second result column, which is not stored.
    EXPECT_EQ((std::vector<float>{2, 5, 8}), StoredColumn(*p.mpDataSet, 4));
    const unsigned int plus = p.mpDataSet->GetVarIDs()[4];
    const VariableInfo* pPlus = p.mpProject->GetVariables().GetVariableInfo(plus);
    ASSERT_NE(nullptr, pPlus);
    EXPECT_EQ("plus", pPlus->GetUserID(1));
    EXPECT_EQ(pResult->mpColumnNames[1], pPlus->GetSecondText());
    const auto pSecond = p.mpProject->GetDataSet(2);
    ASSERT_EQ(4, pSecond->SizeVariables());
    // The other dataset receives the same variable identifier, with values calculated from its own
    // rows: 10 + 1 and 30 + 1.
    EXPECT_EQ(plus, pSecond->GetVarIDs()[4]);
    EXPECT_EQ((std::vector<float>{11, 31}), StoredColumn(*pSecond, 4));
    EXPECT_EQ(1, p.mpProject->GetDataSet(3)->SizeVariables());
    // The text is the heading for the dataset, then the runner's own message, then a line break.
    EXPECT_EQ("Failed to generate variable(s) for dataset data3.\nThe following variables could not be "
              "generated:\n\nVariable plus with recipe v1+1\n",
              errors);
    EXPECT_EQ("One new variable generated and added to dataset data1, data2", summary);
    EXPECT_EQ(pResult->mpColumnNames[1] + " : plus\n", list);

    // Two identifiers into the first dataset alone: the plural summary.
    errors.clear();
    // The result can be stored again under other identifiers. The first dataset grows from 4 to 6
    // variables, and the list has one line per new variable.
    GenerateVariables(*p.mpProject, {1}, *pResult, {{"a", "b"}}, errors, summary, list);
    EXPECT_EQ(6, p.mpDataSet->SizeVariables());
    EXPECT_EQ("", errors);
    EXPECT_EQ("2 new variables generated and added to datasets data1", summary);
    EXPECT_EQ(pResult->mpColumnNames[1] + " : a\n" + pResult->mpColumnNames[2] + " : b\n", list);
}

TEST(GenVarAsDSToMatrix, ColumnsSavedBeforeAnExpansionErrorAreAppended)
{
    Project p({{1, 2}, {3, 4}});
    NCIntegralVector<unsigned int, 0u> ids = p.mpDataSet->GetVarIDs();
    const unsigned int first = p.mpProject->AddVariable("first", "V1 + V2");
    const unsigned int second = p.mpProject->AddVariable("second", "V2 * 3");
    // Refers to itself (position 5): its expansion throws.
    const unsigned int looping = p.mpProject->AddVariable("looping", "v5 + 1");
    for (const unsigned int id : {first, second, looping})
        ids.InsertValues(ids.Size() + 1, 1, id);
    KRPGenVarAsDSToMatrix runner(*p.mpProject, ids);
    NCDataMatrix<float> values = p.mpDataSet->DoGetData(false, nullptr);
    NCIntegralVector<unsigned int, 0u> columns = p.mpDataSet->GetVarIDs();
    runner.SetTargetMatrix(&values, &columns, 0, 0, p.mpDataSet->GetObservationInfoVector(), false);
    // Asking for messages does not catch this error. A recipe that fails in evaluation is
    // collected in the messages, but one that fails in expansion leaves Execute as an exception.
    EXPECT_THROW(runner.Execute(true), Exception);
    // The columns finished before the exception must still reach both the matrix and the
    // identifier list, so that the two keep the same length.
    ASSERT_EQ(4, values.SizeColumns());
    ASSERT_EQ(4, columns.Size());
    EXPECT_EQ(first, columns[3]);
    EXPECT_EQ(second, columns[4]);
    // V1 + V2 gives 3 and 7, and V2 * 3 gives 6 and 12.
    EXPECT_EQ((std::vector<float>{3, 7, 6, 12}),
              (std::vector<float>{values[1][3], values[2][3], values[1][4], values[2][4]}));
    EXPECT_EQ(0, values.GetNumMisVal());
    // A column saved outside Execute is appended at once.
    const float more[] = {0, -99, 5};
    runner.SaveVariable(more, 2, 77u);
    ASSERT_EQ(5, values.SizeColumns());
    EXPECT_EQ(77u, columns[5]);
    // Appending has to update the missing-value counts as well. The new column counts one, and the
    // matrix total rises from 0 to 1.
    EXPECT_EQ(1, values.GetNumColMisVal(5));
    EXPECT_EQ(1, values.GetNumMisVal());
}
