// Batch data in the project: the prediction data of a batch phase model
// (only the rows of its phase, the caller's row position kept on its
// observation) and the treated Y variable of a phase of a batch dataset.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "submodules/nc-lib/nc/project/ProjectTestSupport.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/util/NCError.h"

using namespace ProjectTest;

namespace
{
// The tests build small in-memory projects and compare what the library cuts or treats with
// hand-worked or reference values. This fixture serves the trimming test: eight observations in
// two batches and one variable whose value in each row is that row's own number, so a surviving
// value tells which row it came from. Observations must be in the project, with the name positions
// of batch and phase set, before models are saved and trimming is called. The two later tests
// build their own batch dataset in the same order, save it, and read the treated Y through
// GetProjectData.
struct PhaseData
{
    std::shared_ptr<MemoryStreamSource> source;
    // Members are initialised in declaration order, so source has to stay above project, whose
    // initialiser uses it.
    std::shared_ptr<NCProject> project = NewMemoryProject(source);
    ObservationInfoVector rows;
    NCIntegralVector<unsigned int, 0u> varIDs{101};
    NCDataMatrix<float> values{8, 1};

    PhaseData()
    {
        // B1: phases 1 1 2 2 2, B2: phases 1 2 2.
        NCObservations& o = project->GetObservations();
        const char* batches[] = {"B1", "B1", "B1", "B1", "B1", "B2", "B2", "B2"};
        const int phases[] = {1, 1, 2, 2, 2, 1, 2, 2};
        // Rows count from 1 as in the library's vectors and matrices, while the plain arrays count
        // from 0, hence r - 1.
        for (int r = 1; r <= 8; ++r) {
            // Three names per observation: its own name such as "r1", then the batch, then the
            // phase such as "P2". The two calls after the loop refer to these positions.
            auto p = std::make_unique<ObservationInfo>(
                std::vector<std::string>{'r' + std::to_string(r), batches[r - 1], 'P' + std::to_string(phases[r - 1])},
                project->GenerateUniqueID());
            // The phase is also kept as a number on the observation, the same numbering that Model
            // stores in miClassNumber.
            p->SetObsInteger(phases[r - 1]);
            // The project takes ownership of the observation; rows keeps what Add returns, in row
            // order.
            rows.push_back(o.Add(std::move(p), nullptr));
            values(r, 1, static_cast<float>(r));
        }
        o.SetRawBatchID(2);
        o.SetRawPhaseID(3);
    }
    // Saves a model on dataset 1 whose phase number goes into miClassNumber. The models are set up
    // by a later InitModels call, so call this for every model first.
    void Model(int n, int iPhase, bool bBatch)
    {
        ModelInfo info;
        info.miModelNumber = n;
        info.meModelType = 2;
        info.mDatasets = {1};
        info.mbIsBatchModel = bBatch;
        info.miClassNumber = iPhase;
        info.mstrName = "Fill";
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    }
};
} // namespace

