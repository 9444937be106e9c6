// The prediction data of a batch phase model: only the rows of its phase,
// with the caller's row position kept on its observation.
#include <gtest/gtest.h>

#include "ProjectTestSupport.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/util/NCError.h"

using namespace ProjectTest;

namespace
{
// Holds the shared test data: eight observations in two batches, one variable with ID 101, and a
// helper that stores model records.
struct PhaseData
{
    // Must be declared before project: members are initialized in declaration order, and the
    // initializer of project passes source to NewMemoryProject.
    std::shared_ptr<MemoryStreamSource> source;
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
        for (int r = 1; r <= 8; ++r) {
            auto p = std::make_unique<ObservationInfo>(
                std::vector<std::string>{"r" + std::to_string(r), batches[r - 1], "P" + std::to_string(phases[r - 1])},
                project->GenerateUniqueID());
            // Carries the same phase number that Model() stores as miClassNumber, so phase 2
            // covers rows 3, 4, 5, 7 and 8.
            p->SetObsInteger(phases[r - 1]);
            // The project's table takes the observation over; rows keeps the returned pointer,
            // which the test later compares by identity.
            rows.push_back(o.Add(std::move(p), nullptr));
            // Each value is its own 1-based row number, so a value left after trimming tells which
            // row it came from.
            values(r, 1, static_cast<float>(r));
        }
        // Positions count from 1 in the name list built above: "r1" is 1, "B1" is 2, "P1" is 3.
        o.SetRawBatchID(2);
        o.SetRawPhaseID(3);
    }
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
    // Models 1 and 2 differ only in number and batch flag, which isolates the flag's effect; model
    // 3 asks for phase 3, which no row has.
    d.Model(1, 2, true);
    d.Model(2, 2, false);
    d.Model(3, 3, true);
    d.project->InitModels();

    struct Case
    {
        int iModel;
        bool bAllPhases;
        int iRow;
        std::vector<float> kept;
        int iRowAfter;
    };
    // With rows 3, 4, 5, 7, 8 kept, row 7 is the fourth of them, so position 7 becomes 4; removed
    // row 2 is followed by row 3, now at position 1.
    const Case cases[] = {
        {1, false, 2, {3, 4, 5, 7, 8}, 1}, // the removed row 2 moves to the next kept row
        {1, false, 7, {3, 4, 5, 7, 8}, 4}, // a kept row keeps its observation
        {1, false, 0, {3, 4, 5, 7, 8}, 0}, // none stays none
        {1, true, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 2}, {2, false, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 2}, // not a batch model
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iModel);
        // The call trims its arguments in place, so each case starts from fresh copies and d.rows
        // stays complete for the comparison below.
        ObservationInfoVector rows = d.rows;
        NCDataMatrix<float> values = d.values;
        auto ids = d.varIDs;
        int iRow = c.iRow;
        d.project->TrimPredictionData(c.iModel, rows, ids, values, iRow, c.bAllPhases);
        ASSERT_EQ(values.SizeRows(), static_cast<int>(c.kept.size()));
        ASSERT_EQ(rows.Size(), values.SizeRows());
        for (int k = 1; k <= values.SizeRows(); ++k) {
            EXPECT_EQ(values[k][1], c.kept[static_cast<size_t>(k) - 1]) << k;
            // The kept value serves as index into the untrimmed list: kept value 7 must pair with
            // the observation of original row 7.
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
        // "Fill" is the name Model() gives to all three models.
        EXPECT_EQ(e.GetInvariantText(), "There are no observations in the predictionset for model Fill.");
    }
    EXPECT_EQ(values.SizeRows(), 8);
    EXPECT_EQ(rows.Size(), 8);
}