TEST(BatchPredictionData, APhaseModelKeepsTheRowsOfItsPhase)
{
    PhaseData d;
    ASSERT_NE(d.project, nullptr);
    // Model 1 is a batch model of phase 2, model 2 has the same phase but is no batch model, and
    // model 3 asks for phase 3, which no row has.
    d.Model(1, 2, true);
    d.Model(2, 2, false);
    d.Model(3, 3, true);
    d.project->InitModels();

    // One call and its outcome. kept lists the surviving values, which are also the original row
    // numbers; iRow and iRowAfter are the caller's row position before and after, with 0 for none.
    struct Case
    {
        int iModel;
        bool bAllPhases;
        int iRow;
        std::vector<float> kept;
        int iRowAfter;
    };
    // Phase 2 holds rows 3, 4, 5, 7 and 8. Row 7 is the fourth of these, so position 7 becomes 4;
    // row 2 is cut and the next kept row, 3, is now first, so position 2 becomes 1.
    const Case cases[] = {
        {1, false, 2, {3, 4, 5, 7, 8}, 1}, // the removed row 2 moves to the next kept row
        {1, false, 7, {3, 4, 5, 7, 8}, 4}, // a kept row keeps its observation
        {1, false, 0, {3, 4, 5, 7, 8}, 0}, // none stays none
        {1, true, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 2}, {2, false, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 2}, // not a batch model
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iModel);
        // TrimPredictionData changes its arguments in place, so every case starts from new copies
        // and d stays as the reference.
        ObservationInfoVector rows = d.rows;
        NCDataMatrix<float> values = d.values;
        auto ids = d.varIDs;
        int iRow = c.iRow;
        d.project->TrimPredictionData(c.iModel, rows, ids, values, iRow, c.bAllPhases);
        // Fatal on purpose: the loop below indexes kept by the row count of values and would run
        // past its end if the sizes differed.
        ASSERT_EQ(values.SizeRows(), static_cast<int>(c.kept.size()));
        ASSERT_EQ(rows.Size(), values.SizeRows());
        for (int k = 1; k <= values.SizeRows(); ++k) {
            EXPECT_EQ(values[k][1], c.kept[static_cast<size_t>(k) - 1]) << k;
            // The kept value is used as an index into the untouched rows. For k = 4 it is 7, so
            // the fourth observation must be the original seventh, which shows that rows and
            // values were cut alike.
            EXPECT_EQ(rows[k], d.rows[static_cast<int>(c.kept[static_cast<size_t>(k) - 1])]);
        }
        EXPECT_EQ(iRow, c.iRowAfter);
    }

    // A phase the data do not hold: the model is named, nothing is cut.
    ObservationInfoVector rows = d.rows;
    NCDataMatrix<float> values = d.values;
    auto ids = d.varIDs;
    int iRow = 2;
    try {
        d.project->TrimPredictionData(3, rows, ids, values, iRow, false);
        ADD_FAILURE() << "no error";
    } catch (const NCError& e) {
        // The "Fill" in the text is the mstrName given by Model, not a phase name; the phases here
        // are called P1 and P2.
        EXPECT_EQ(e.GetInvariantText(), "There are no observations in the predictionset for model Fill.");
    }
    EXPECT_EQ(values.SizeRows(), 8);
    EXPECT_EQ(rows.Size(), 8);
}

// The Y variable of one phase of a batch dataset with its default treatment:
// a time variable is shifted to start at 0 in every batch's run of the phase.
TEST(BatchPredictionData, TreatedYOfADatasetPhase)
{
    std::shared_ptr<MemoryStreamSource> source;
    auto project = NewMemoryProject(source);
    ASSERT_NE(project, nullptr);
    NCObservations& o = project->GetObservations();
    // B1: Fill Fill Heat Heat, B2: Fill Fill Heat; times 10 11 12 13, 20 22 23.
    const char* batches[] = {"B1", "B1", "B1", "B1", "B2", "B2", "B2"};
    const char* phaseNames[] = {"Fill", "Fill", "Heat", "Heat", "Fill", "Fill", "Heat"};
    const int phases[] = {1, 1, 2, 2, 1, 1, 2};
    const float times[] = {10, 11, 12, 13, 20, 22, 23};
    ObservationInfoVector rows;
    for (int r = 1; r <= 7; ++r) {
        auto p = std::make_unique<ObservationInfo>(
            std::vector<std::string>{'r' + std::to_string(r), batches[r - 1], phaseNames[r - 1]},
            project->GenerateUniqueID());
        p->SetObsInteger(phases[r - 1]);
        rows.push_back(o.Add(std::move(p), nullptr));
    }
    o.SetRawBatchID(2);
    o.SetRawPhaseID(3);
    NCIntegralVector<unsigned int, 0u> ids(2);
    const char* names[] = {"x", "Time"};
    for (int c = 1; c <= 2; ++c) {
        // The same ID goes into the variable and into the dataset's ID vector, which ties column c
        // of the matrix to that variable.
        ids(c) = project->GenerateUniqueID();
        auto pVar = std::make_unique<QuantitativeVariableInfo>(names[c - 1], ids[c], "", -1, -1,
                                                               VariableInfo::REGULAR_VARIABLE);
        // Both variables get the default treatment, but only the second, Time, is put in the Y
        // block, so it alone is expected in the treated table.
        pVar->SetTreatment(BatchYVarTreatment::DEFAULT_PREPROCESSING);
        if (c == 2)
            pVar->SetBlock(VariableInfo::Y_BLOCK);
        project->GetVariables().AddVariable(std::move(pVar), nullptr);
    }
    NCDataMatrix<float> values(7, 2);
    for (int r = 1; r <= 7; ++r) {
        values(r, 1, static_cast<float>(r));
        values(r, 2, times[r - 1]);
    }
    const auto pPhases = BatchUtilities::CreatePhaseInfoVector(project->GetObservations(), rows);
    // Create takes the observation vector by move, so it gets a copy and rows stays usable.
    ObservationInfoVector copy = rows;
    // Saved as dataset number 2, the number used in the accessor calls and in the expected "DS2."
    // prefix. The phase vector is only lent through get() and stays owned here.
    auto pDataSet = NCDataSet::Create(project->GetSelf(), "batches", 2, &values, std::move(copy), &ids, {1}, {1},
                                      nullptr, nullptr, pPhases.get());
    pDataSet->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    project->SaveDataSet(pDataSet);

    const GetProjectData accessor(*project);
    std::unique_ptr<ProjectData> pTable;
    try {
        // The table lies on its side: one row for the Y variable and one column for each
        // observation of the phase.
        pTable = accessor.GetYVarTreatedDS(2, 1);
    } catch (const NCError& e) {
        FAIL() << e.GetInvariantText();
    }
    ASSERT_NE(pTable, nullptr);
    ASSERT_EQ(pTable->mData.SizeRows(), 1);
    // B1 starts phase 1 at 10, so 10 and 11 give 0 and 1; B2 starts at 20, so 20 and 22 give 0 and
    // 2.
    const float expected[] = {0, 1, 0, 2}; // rows 1, 2, 5, 6 less their batch's first time
    ASSERT_EQ(pTable->mData.SizeColumns(), 4);
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(pTable->mData[1][k], expected[k - 1], 1e-6f) << k;
    EXPECT_EQ(pTable->mRowIDs.GetName(1, 1), "DS2.Time(Fill) (shifted)");
    // Rows 3 and 4 belong to Heat, so the third column of the Fill table is observation r5.
    EXPECT_EQ(pTable->mColumnIDs.GetName(3, 1), "r5");
    // Phase 2 covers rows 3, 4 and 7, hence three columns.
    const ColumnIDs columns = accessor.GetYVarTreatedDSColumnIDs(2, 2);
    EXPECT_EQ(columns.Size(), 3);
    // The dataset has phases 1 and 2; 0 and 3 are the nearest numbers outside that range on either
    // side.
    for (int bad : {0, 3}) {
        try {
            accessor.GetYVarTreatedDSColumnIDs(2, bad);
            ADD_FAILURE() << bad;
        } catch (const NCError& e) {
            EXPECT_EQ(e.GetInvariantText(), "Illegal index for phase.");
        }
    }
    try {
        accessor.GetYVarTreatedDS(5, 1);
        ADD_FAILURE() << "no dataset 5";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Illegal index for dataset.");
    }
}

// R's Theoph as a batch dataset (one batch per subject, phase Absorption up
// to the peak concentration, Elimination after it): the treated Time of each
// phase equals pandas' Time less each subject's first Time in the phase
// (tests/fixtures/batchproj/gen_batchy_reference.py).
TEST(BatchPredictionData, TreatedYOfTheophPhasesEqualsPandas)
{
    std::ifstream csv(std::string(KR_TEST_DATA_DIR) + "/../fixtures/batchapi/theoph.csv");
    ASSERT_TRUE(csv.good());
    std::string line;
    std::getline(csv, line); // Subject,Phase,Time,conc,Wt,Dose
    std::vector<std::string> subjects;
    std::vector<int> phases;
    std::vector<float> times, concs;
    while (std::getline(csv, line)) {
        std::stringstream cells(line);
        std::string subject, phase, time, conc;
        std::getline(cells, subject, ',');
        std::getline(cells, phase, ',');
        std::getline(cells, time, ',');
        std::getline(cells, conc, ',');
        subjects.push_back(subject);
        phases.push_back(std::stoi(phase));
        times.push_back(std::stof(time));
        concs.push_back(std::stof(conc));
    }
    const int N = static_cast<int>(times.size());
    // Stops at once if the data file is cut short or has grown, before the row count is used to
    // size anything.
    ASSERT_EQ(N, 132);

    std::shared_ptr<MemoryStreamSource> source;
    auto project = NewMemoryProject(source);
    ASSERT_NE(project, nullptr);
    // Names in phase number order, so 1 is Absorption and 2 is Elimination, as in the observation
    // names below.
    project->SetClassNames({"Absorption", "Elimination"});
    NCObservations& o = project->GetObservations();
    ObservationInfoVector rows;
    for (int r = 1; r <= N; ++r) {
        const auto k = static_cast<std::size_t>(r - 1);
        // A subject has many rows, so the row number is appended to give each observation its own
        // name, while the bare subject serves as batch name.
        auto p = std::make_unique<ObservationInfo>(
            std::vector<std::string>{subjects[k] + "_" + std::to_string(r), subjects[k],
                                     phases[k] == 1 ? "Absorption" : "Elimination"},
            project->GenerateUniqueID());
        p->SetObsInteger(phases[k]);
        rows.push_back(o.Add(std::move(p), nullptr));
    }
    o.SetRawBatchID(2);
    o.SetRawPhaseID(3);
    NCIntegralVector<unsigned int, 0u> ids(2);
    const char* names[] = {"conc", "Time"};
    for (int c = 1; c <= 2; ++c) {
        ids(c) = project->GenerateUniqueID();
        auto pVar = std::make_unique<QuantitativeVariableInfo>(names[c - 1], ids[c], "", -1, -1,
                                                               VariableInfo::REGULAR_VARIABLE);
        pVar->SetTreatment(BatchYVarTreatment::DEFAULT_PREPROCESSING);
        if (c == 2)
            pVar->SetBlock(VariableInfo::Y_BLOCK);
        project->GetVariables().AddVariable(std::move(pVar), nullptr);
    }
    NCDataMatrix<float> values(N, 2);
    for (int r = 1; r <= N; ++r) {
        values(r, 1, concs[static_cast<std::size_t>(r - 1)]);
        values(r, 2, times[static_cast<std::size_t>(r - 1)]);
    }
    const auto pPhases = BatchUtilities::CreatePhaseInfoVector(project->GetObservations(), rows);
    const auto pBatches = BatchUtilities::CreateBatchInfoVector(project->GetObservations(), rows);
    ObservationInfoVector copy = rows;
    auto pDataSet = NCDataSet::Create(project->GetSelf(), "Theoph", 2, &values, std::move(copy), &ids, {1}, {1},
                                      nullptr, pBatches.get(), pPhases.get());
    pDataSet->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
    project->SaveDataSet(pDataSet);

    std::ifstream ref(std::string(KR_TEST_DATA_DIR) + "/batchproj/theoph_batchy.txt");
    ASSERT_TRUE(ref.good());
    const GetProjectData accessor(*project);
    int checked = 0;
    // Each reference line holds a tag, the phase number, a count n and then n expected values;
    // blank lines and those starting with # are skipped.
    while (std::getline(ref, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream is(line);
        std::string tag;
        int iPhase = 0, n = 0;
        is >> tag >> iPhase >> n;
        SCOPED_TRACE(iPhase);
        std::unique_ptr<ProjectData> pTable;
        try {
            pTable = accessor.GetYVarTreatedDS(2, iPhase);
        } catch (const NCError& e) {
            FAIL() << e.GetInvariantText();
        }
        ASSERT_NE(pTable, nullptr);
        ASSERT_EQ(pTable->mData.SizeRows(), 1);
        ASSERT_EQ(pTable->mData.SizeColumns(), n);
        for (int k = 1; k <= n; ++k) {
            double expected = 0;
            is >> expected;
            // The tolerance grows with the value: 1e-5 at an expected 0, about 1.1e-4 at 10, since
            // the table holds floats.
            EXPECT_NEAR(pTable->mData[1][k], expected, 1e-5 * (1.0 + std::fabs(expected))) << k;
        }
        EXPECT_EQ(pTable->mRowIDs.GetName(1, 1),
                  std::string("DS2.Time(") + (iPhase == 1 ? "Absorption" : "Elimination") + ") (shifted)");
        EXPECT_EQ(accessor.GetYVarTreatedDSColumnIDs(2, iPhase).Size(), n);
        ++checked;
    }
    // Without this count an empty reference file would pass, as the loop would compare nothing.
    EXPECT_EQ(checked, 2);
}
