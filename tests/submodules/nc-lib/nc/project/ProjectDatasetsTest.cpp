// The project's datasets: registry, creation from components, saving,
// deletion with purging, splitting chosen variables into a new dataset and
// moving variables to Y, and the refusals and roll-backs of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <set>
#include <sstream>

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "nc/dataset/NCDataSetSignals.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/CreateDataset.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using namespace ProjectTest;

namespace
{
// Components of quantitative variables and observations with the given
// names; value (r, c) = 10 r + c.
std::unique_ptr<DatasetComponents> Components(const std::string& strName, const std::vector<std::string>& vars,
                                              const std::vector<std::string>& obs)
{
    auto p = std::make_unique<DatasetComponents>();
    p->Allocate();
    p->mstrName = strName;
    for (const auto& v : vars)
        p->mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(v, UNIQUEID_UNKNOWN, "", -1, -1,
                                                                                 VariableInfo::REGULAR_VARIABLE));
    for (const auto& o : obs)
        p->mpObservationInfos->push_back(
            std::make_unique<ObservationInfo>(std::vector<std::string>{o}, UNIQUEID_UNKNOWN));
    *p->mpDataMatrix = NCDataMatrix<float>(static_cast<int>(obs.size()), static_cast<int>(vars.size()));
    // Rows and columns count from 1, and the value names its cell: 23 is the third variable of the
    // second observation. Keep to fewer than ten variables, since row 1, column 11 would give 21
    // just like row 2, column 1.
    for (int r = 1; r <= static_cast<int>(obs.size()); ++r)
        for (int c = 1; c <= static_cast<int>(vars.size()); ++c)
            (*p->mpDataMatrix)(r, c, static_cast<float>(10 * r + c));
    return p;
}

// Collects the primary names from the project's table, not from one dataset. The constant variable
// is skipped because it belongs to the project and not to imported data, and sorting makes the
// result independent of the identifiers, which are the keys of the table.
std::vector<std::string> VariableNames(const NCProject& project)
{
    std::vector<std::string> names;
    for (const auto& [id, pInfo] : project.GetVariables().GetInfos())
        if (id != UNIQUEID_CONSTANT)
            names.push_back(pInfo->GetUserID(1));
    std::sort(names.begin(), names.end());
    return names;
}

// The counterpart for observations. There is no constant entry to leave out here, so an empty
// project gives an empty list.
std::vector<std::string> ObservationNames(const NCProject& project)
{
    std::vector<std::string> names;
    for (const auto& [id, pInfo] : project.GetObservations().GetInfos())
        names.push_back(pInfo->GetUserID(1));
    std::sort(names.begin(), names.end());
    return names;
}

// "vars n" and "obs n" for every VariablesPurged and ObservationsPurged
// raised while alive, n the count of identifiers.
struct PurgeLog
{
    // Declared before the two connections so that it is destroyed after them: members go in
    // reverse order, and the handlers that write to this list are disconnected first.
    std::vector<std::string> mEvents;
    // The handler keeps the address of this object, so a log must stay where it was made. The
    // scoped connection ends the subscription with the object, and later cases are not counted in
    // an old log.
    boost::signals2::scoped_connection mVariables =
        NCSignals::ConnectVariablesPurged([this](NCProject&, const NCIntegralVector<unsigned int, 0u>& ids) {
            mEvents.push_back("vars " + std::to_string(ids.Size()));
        });
    boost::signals2::scoped_connection mObservations =
        NCSignals::ConnectObservationsPurged([this](NCProject&, const NCIntegralVector<unsigned int, 0u>& ids) {
            mEvents.push_back("obs " + std::to_string(ids.Size()));
        });
};

// Starts each case with an empty project in a memory source. The source is kept beside the project
// so that a case can look at the stored streams, damage them or copy them for a reopened project.
// The sink records errors, questions and notices, and hands out the scripted answers.
struct Datasets : ::testing::Test
{
    Datasets() { project = NewMemoryProject(source); }
    std::shared_ptr<MemoryStreamSource> source;
    std::shared_ptr<NCProject> project;
    ScriptedSink sink;
};
} // namespace

TEST_F(Datasets, RegistryNumbersCountsAndFirstFreeName)
{
    AddDataSet(*project, 1, 2, 2, "a");
    AddDataSet(*project, 2, 2, 2, "b");
    // The jump from 2 to 5 leaves a gap, which separates positions in the list from dataset
    // numbers in the checks below.
    AddDataSet(*project, 5, 2, 2, "c");
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(reopened->GetNumDataSets(), 3);
    EXPECT_EQ(reopened->GetDataSets(), (std::vector<int>{1, 2, 5}));
    // The argument is a position, not a number. Three datasets are stored, so position 4 lies past
    // the end and gives -1, even though number 5 exists.
    EXPECT_EQ(reopened->GetDataSetNumber(4), -1);
    // The next number is one above the highest in use, 5 + 1. The gap at 3 and 4 is not filled.
    EXPECT_EQ(reopened->GetFirstFreeDataSetStreamName(), "ncdataset6");
    // The names are indexed by dataset number minus one, so the unused numbers 3 and 4 appear as
    // empty strings.
    EXPECT_EQ(reopened->GetDataSetNames(), (std::vector<std::string>{"a", "b", "", "", "c"}));
    EXPECT_EQ(reopened->GetDataSetInfo(0), nullptr);
    EXPECT_EQ(reopened->GetDataSetInfo(-4), nullptr);
    // One object while held, a new one read after every holder let go: an
    // edit the holder made and never saved is gone, the stored values are
    // back.
    auto held = reopened->GetDataSet(2);
    EXPECT_EQ(reopened->GetDataSet(2), held);
    // The edit reaches the object in memory only. As long as `held` keeps that object alive, a
    // second request must show the edited -1.
    NCDataMatrix<float> edited(2, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
            edited(r, c, -1.0f);
    held->SetValues(&edited);
    EXPECT_EQ(reopened->GetDataSet(2)->GetData(false, nullptr)[1][1], -1.0f);
    // This was the last holder. The next request has to read the stream again, which is how the
    // unsaved edit disappears.
    held.reset();
    const auto again = reopened->GetDataSet(2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetName(), "b");
    EXPECT_EQ(again->GetNumber(), 2);
    const NCDataMatrix<float> values = again->GetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 2);
    ASSERT_EQ(values.SizeColumns(), 2);
    // AddDataSet fills cell (r, c) with r + c / 10, so row 2, column 1 holds 2.1. The sum is
    // formed in float on this side as well, which permits an exact comparison.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(values[r][c], static_cast<float>(r) + static_cast<float>(c) / 10.0f) << r << "," << c;

    // A reduced project keeps the summaries only.
    auto reduced = CopySource(*source);
    // Drops the data streams and leaves the "ncdsinfo" streams, from which the project must still
    // be able to list and name its datasets.
    for (const int n : {1, 2, 5})
        reduced->DeleteSource("ncdataset" + std::to_string(n));
    auto cut = NCProject::GetProject(reduced, EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(cut->GetNumDataSets(), 3);
    EXPECT_EQ(cut->GetDataSets(), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(cut->GetDataSet(2), nullptr);
    EXPECT_EQ(cut->GetDataSetInfo(2)->GetName(), "b");
}

// A position below 1 is the caller's error, for the list with the datasets
// not yet stored and for the stored ones alone; the first and last
// positions and the one after the last answer as ever.
TEST_F(Datasets, PositionsBelowOneAreACallersError)
{
    AddDataSet(*project, 2, 2, 2, "a");
    AddDataSet(*project, 7, 2, 2, "b");
    for (const int iPosition : {0, -1, -4}) {
        SCOPED_TRACE(iPosition);
        EXPECT_THROW(project->GetDataSetNumber(iPosition), PreconditionViolation);
        EXPECT_THROW(project->GetDataSetNumberNoTemps(iPosition), PreconditionViolation);
    }
    // Position 1 is dataset 2 and position 2 is dataset 7. Position 3, one past the end, is an
    // ordinary question with the answer -1, so a loop can run until it gets -1.
    const std::vector<std::pair<int, int>> answers{{1, 2}, {2, 7}, {3, -1}};
    for (const auto& [iPosition, iNumber] : answers) {
        EXPECT_EQ(project->GetDataSetNumber(iPosition), iNumber) << iPosition;
        EXPECT_EQ(project->GetDataSetNumberNoTemps(iPosition), iNumber) << iPosition;
    }
    // The listing of every dataset never asks for a position below 1.
    auto empty = NewMemoryProject(source);
    EXPECT_TRUE(empty->GetDataSets().empty());
    // A mask of -1 has every bit set and so accepts every kind of dataset. The empty project still
    // yields nothing.
    EXPECT_TRUE(empty->GetDataSetInfos(-1, 0).empty());
}

// Datasets by kind and source: the first by position of a kind in the mask
// made by the source, and the summaries of the kinds asked for.
TEST_F(Datasets, DatasetsAreFoundByKindAndSource)
{
    // Datasets 4 and 7 share both kind and source, and 9 has the same source but another kind, so
    // the checks can separate the order, the kind and the source.
    const struct
    {
        int iNumber;
        int iType;
        unsigned int uSource;
    } kinds[] = {{2, NCDataContainerBase::eRegular, 0u},
                 {4, NCDataContainerBase::eBatchLevel, 77u},
                 {6, NCDataContainerBase::eBatchLevel, 88u},
                 {7, NCDataContainerBase::eBatchLevel, 77u},
                 {9, NCDataContainerBase::eSpectral, 77u}};
    for (const auto& k : kinds) {
        auto pDataSet = AddDataSet(*project, k.iNumber, 2, 1, 'd' + std::to_string(k.iNumber));
        pDataSet->SetSource(k.iType, k.uSource);
        // Saved a second time because the kind and the source were set after AddDataSet had stored
        // the dataset.
        project->SaveDataSet(pDataSet);
    }
    EXPECT_EQ(project->GetDatasetNum(NCDataContainerBase::eBatchLevel, 77u), 4);
    EXPECT_EQ(project->GetDatasetNum(NCDataContainerBase::eBatchLevel, 88u), 6);
    EXPECT_EQ(project->GetDatasetNum(NCDataContainerBase::eBatchLevel, 99u), -1);
    // The order of the datasets decides, not the order of the bits in the mask: 4 and 9 both match
    // source 77, and 4 comes first.
    EXPECT_EQ(project->GetDatasetNum(NCDataContainerBase::eSpectral | NCDataContainerBase::eBatchLevel, 77u), 4);
    EXPECT_EQ(project->GetDatasetNum(NCDataContainerBase::eSpectral, 77u), 9);
    std::vector<int> found;
    // The second argument takes kinds out of the first. All kinds without the spectral one leaves
    // 2, 4, 6 and 7 and drops 9.
    for (const auto& pInfo : project->GetDataSetInfos(0xFFFF, NCDataContainerBase::eSpectral))
        found.push_back(pInfo->GetNumber());
    EXPECT_EQ(found, (std::vector<int>{2, 4, 6, 7}));
    found.clear();
    for (const auto& pInfo : project->GetDataSetInfos(NCDataContainerBase::eBatchLevel, 0))
        found.push_back(pInfo->GetNumber());
    EXPECT_EQ(found, (std::vector<int>{4, 6, 7}));
}

TEST_F(Datasets, UnreadableStreamsAreReportedAndKept)
{
    AddDataSet(*project, 1, 2, 2, "a");
    AddDataSet(*project, 2, 2, 2, "b");
    auto copy = CopySource(*source);
    // The two failures are placed on different datasets: 2 keeps its summary and loses its data,
    // while 1 keeps its data and loses its summary.
    copy->SetBytes("ncdataset2", "damaged");
    copy->SetBytes("ncdsinfo1", "damaged");
    auto reopened = NCProject::GetProject(copy, EmptyConvertProjectFunc, false, FullProjectServices());
    // An unreadable summary gives null and a message to the user, whereas an unreadable dataset,
    // tried next, throws. Callers of the two requests have to be ready for different signs of
    // failure.
    EXPECT_EQ(reopened->GetDataSetInfo(1), nullptr);
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Reading Dataset: The summary of dataset 1 could not be read. The project file seems "
                               "to be corrupt.");
    try {
        (void)reopened->GetDataSet(2);
        FAIL() << "a damaged dataset was handed out";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "The dataset 2 could not be read. The project file seems to be corrupt.");
    }
    // Damaged streams are neither deleted nor rewritten, and both datasets still count. Whatever
    // can be recovered from the file remains in it.
    EXPECT_TRUE(copy->StreamExists("ncdataset2"));
    EXPECT_TRUE(copy->StreamExists("ncdsinfo1"));
    EXPECT_EQ(reopened->GetNumDataSets(), 2);
}

TEST_F(Datasets, CreatingNumbersNamesAndMatchesIgnoringCase)
{
    // The number -1 asks for the next free one. The flag before it stores the dataset at once,
    // which is why both of its streams exist right after the call.
    auto first = project->CreateDataset(Components("Import", {"x", "y"}, {"o1", "o2"}).get(), true, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetNumber(), 1);
    EXPECT_TRUE(source->StreamExists("ncdataset1"));
    EXPECT_TRUE(source->StreamExists("ncdsinfo1"));
    EXPECT_EQ(project->GetNumDataSets(), 1);

    // Same names in other letter case: the project's variables and observations.
    auto second = project->CreateDataset(Components("Import", {"X", "z"}, {"O2", "o3"}).get(), true, 4);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetNumber(), 4);
    // "Import" is taken, so a counter is added to the name. It runs separately from the dataset
    // number: this one is number 4 and named "Import1", the next is number 5 and named "Import2".
    EXPECT_EQ(second->GetName(), "Import1");
    // "X" finds "x" and "O2" finds "o2". The second dataset refers to the entries the project has
    // already, so the lists below keep the letter case that was imported first.
    EXPECT_EQ(second->GetVarID(1), first->GetVarID(1));
    EXPECT_EQ(second->GetObservationInfo(1), first->GetObservationInfo(2));
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"o1", "o2", "o3"}));

    auto third = project->CreateDataset(Components("Import", {"w"}, {"o9"}).get(), true, -1);
    EXPECT_EQ(third->GetNumber(), 5);
    EXPECT_EQ(third->GetName(), "Import2");
    EXPECT_GE(project->GetDataSetNames().size(), 5u);
    EXPECT_EQ(project->GetDataSets(), (std::vector<int>{1, 4, 5}));

    // Without variables or observations nothing is made.
    EXPECT_EQ(project->CreateDataset(Components("Empty", {}, {"o1"}).get(), true, -1), nullptr);
    EXPECT_EQ(project->GetNumDataSets(), 3);
}

// Turns the library's vector, which counts from 1, into a standard one that the assertions can
// compare and print.
std::vector<unsigned int> Items(const NCIntegralVector<unsigned int, 0u>& v)
{
    std::vector<unsigned int> items;
    for (int i = 1; i <= v.Size(); ++i)
        items.push_back(v[i]);
    return items;
}

// What a read of the dataset's stream gives, compared field by field with
// the dataset handed out.
void ExpectAsStored(const NCProject& rProject, MemoryStreamSource& rSource, const NCDataSet& handed)
{
    const int n = handed.GetNumber();
    // Builds a dataset object of its own and fills it straight from the stream. Asking the project
    // would hand back the very object under comparison. The cast is there because GetSelf on a
    // const project gives a pointer to const, which Create does not take.
    const auto pRead = NCDataSet::Create(std::const_pointer_cast<NCProject>(rProject.GetSelf()), n);
    const auto pStream = rSource.GetIStream(rProject.GetStreamName(2, static_cast<unsigned int>(n)));
    ASSERT_TRUE(pStream);
    *pStream >> *pRead;
    ASSERT_FALSE(pStream->fail());
    EXPECT_EQ(handed.GetName(), pRead->GetName());
    EXPECT_EQ(handed.GetImportLog(), pRead->GetImportLog());
    EXPECT_EQ(Items(handed.GetVarIDs()), Items(pRead->GetVarIDs()));
    EXPECT_TRUE(handed.GetObservationInfoVector() == pRead->GetObservationInfoVector());
    const NCDataMatrix<float> a = handed.GetData(false, nullptr), b = pRead->GetData(false, nullptr);
    ASSERT_EQ(a.SizeRows(), b.SizeRows());
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
    // Rows count from 1, so the values begin one element past the start of the buffer. Comparing
    // the bytes is stricter than comparing floats: it tells 0 from -0 and accepts equal NaN
    // patterns.
    for (int r = 1; r <= a.SizeRows(); ++r)
        EXPECT_EQ(std::memcmp(a[r].GetBuffer() + 1, b[r].GetBuffer() + 1, sizeof(float) * a.SizeColumns()), 0) << r;
}

TEST_F(Datasets, ANewDatasetIsHandedOutAsStoredUntilSomethingElseChanges)
{
    // The creator lets the dataset go: the project still holds it, and what
    // it hands out is what its stream holds.
    std::weak_ptr<NCDataSet> created =
        project->CreateDataset(Components("Import", {"x", "y"}, {"o1", "o2"}).get(), true, -1);
    // Only a weak pointer was kept, so the object can be alive here for one reason alone: the
    // project holds on to the dataset it has just created and saved.
    ASSERT_FALSE(created.expired());
    const auto pHanded = project->GetDataSet(1);
    ASSERT_EQ(pHanded, created.lock());
    ExpectAsStored(*project, *source, *pHanded);

    // Each of these lets the held dataset go (the one of a deletion is gone).
    const std::vector<std::pair<const char*, std::function<void(NCProject&, int)>>> releases = {
        {"another dataset",
         [](NCProject& p, int) { p.CreateDataset(Components("More", {"z"}, {"o7"}).get(), true, -1); }},
        {"a new save", [](NCProject& p, int n) { p.SaveDataSet(p.GetDataSet(n)); }},
        {"the caches cleared", [](NCProject& p, int) { p.CacheClear(); }},
        {"a deletion", [](NCProject& p, int n) { p.DeleteDataSet(n, true, true); }},
    };
    // Every round creates a fresh dataset that the project holds, applies one of the actions and
    // expects the hold to end. A held object that outlived such a change could differ from its
    // stream.
    for (const auto& [what, release] : releases) {
        SCOPED_TRACE(what);
        std::weak_ptr<NCDataSet> held = project->CreateDataset(Components("Held", {"h"}, {"p1", "p2"}).get(), true, -1);
        ASSERT_FALSE(held.expired());
        // The pointer from lock() lives for this one expression. Storing it in a variable would
        // keep the dataset alive and make the check for expiry below fail.
        const int n = held.lock()->GetNumber();
        release(*project, n);
        EXPECT_TRUE(held.expired());
        // After a deletion there is no summary and the dataset must be gone. After the other
        // actions a new request has to match the stream.
        if (project->GetDataSetInfo(n)) {
            ExpectAsStored(*project, *source, *project->GetDataSet(n));
        } else {
            EXPECT_FALSE(project->GetDataSet(n));
        }
    }
    // An unsaved dataset is not held.
    std::weak_ptr<NCDataSet> unsaved = project->CreateDataset(Components("Unsaved", {"u"}, {"q1"}).get(), false, -1);
    // With no stream behind it the dataset belongs to its creator alone. Once the returned pointer
    // is dropped, nothing keeps it.
    EXPECT_TRUE(unsaved.expired());
}

TEST_F(Datasets, UnsavedDatasetCountsButHasNoStream)
{
    AddDataSet(*project, 1, 2, 1, "a");
    AddDataSet(*project, 2, 2, 1, "b");
    auto pNew = project->CreateDataset(Components("New", {"q"}, {"p1"}).get(), false, -1);
    ASSERT_NE(pNew, nullptr);
    // The unsaved dataset takes part in the normal numbering and is found at position 3. The
    // variant without temporaries sees the two stored datasets and answers -1.
    EXPECT_EQ(project->GetDataSetNumber(3), 3);
    EXPECT_EQ(project->GetDataSetNumberNoTemps(3), -1);
    EXPECT_FALSE(source->StreamExists("ncdataset3"));
}

// A dataset created without saving has no stored summary yet: a purge in
// the meantime keeps its variables and observations, and it can still be
// saved and read back whole.
TEST_F(Datasets, APurgeKeepsWhatAnUnsavedDatasetUses)
{
    auto pA = project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1);
    ASSERT_NE(pA, nullptr);
    pA.reset();
    auto pNew = project->CreateDataset(Components("New", {"q", "r"}, {"p1", "p2"}).get(), false, -1);
    ASSERT_NE(pNew, nullptr);
    ASSERT_EQ(pNew->GetNumber(), 2);
    // States the precondition of this case: dataset 2 exists but has no summary. A purge that
    // looked at summaries alone would take q, r, p1 and p2 for unused.
    ASSERT_EQ(project->GetDataSetSummary(2), nullptr);

    // The last argument suppresses the question to the user. The deletion sets off the purge,
    // which may take x and o1 and nothing else.
    ASSERT_TRUE(project->DeleteDataSet(1, true, true));
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"q", "r"}));
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"p1", "p2"}));

    // Saving writes references to the variables and observations. Had the purge removed them, the
    // reopened project could not resolve "r" and "p2" below.
    project->SaveDataSet(pNew);
    pNew.reset();
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    const auto pRead = reopened->GetDataSet(2);
    ASSERT_NE(pRead, nullptr);
    ASSERT_EQ(pRead->SizeVariables(), 2);
    EXPECT_EQ(pRead->GetVariableInfo(2)->GetUserID(1), "r");
    EXPECT_EQ(pRead->GetObservationInfo(2)->GetUserID(1), "p2");
}

// A stored dataset whose summary cannot be read: what it uses is not known,
// so deleting another dataset purges nothing.
TEST_F(Datasets, APurgeRemovesNothingWhileASummaryCannotBeRead)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    ASSERT_NE(project->CreateDataset(Components("B", {"y"}, {"o2"}).get(), true, -1), nullptr);
    ASSERT_NE(project->CreateDataset(Components("C", {"z"}, {"o3"}).get(), true, -1), nullptr);
    auto copy = CopySource(*source);
    // Damaged in a copy before it is opened, so the reopened project has no earlier summary of
    // dataset 2 to fall back on.
    copy->SetBytes("ncdsinfo2", "damaged");
    auto reopened = NCProject::GetProject(copy, EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->DeleteDataSet(1, true, true));
    // Even x and o1, which only the deleted dataset used, remain. Keeping too much is the accepted
    // price for not removing something that dataset 2 may need.
    EXPECT_EQ(VariableNames(*reopened), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(ObservationNames(*reopened), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_TRUE(copy->StreamExists("ncdataset2"));
    EXPECT_FALSE(copy->StreamExists("ncdataset1"));
}

// A new dataset never takes the number of one the project has: asked for
// by number it is refused, and the next free number passes over a dataset
// created without saving.
TEST_F(Datasets, ANewDatasetNeverTakesTheNumberOfAnother)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    // Number 1 is taken by a stored dataset. The refusal has to come before anything is merged, as
    // the checks afterwards find neither the variable y nor a second name.
    try {
        project->CreateDataset(Components("B", {"y"}, {"o2"}).get(), true, 1);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The dataset 1 exists already.");
    }
    EXPECT_EQ(project->GetNumDataSets(), 1);
    EXPECT_EQ(project->GetDataSetNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(project->GetDataSet(1)->GetName(), "A");
    EXPECT_EQ(VariableNames(*project), std::vector<std::string>{"x"});

    // Neither of these two is stored, so the second can get number 3 only if the search for a free
    // number also looks at datasets that exist in memory.
    const auto pFirst = project->CreateDataset(Components("C", {"z"}, {"o3"}).get(), false, -1);
    const auto pSecond = project->CreateDataset(Components("D", {"w"}, {"o4"}).get(), false, -1);
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(pFirst->GetNumber(), 2);
    EXPECT_EQ(pSecond->GetNumber(), 3);
    // An unsaved dataset is found by its number as long as somebody holds it; pFirst and pSecond
    // do that here.
    EXPECT_EQ(project->GetDataSet(2), pFirst);
    EXPECT_EQ(project->GetDataSet(3), pSecond);
    EXPECT_EQ(project->GetDataSets(), (std::vector<int>{1, 2, 3}));
    // Number 2 has no stream yet, but it is refused in the same way as a stored one.
    EXPECT_THROW(project->CreateDataset(Components("E", {"v"}, {"o5"}).get(), false, 2), NCError);
    // The list read again from the file knows both.
    project->ReadDatasetNumbers();
    // Reading the numbers again must add the unsaved datasets to what the file lists. With the
    // file alone as the source, 2 and 3 would drop out and could be given away a second time.
    EXPECT_EQ(project->GetDataSets(), (std::vector<int>{1, 2, 3}));
}

// Components without variables or without observations create nothing and
// change nothing, also when the number asked for is taken: there is then no
// dataset to refuse.
TEST_F(Datasets, EmptyComponentsCreateNothingWhateverTheNumber)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    const auto pUnsaved = project->CreateDataset(Components("B", {"y"}, {"o2"}).get(), false, -1);
    ASSERT_NE(pUnsaved, nullptr);
    ASSERT_EQ(pUnsaved->GetNumber(), 2);
    int nCreated = 0;
    // Counts the announcements of new datasets. Listeners must not hear of a dataset when the
    // components were empty.
    boost::signals2::scoped_connection c =
        NCSignals::ConnectDatasetCreated([&](NCProject&, const NCDataSet&) { ++nCreated; });
    // Covers a number taken by a stored dataset, one taken by an unsaved dataset, a free one and
    // the request for the next free one. Emptiness has to be checked before the number, otherwise
    // 1 and 2 would throw.
    for (const int iNumber : {1, 2, 3, -1})
        for (const auto& pEmpty : {Components("none", {}, {"o3"}), Components("none", {"z"}, {})}) {
            std::shared_ptr<NCDataSet> pMade;
            EXPECT_NO_THROW(pMade = project->CreateDataset(pEmpty.get(), true, iNumber)) << iNumber;
            EXPECT_EQ(pMade, nullptr) << iNumber;
        }
    EXPECT_EQ(nCreated, 0);
    EXPECT_EQ(project->GetDataSets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(project->GetDataSetNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(project->GetDataSet(1)->GetName(), "A");
    // The unsaved dataset must still be the same object, which shows that the empty request for
    // number 2 did not displace it.
    EXPECT_EQ(project->GetDataSet(2), pUnsaved);
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"x", "y"}));
}

TEST_F(Datasets, ASpectralSeriesSetsTheVariablesSeriesOnlyWhenTheDatasetUsesIt)
{
    // One variable series of two: the spectral series is the one the dataset
    // uses at that position.
    auto pTwo = Components("Spectra", {"w1", "w2"}, {"o1"});
    *pTwo->mpVariableLabels = {"Name", "Wave"};
    // Gives each variable a second name, "w1nm" and "w2nm", so that the series "Wave" at position
    // 2 really holds something.
    for (auto& pInfo : *pTwo->mpVariableInfos)
        pInfo->SetUserID(pInfo->GetUserID(1) + "nm", 2, nullptr);
    pTwo->miSpectralSeries = 2;
    ASSERT_NE(project->CreateDataset(pTwo.get(), true, -1), nullptr);
    EXPECT_EQ(project->GetVariables().GetRawSpectralID(), 2);

    // A position beyond the series the bundle has names none: the project's
    // spectral series stays, and the dataset is made.
    for (const int iSeries : {2, 3, 40}) {
        std::shared_ptr<MemoryStreamSource> pSource;
        auto pNew = NewMemoryProject(pSource);
        auto pOne = Components("One", {"x"}, {"o1"});
        pOne->miSpectralSeries = iSeries;
        // The bundle has a single series, so positions 2, 3 and 40 all point past it. None may be
        // stored as the project's spectral series, which stays at -1.
        const auto pDataSet = pNew->CreateDataset(pOne.get(), true, -1);
        ASSERT_NE(pDataSet, nullptr) << iSeries;
        EXPECT_EQ(pDataSet->GetUsedVarAliases(), std::vector<int>{1}) << iSeries;
        EXPECT_EQ(pNew->GetVariables().GetRawSpectralID(), -1) << iSeries;
    }
}

TEST_F(Datasets, OnlyAnUnknownIdentifierIsReplacedByANewOne)
{
    // Identifier 0 is an identifier like any other: a new variable and a new
    // observation keep it, the unknown ones get fresh identifiers.
    auto pComponents = Components("Given", {"fresh", "zero"}, {"o1", "o2"});
    (*pComponents->mpVariableInfos)[1]->SetUniqueID(0);
    (*pComponents->mpObservationInfos)[1]->SetUniqueID(0);
    // Row and column 1 carry the unknown marker, row and column 2 carry 0. Treating 0 as "not set"
    // would give the second ones new identifiers as well.
    const auto pDataSet = project->CreateDataset(pComponents.get(), true, -1);
    ASSERT_NE(pDataSet, nullptr);
    EXPECT_NE(pDataSet->GetVarID(1), UNIQUEID_UNKNOWN);
    EXPECT_NE(pDataSet->GetVarID(1), 0u);
    EXPECT_EQ(pDataSet->GetVarID(2), 0u);
    EXPECT_EQ(pDataSet->GetObservationInfo(2)->GetUniqueID(), 0u);
    EXPECT_NE(pDataSet->GetObservationInfo(1)->GetUniqueID(), 0u);
    ASSERT_NE(project->GetVariables().GetVariableInfo(0), nullptr);
    EXPECT_EQ(project->GetVariables().GetVariableInfo(0)->GetUserID(1), "zero");

    // A second new variable with an identifier the project holds already
    // cannot join it: the creation fails and the project stays as it was.
    auto pClash = Components("Clash", {"other"}, {"o3"});
    (*pClash->mpVariableInfos)[0]->SetUniqueID(0);
    // The name "other" matches nothing in the project, so this would be a new variable, but its
    // identifier 0 already belongs to "zero". Adding it would leave two variables under one key.
    EXPECT_THROW(project->CreateDataset(pClash.get(), true, -1), PreconditionViolation);
    EXPECT_EQ(project->GetNumDataSets(), 1);
    // The failure appears in the middle of the merge, so these lists also show that the steps
    // before it were undone.
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"fresh", "zero"}));
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"o1", "o2"}));
}

TEST_F(Datasets, UnsavedFirstDatasetOfANewProjectBecomesSetOneOnceSaved)
{
    // Made without a save, the first dataset has no stored summary yet: the
    // creation succeeds and makes no prediction set.
    auto pNew = project->CreateDataset(Components("New", {"q"}, {"p1", "p2"}).get(), false, -1);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetNumber(), 1);
    EXPECT_EQ(project->GetNumDataSets(), 1);
    // A prediction set is built from a stored dataset, and there is none yet. The creation must go
    // through without it and leave no half-made set in the source.
    EXPECT_FALSE(source->StreamExists("ncpredsetdata1"));
    // Saved, it becomes prediction set 1 when the set is first asked for.
    project->SaveDataSet(pNew);
    ASSERT_TRUE(project->Save());
    // The set is made on this first request, not by the save. Its name is the dataset's name with
    // " PS" added, and it takes over both observations.
    const auto pSet = project->GetPredSet(1);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->GetName(), "New PS");
    EXPECT_EQ(pSet->GetObservationInfoVector().Size(), 2);
    EXPECT_TRUE(source->StreamExists("ncpredsetdata1"));
}

TEST_F(Datasets, QualitativeSettingsAreMergedByName)
{
    auto comps = Components("A", {}, {"o1", "o2", "o3"});
    comps->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("q", UNIQUEID_UNKNOWN, NCStringVector({"High", "Medium"}), ""));
    *comps->mpDataMatrix = NCDataMatrix<float>(3, 1);
    auto a = project->CreateDataset(comps.get(), true, -1);
    ASSERT_NE(a, nullptr);

    auto more = Components("B", {}, {"o4", "o5", "o6"});
    more->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("Q", UNIQUEID_UNKNOWN, NCStringVector({"low", "HIGH"}), ""));
    // Cells that are not assigned hold the missing value. Row 3 is left untouched for that reason
    // and has to stay missing through the recoding.
    NCDataMatrix<float> v(3, 1);
    v(1, 1, 1.0f);
    v(2, 1, 2.0f);
    *more->mpDataMatrix = v; // third row missing
    auto b = project->CreateDataset(more.get(), true, -1);
    ASSERT_NE(b, nullptr);
    const auto* pQ = project->GetVariables().GetVariableInfo(b->GetVarID(1))->AsQualitativeVariableInfo();
    ASSERT_NE(pQ, nullptr);
    // The project had High and Medium. "HIGH" matches the first of them regardless of case and
    // "low" is appended, which makes three settings.
    ASSERT_EQ(pQ->SizeSettings(), 3);
    EXPECT_EQ(pQ->GetSettingName(3), "low");
    const auto d = b->GetData(false, nullptr);
    // The stored numbers are positions in the merged list. Row 1 held 1, "low" in its own list,
    // and becomes 3; row 2 held 2, "HIGH", and becomes 1.
    EXPECT_EQ(d[1][1], 3.0f);
    EXPECT_EQ(d[2][1], 1.0f);
    EXPECT_EQ(d[3][1], -99.0f);
    // The caller's bundle is read, not taken over.
    EXPECT_EQ(more->mpVariableInfos->size(), 1u);
}

TEST_F(Datasets, DateTimesAreReEncodedAndResponsesStayResponses)
{
    namespace bpt = boost::posix_time;
    // Builds midnight of the given day, the zero point from which a date variable counts its
    // units.
    const auto day = [](int d) {
        return DvTimeUtl::SimpDateTime(bpt::ptime(boost::gregorian::date(2020, 1, d), bpt::hours(0)));
    };
    const auto dateTime = [](const char* szName, const DvTimeUtl::SimpDateTime& origin, DvTimeUtl::ETimeAccuracy e) {
        return std::make_unique<DateTimeVariableInfo>(szName, UNIQUEID_UNKNOWN, DvTimeUtl::ExactFormat, "yyyy-MM-dd",
                                                      "yyyy-MM-dd HH:mm:ss", origin, e);
    };
    // Days since 2020-01-01 and a quantitative variable in X.
    auto comps = Components("A", {"q"}, {"o1"});
    // This first import fixes how the project stores the variable: whole days, counted from the
    // first day.
    comps->mpVariableInfos->push_back(dateTime("T", day(1), DvTimeUtl::Day));
    NCDataMatrix<float> first(1, 2);
    first(1, 1, 1.0f);
    first(1, 2, 1.5f);
    *comps->mpDataMatrix = first;
    auto a = project->CreateDataset(comps.get(), true, -1);
    ASSERT_NE(a, nullptr);

    // The same variables in other letter case: hours since 2020-01-02, and q
    // as a response.
    auto more = Components("B", {"Q"}, {"o2", "o3", "o4"});
    (*more->mpVariableInfos)[0]->SetBlock(VariableInfo::Y_BLOCK);
    // Same variable apart from the letter case, but with a finer unit and an origin one day later.
    // Its numbers cannot be stored as they are.
    more->mpVariableInfos->push_back(dateTime("t", day(2), DvTimeUtl::Hour));
    NCDataMatrix<float> values(3, 2);
    for (int r = 1; r <= 3; ++r)
        values(r, 1, static_cast<float>(r));
    values(1, 2, 12.0f);          // 2020-01-02 12:00
    values(2, 2, 36.0f);          // 2020-01-03 12:00
    *more->mpDataMatrix = values; // third time missing
    auto b = project->CreateDataset(more.get(), true, -1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetVarID(1), a->GetVarID(1));
    EXPECT_EQ(b->GetVarID(2), a->GetVarID(2));
    const auto d = b->GetData(false, nullptr);
    // Twelve hours after an origin that lies one day later make 1 + 12 / 24 = 1.5 days, and 36
    // hours make 2.5. The missing time must stay missing and not be shifted as if it were a
    // number.
    EXPECT_FLOAT_EQ(d[1][2], 1.5f);
    EXPECT_FLOAT_EQ(d[2][2], 2.5f);
    EXPECT_EQ(d[3][2], -99.0f);
    // The matrix keeps a count of its missing values, which has to be right after the recoding
    // too.
    EXPECT_EQ(d.GetNumMisVal(), 1);
    const VariableInfo* pT = project->GetVariables().GetVariableInfo(a->GetVarID(2));
    ASSERT_NE(pT->AsDateTimeVariableInfo(), nullptr);
    // The project's variable keeps its unit. The incoming data adapt to it, since datasets stored
    // earlier rely on that unit.
    EXPECT_EQ(pT->AsDateTimeVariableInfo()->GetTimeAccuracy(), DvTimeUtl::Day);
    // An X variable that comes again as a response becomes a response.
    EXPECT_EQ(project->GetVariables().GetVariableInfo(a->GetVarID(1))->GetBlock(), VariableInfo::Y_BLOCK);
}

TEST_F(Datasets, TypeClashRestoresTheProjectAsItWasBeforeTheCall)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    // An unsaved change of the project's tables: the restore keeps it.
    const unsigned int uKept = project->GenerateUniqueID();
    // Put straight into the table and not saved. A roll-back that read the stored tables again
    // would lose this variable, so the state before the call has to be kept in memory.
    project->GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>("unsaved", uKept, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
        nullptr);
    const auto varsBefore = VariableNames(*project);
    const auto obsBefore = ObservationNames(*project);

    // The columns are merged from left to right: "fresh" is added first, then "X" meets the
    // quantitative "x". At the moment of the clash there is already something to undo.
    auto clash = Components("B", {"fresh"}, {"o1", "o7"});
    clash->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("X", UNIQUEID_UNKNOWN, NCStringVector({"a"}), ""));
    *clash->mpDataMatrix = NCDataMatrix<float>(2, 2);
    // The caller gets null and the user gets the message. No exception leaves CreateDataset in
    // this case.
    EXPECT_EQ(project->CreateDataset(clash.get(), true, -1), nullptr);
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Creating dataset: There already exists a variable named\n'X'\nin this project that "
                               "is of a different type.\nDataset creation was aborted.");
    EXPECT_EQ(VariableNames(*project), varsBefore);
    // o7 was new in the refused components and must not be left in the project.
    EXPECT_EQ(ObservationNames(*project), obsBefore);
    EXPECT_NE(project->GetVariables().GetVariableInfo(uKept), nullptr);
    EXPECT_EQ(project->GetNumDataSets(), 1);
}

// A variable of another type than the project's variable of its name ends
// the merge with the integer 1 once the user is told; the variables of the
// columns before it are merged already (the project's creation puts them
// back: TypeClashRestoresTheProjectAsItWasBeforeTheCall).
TEST_F(Datasets, ATypeClashEndsTheMergeWithTheInteger1)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    auto clash = Components("B", {"fresh"}, {"o1", "o7"});
    clash->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("X", UNIQUEID_UNKNOWN, NCStringVector({"a"}), ""));
    *clash->mpDataMatrix = NCDataMatrix<float>(2, 2);
    NCIntegralVector<unsigned int, 0u> ids;
    int iThrown = 0;
    try {
        // Called directly, without CreateDataset around it, so nothing catches the integer and
        // nothing is rolled back.
        AddVariableIDs(clash.get(), ids, *project, nullptr);
    } catch (int i) {
        iThrown = i;
    }
    // What is thrown is a plain int and not an exception class. A handler for std::exception would
    // miss it, so callers need a catch for int.
    EXPECT_EQ(iThrown, 1);
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Creating dataset: There already exists a variable named\n'X'\nin this project that "
                               "is of a different type.\nDataset creation was aborted.");
    // "fresh" stands before the clashing column and has stayed. Whoever calls this function has to
    // restore the variables.
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"fresh", "x"}));
}

// The variables the failed creation added go again; its observations stay in
// the project's list.
TEST_F(Datasets, FailedSaveOfANewDatasetLeavesNoDatasetNameOrVariableBehind)
{
    ASSERT_NE(project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1), nullptr);
    const auto varsBefore = VariableNames(*project);
    const auto namesBefore = project->GetDataSetNames();
    // From here on the source refuses writes, so the merge succeeds and the failure comes at the
    // very end, when the dataset is to be stored.
    source->SetReadOnly(true);
    EXPECT_EQ(project->CreateDataset(Components("B", {"x", "y"}, {"o1", "o2"}).get(), true, -1), nullptr);
    ASSERT_EQ(sink.mErrors.size(), 1u);
    EXPECT_EQ(sink.mErrors[0], "Creating Dataset: Could not save the new dataset.");
    EXPECT_EQ(VariableNames(*project), varsBefore);
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"o1", "o2"}));
    // The name "B" was entered during the creation and has to be withdrawn together with the
    // dataset's number.
    EXPECT_EQ(project->GetDataSetNames(), namesBefore);
    EXPECT_EQ(project->GetNumDataSets(), 1);
    EXPECT_EQ(project->GetDataSet(2), nullptr);
}

// A dataset whose stream cannot be written fails its save with the reason,
// whether the project saves it, the dataset saves itself or an edit that
// ends in the save makes it: none reports as done what the file does not hold.
TEST(DatasetSaving, AWriteThatFailsIsAnErrorNotASuccess)
{
    // This source fails on writes to the streams listed in mFailing and works normally for the
    // others, so a case can choose the exact point at which a save breaks.
    auto pSource = std::make_shared<FailingSource>("/a/b/Test.kdp");
    auto pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    ScriptedSink sink;
    const auto pDataSet = pProject->CreateDataset(Components("A", {"x", "y"}, {"o1", "o2"}).get(), true, -1);
    ASSERT_NE(pDataSet, nullptr);
    // Kept as the reference for the checks in the loop: after a failed save the stream must still
    // hold exactly these bytes.
    const std::string strStored = pSource->GetBytes("ncdataset1");
    ASSERT_FALSE(strStored.empty());
    pSource->mFailing = {"ncdataset1"};
    // Three ways into the same save. The last one also marks variable 2 as a response before it
    // stores the dataset, a change that outlives the failure in memory.
    const std::vector<std::pair<const char*, std::function<void()>>> saves = {
        {"the project's save", [&] { pProject->SaveDataSet(pDataSet); }},
        {"the dataset's own save", [&] { pDataSet->Save(); }},
        {"an edit ending in the save", [&] { ProjectUtilities::SetDatasetToYData(*pProject, 1, 2, 2); }},
    };
    for (const auto& [szName, save] : saves) {
        try {
            save();
            ADD_FAILURE() << szName << ": a failed write was reported as done";
        } catch (const NCError& e) {
            EXPECT_EQ(Text(e), "The dataset 1 could not be saved.") << szName;
        }
        // A failed write must not leave a cut or empty stream in place of the one that was there.
        EXPECT_EQ(pSource->GetBytes("ncdataset1"), strStored) << szName;
    }
    // The dataset written, the save of the project it asks for failing.
    pSource->mFailing = {"NCVersionInfo"};
    try {
        // Marks variable 1 this time. The dataset's own stream can be written, but the project
        // save that follows cannot, and the caller hears of it through the same message.
        ProjectUtilities::SetDatasetToYData(*pProject, 1, 1, 1);
        ADD_FAILURE() << "a failed save of the project was reported as done";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The dataset 1 could not be saved.");
    }
    pSource->mFailing.clear();
    // With the source working again the same dataset object can be saved. A failure does not leave
    // it in a state that blocks later attempts.
    EXPECT_NO_THROW(pProject->SaveDataSet(pDataSet));
    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    // Two responses are expected: variable 2 from the loop and variable 1 from the failed project
    // save. Both marks stayed in memory and reached the file with the last save.
    EXPECT_EQ(pReopened->GetDataSet(1)->GetYVariables(nullptr).Size(), 2);
}

TEST_F(Datasets, DeletingPurgesWhatOnlyThatDatasetUsed)
{
    auto a = project->CreateDataset(Components("A", {"x", "y"}, {"o1", "o2"}).get(), true, -1);
    auto b = project->CreateDataset(Components("B", {"y", "z"}, {"o2", "o3"}).get(), true, -1);
    ASSERT_TRUE(a && b);
    // Both pointers are dropped, so the deletion works on datasets that only the project knows.
    a.reset();
    b.reset();
    PurgeLog log;
    const std::vector<std::string>& events = log.mEvents;
    // The last argument permits a question, but no model depends on the dataset. There is nothing
    // to ask about, and the list of questions stays empty.
    EXPECT_TRUE(project->DeleteDataSet(1, true, false));
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_FALSE(source->StreamExists("ncdataset1"));
    EXPECT_FALSE(source->StreamExists("ncdsinfo1"));
    EXPECT_EQ(project->GetNumDataSets(), 1);
    EXPECT_EQ(project->GetDataSets(), std::vector<int>{2});
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"o2", "o3"}));
    // Dataset A alone used x and o1, while y and o2 are shared with B. One identifier goes from
    // each table, and the variables are announced before the observations.
    EXPECT_EQ(events, (std::vector<std::string>{"vars 1", "obs 1"}));
    // The constant variable survives every purge.
    EXPECT_FALSE(project->DeleteDataSet(1, true, false)); // gone already
}

TEST_F(Datasets, PurgeWaitsWhileBlocked)
{
    auto a = project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1);
    auto b = project->CreateDataset(Components("B", {"y"}, {"o2"}).get(), true, -1);
    auto c = project->CreateDataset(Components("C", {"z"}, {"o3"}).get(), true, -1);
    a.reset();
    b.reset();
    c.reset();
    {
        // While this object lives, deletions leave the variables and observations alone. It suits
        // a caller that deletes a dataset and is about to create another one from the same
        // entries.
        const auto guard = project->GetPurgeVarObsBlocker();
        EXPECT_TRUE(project->DeleteDataSet(1, true, true));
        EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"x", "y", "z"}));
    }
    EXPECT_TRUE(project->DeleteDataSet(2, true, true));
    // The second deletion also clears what had been held back: x from the first dataset goes
    // together with y, and z is still in use.
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"z"}));
}

TEST_F(Datasets, DeletingAsksOnceAboutTheModelsAndARefusalKeepsEverything)
{
    auto a = project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1);
    a.reset();
    for (const int n : {1, 2}) {
        ModelInfo info;
        info.miModelNumber = n;
        info.meModelType = 1;
        info.mstrName = 'M' + std::to_string(n);
        // Both models rest on dataset 1, so deleting the dataset would take them along.
        info.mDatasets = {1};
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    }
    project->InitModels();
    ASSERT_EQ(project->GetNumModels(), 2);
    // An answer of 0 declines.
    sink.mAnswers = {0};
    EXPECT_FALSE(project->DeleteDataSet(1, true, false));
    // One question covers both models. The refusal must come before the first of them is deleted,
    // since a model that is already gone could not be brought back.
    ASSERT_EQ(sink.mQuestions.size(), 1u);
    EXPECT_EQ(sink.mQuestions[0], "Do you want to continue?");
    EXPECT_EQ(project->GetNumModels(), 2);
    EXPECT_TRUE(source->StreamExists("ncdataset1"));

    // With the last argument set nothing is asked, and the models are deleted with their dataset.
    // The number of questions stays at 1 from the attempt before.
    EXPECT_TRUE(project->DeleteDataSet(1, true, true));
    EXPECT_EQ(sink.mQuestions.size(), 1u);
    EXPECT_EQ(project->GetNumModels(), 0);
    EXPECT_EQ(project->GetNumDataSets(), 0);
}

TEST_F(Datasets, DeleteAllModelsRefusedKeepsTheModels)
{
    auto a = project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1);
    for (const int n : {1, 2, 3}) {
        ModelInfo info;
        info.miModelNumber = n;
        info.meModelType = 1;
        info.mstrName = 'M' + std::to_string(n);
        // Model 3 lists dataset 7 and not 1, which makes it the one that a deletion limited to
        // dataset 1 has to spare.
        info.mDatasets = {n == 3 ? 7 : 1};
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    }
    project->InitModels();
    sink.mAnswers = {0};
    EXPECT_FALSE(project->DeleteAllModels(0, nullptr));
    EXPECT_EQ(project->GetNumModels(), 3);
    // The first argument is a dataset number here: M1 and M2 use dataset 1 and go, M3 does not and
    // stays.
    EXPECT_TRUE(project->DeleteAllModels(1, nullptr));
    EXPECT_EQ(project->GetNumModels(), 1);
    EXPECT_NE(project->GetModelInfo(3), nullptr);
}

TEST_F(Datasets, ClassNamesAndLocalCentering)
{
    EXPECT_EQ(project->GetClassPhaseName(0), "-");
    project->SetClassNames({"A", "B"});
    // Class numbers count from 1, so 2 is the second name. A number without a name is shown as its
    // own digits, including a negative one, and 0 gives a dash.
    EXPECT_EQ(project->GetClassPhaseName(2), "B");
    EXPECT_EQ(project->GetClassPhaseName(3), "3");
    EXPECT_EQ(project->GetClassPhaseName(-2), "-2");
    // Names are matched exactly; none matching is -1.
    EXPECT_EQ(project->GetClassPhaseNumber("A"), 1);
    EXPECT_EQ(project->GetClassPhaseNumber("b"), -1);
    EXPECT_EQ(project->GetClassPhaseNumber(""), -1);

    // The project hands out an empty object when nothing has been stored, not null, so callers can
    // ask it questions at once.
    ASSERT_NE(project->GetLocalCenteringData(), nullptr);
    EXPECT_TRUE(project->GetLocalCenteringData()->IsEmpty());
    LocalCenteringData data;
    data.AddInfo(2.0f, 5u, 1, "o1", -1, "");
    project->AddLocalCenteringData(data);
    EXPECT_TRUE(source->StreamExists("ncLocalCenteringData"));
    LocalCenteringData none;
    none.AddInfo(-99.0f, 5u, 1, "o1", -1, "");
    EXPECT_EQ(project->GetLocalCenteringInfo(3), nullptr);
    // A stored record is read into an object of the caller's; a damaged one gives none.
    {
        // Written straight into the stream, past the project. The block ends the output stream
        // before the project reads the record back.
        AVGLocalCenteringInfo stored;
        stored.AddData("B1", 7u, 2.5f);
        const auto pOut = source->GetOStream("ncLocalCenteringInfo3");
        ASSERT_NE(pOut, nullptr);
        *pOut << stored;
    }
    const auto pRead = project->GetLocalCenteringInfo(3);
    ASSERT_NE(pRead, nullptr);
    EXPECT_EQ(pRead->GetData("B1", 7u), 2.5f);
    source->SetBytes("ncLocalCenteringInfo4", "damaged");
    // A damaged record and an absent one look the same to the caller: both give null, and no
    // exception is thrown.
    EXPECT_EQ(project->GetLocalCenteringInfo(4), nullptr);
}

// A batch model predicts the rows of its own phase only: the row index the
// caller keeps follows its observation, or moves to the next kept row.
TEST_F(Datasets, APhaseModelKeepsTheRowsOfItsPhaseAndTheRowIndexFollows)
{
    NCObservations& observations = project->GetObservations();
    observations.SetRawBatchID(project->AddSecondaryObservationID("Batch"));
    observations.SetRawPhaseID(project->AddSecondaryObservationID("Phase"));
    // Batch B1 in phase A (rows 1, 2) and B (rows 3, 4), then B2 in phase A.
    const int phases[] = {1, 1, 2, 2, 1};
    ObservationInfoVector all;
    for (int r = 1; r <= 5; ++r) {
        const int iPhase = phases[r - 1];
        auto pInfo = std::make_unique<ObservationInfo>(
            std::vector<std::string>{'o' + std::to_string(r), r <= 4 ? "B1" : "B2", iPhase == 1 ? "A" : "B"},
            project->GenerateUniqueID());
        // The phase filter works with this number, not with the text in the phase series. Phase A
        // is 1 and phase B is 2.
        pInfo->SetObsInteger(iPhase);
        // The project takes over the observation, and the pointer it returns goes into the list of
        // rows. The rows can later be compared as the same objects.
        all.push_back(observations.Add(std::move(pInfo), nullptr));
    }
    // Model 1 is a batch model of phase 2. Model 2 has the same class number but is no batch
    // model, so nothing is filtered for it. Model 3 is a batch model of phase 3, which no row
    // belongs to.
    for (const auto& [iModel, bBatch] : std::map<int, bool>{{1, true}, {2, false}, {3, true}}) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 1;
        info.mstrName = 'M' + std::to_string(iModel);
        info.mbIsBatchModel = bBatch;
        info.miClassNumber = iModel == 3 ? 3 : 2;
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    }
    project->InitModels();

    // One call of the trim: the model, the switch that keeps the rows of all phases, the caller's
    // row before and after it, and the rows that should be left.
    struct Case
    {
        int iModel;
        bool bAllPhases;
        int iRow;
        std::vector<float> kept; // the rows kept, by their values
        int iRowAfter;
    };
    // Model 1 keeps rows 3 and 4. Row 4 becomes the second kept row, so the index turns into 2;
    // row 1 is dropped and the next kept row, 3, now stands at 1. The values 0 and -1 point to no
    // row and pass through unchanged.
    const Case cases[] = {
        {1, false, 0, {3, 4}, 0},   {1, false, 1, {3, 4}, 1},         {1, false, 4, {3, 4}, 2},
        {1, false, -1, {3, 4}, -1}, {1, true, 2, {1, 2, 3, 4, 5}, 2}, {2, false, 2, {1, 2, 3, 4, 5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.iModel << " row " << c.iRow << " all " << c.bAllPhases);
        // Copied for every case, because the trim shortens the rows, the values and the index in
        // place.
        ObservationInfoVector rows = all;
        NCIntegralVector<unsigned int, 0u> varIDs(1);
        varIDs(1) = 77u;
        NCDataMatrix<float> values(5, 1);
        for (int r = 1; r <= 5; ++r)
            values(r, 1, static_cast<float>(r));
        int iRow = c.iRow;
        project->TrimPredictionData(c.iModel, rows, varIDs, values, iRow, c.bAllPhases);
        std::vector<float> kept;
        for (int r = 1; r <= values.SizeRows(); ++r)
            kept.push_back(values[r][1]);
        EXPECT_EQ(kept, c.kept);
        ASSERT_EQ(rows.Size(), static_cast<int>(c.kept.size()));
        // The values are the old row numbers, so c.kept gives the place of each expected
        // observation in the full list. This shows that observations and values were cut alike.
        for (int r = 1; r <= rows.Size(); ++r)
            EXPECT_EQ(rows[r], all[static_cast<int>(c.kept[static_cast<size_t>(r - 1)])]);
        EXPECT_EQ(iRow, c.iRowAfter);
    }

    // No row of phase 3: the model is named.
    ObservationInfoVector rows = all;
    NCIntegralVector<unsigned int, 0u> varIDs(1);
    NCDataMatrix<float> values(5, 1);
    int iRow = 0;
    try {
        project->TrimPredictionData(3, rows, varIDs, values, iRow, false);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "There are no observations in the predictionset for model M3.");
    }
    // The refusal leaves the caller's rows as they were and does not hand back an empty set.
    EXPECT_EQ(rows.Size(), 5);

    // Values of another row count than the observations are refused before
    // the phase's rows are picked; nothing changes.
    for (const int nRows : {7, 3}) {
        // Once more rows than the five observations and once fewer. Row 4 would be kept by the
        // phase filter, so an unchanged 4 together with the unchanged sizes shows that the check
        // came first.
        SCOPED_TRACE(nRows);
        ObservationInfoVector same = all;
        NCIntegralVector<unsigned int, 0u> ids(1);
        NCDataMatrix<float> other(nRows, 1);
        int iKeep = 4;
        EXPECT_EQ(ErrorTextOf([&] { project->TrimPredictionData(1, same, ids, other, iKeep, false); }),
                  std::to_string(nRows) + " rows of values for 5 observations.");
        EXPECT_EQ(same.Size(), 5);
        EXPECT_EQ(other.SizeRows(), nRows);
        EXPECT_EQ(iKeep, 4);
    }
}

// New class names are a change of the project: a host that saves a project
// when it reports changes keeps them.
TEST_F(Datasets, NewClassNamesAreAChangeThatIsSaved)
{
    // Starts from a saved state, so that a dirty project below can only come from the new class
    // names.
    ASSERT_TRUE(project->Save());
    ASSERT_FALSE(project->IsDirty());
    project->SetClassNames({"A", "B"});
    EXPECT_TRUE(project->IsDirty());
    // Saves under the same condition as a host that asks first. Without the dirty mark the names
    // would not be written, and the comparison after reopening would fail.
    if (project->IsDirty()) {
        ASSERT_TRUE(project->Save());
    }
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetClassNames(), (std::vector<std::string>{"A", "B"}));
}

// New class names drop the predictions of the active set and say so; the
// local-centring data of purged variables go with them, and data left
// empty leave no stream.
TEST_F(Datasets, ClassNamesAnnounceTheChangeAndLocalCenteringFollowsThePurge)
{
    std::vector<std::pair<bool, int>> raised;
    boost::signals2::scoped_connection c = NCSignals::ConnectPredsetChanged(
        [&](NCProject&, bool bFlag, int iNumber) { raised.emplace_back(bFlag, iNumber); });
    project->SetClassNames({"A", "B"});
    // Exactly one signal is expected, carrying true and the number of the active prediction set.
    EXPECT_EQ(raised, (std::vector<std::pair<bool, int>>{{true, project->GetActivePredictionset()}}));
    EXPECT_EQ(project->GetClassPhaseNumber("B"), 2);

    auto a = project->CreateDataset(Components("A", {"x"}, {"o1"}).get(), true, -1);
    auto b = project->CreateDataset(Components("B", {"y"}, {"o2"}).get(), true, -1);
    ASSERT_TRUE(a && b);
    // The identifiers are taken while the datasets are still held, since the entry for x is gone
    // from the project after the first deletion.
    const unsigned int x = a->GetVarIDs()[1];
    const unsigned int y = b->GetVarIDs()[1];
    a.reset();
    b.reset();
    LocalCenteringData data;
    data.AddInfo(2.0f, x, 1, "o1", -1, "");
    data.AddInfo(3.0f, y, 1, "o2", -1, "");
    project->AddLocalCenteringData(data);
    ASSERT_TRUE(source->StreamExists("ncLocalCenteringData"));

    // Deleting A purges x, and the centring value for x has to follow. The entry for y stays, and
    // with it the stream.
    ASSERT_TRUE(project->DeleteDataSet(1, true, true));
    const auto ids = project->GetLocalCenteringData()->GetVariableIDs();
    EXPECT_EQ(std::vector<unsigned int>(ids.begin(), ids.end()), std::vector<unsigned int>{y});
    EXPECT_TRUE(source->StreamExists("ncLocalCenteringData"));
    ASSERT_TRUE(project->DeleteDataSet(2, true, true));
    EXPECT_TRUE(project->GetLocalCenteringData()->IsEmpty());
    // The last entry went with y. An empty record is removed from the source and not stored as an
    // empty stream.
    EXPECT_FALSE(source->StreamExists("ncLocalCenteringData"));
}

namespace
{
std::vector<std::vector<float>> ReadReference()
{
    // A function that returns a value cannot use the fatal assertions. If the file is missing this
    // one only records the failure, the result is empty, and the size check of the caller ends the
    // case.
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "project" / "transpose_reference.txt");
    EXPECT_TRUE(in) << "run tests/fixtures/project/gen_transpose_reference.py";
    std::vector<std::vector<float>> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream is(line);
        std::vector<float> v;
        // Each number is read as double and then narrowed to float, the type of the dataset's
        // values.
        for (double d; is >> d;)
            v.push_back(static_cast<float>(d));
        lines.push_back(v);
    }
    return lines;
}

// Observations o1..o4, variables a (quantitative), q (qualitative), b.
std::unique_ptr<DatasetComponents> TransposeInput(const std::vector<float>& values)
{
    // No variables are passed in, so the bundle starts with four observations and no columns. The
    // three variables and a 4 x 3 matrix are put in place afterwards.
    auto comps = Components("T", {}, {"o1", "o2", "o3", "o4"});
    comps->mpVariableInfos->push_back(
        std::make_unique<QuantitativeVariableInfo>("a", UNIQUEID_UNKNOWN, "", -1, -1, VariableInfo::REGULAR_VARIABLE));
    comps->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("q", UNIQUEID_UNKNOWN, NCStringVector({"lo", "hi"}), ""));
    comps->mpVariableInfos->push_back(
        std::make_unique<QuantitativeVariableInfo>("b", UNIQUEID_UNKNOWN, "", -1, -1, VariableInfo::REGULAR_VARIABLE));
    NCDataMatrix<float> m(4, 3);
    // The reference lists the values row by row. Row 2, column 3 is element (2 - 1) * 3 + 2 = 5,
    // the same index that the failed transpose is checked against.
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c)
            m(r, c, values[static_cast<size_t>((r - 1) * 3 + (c - 1))]);
    *comps->mpDataMatrix = m;
    return comps;
}
} // namespace

TEST_F(Datasets, TransposeEqualsNumpysTransposeOfTheQuantitativeColumns)
{
    const auto ref = ReadReference();
    ASSERT_EQ(ref.size(), 2u);
    ASSERT_NE(project->CreateDataset(TransposeInput(ref[0]).get(), true, -1), nullptr);
    std::vector<int> transposed;
    // The signal is expected once, with the number of the dataset; the transposed data replace the
    // old ones under number 1.
    boost::signals2::scoped_connection c = NCSignals::ConnectDatasetTransposed(
        [&](NCProject&, const NCDataSet& ds) { transposed.push_back(ds.GetNumber()); });
    project->TransposeDataSet(1);
    EXPECT_EQ(transposed, std::vector<int>{1});
    const auto pNew = project->GetDataSet(1);
    ASSERT_NE(pNew, nullptr);
    // Only a and b become observations. The qualitative q has no numbers to turn round and is left
    // out, so three variables give two rows.
    ASSERT_EQ(pNew->SizeObservations(), 2);
    ASSERT_EQ(pNew->SizeVariables(), 4);
    EXPECT_EQ(pNew->GetObservationInfo(1)->GetUserID(1), "a");
    EXPECT_EQ(pNew->GetObservationInfo(2)->GetUserID(1), "b");
    EXPECT_EQ(pNew->GetVariableID(3, 1), "o3");
    const auto d = pNew->GetData(false, nullptr);
    // The reference is now two rows of four: row 2, column 3 is element (2 - 1) * 4 + 2 = 6.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(d[r][c], ref[1][static_cast<size_t>((r - 1) * 4 + (c - 1))]) << r << "," << c;
}

// Transposed, the dataset would share both variables and observations with
// another dataset: the user is told, and the new observations get names of
// their own and new identifiers.
TEST_F(Datasets, ATransposeThatWouldShareVariablesAndObservationsRenamesTheNewObservations)
{
    const auto ref = ReadReference();
    ASSERT_NE(project->CreateDataset(TransposeInput(ref[0]).get(), true, -1), nullptr);
    // Variables named like T's observations, observations named like T's variables.
    auto pOther = project->CreateDataset(Components("Other", {"o1", "o2"}, {"a", "b"}).get(), true, -1);
    ASSERT_NE(pOther, nullptr);
    // Remembers which observations belong to the other dataset, so that the new rows can be shown
    // to be separate entries and not the same ones under a new name.
    const auto otherObs = pOther->GetObservationInfoVector().ToUniqueIDVector();
    pOther.reset();
    project->TransposeDataSet(1);
    // The user is informed and not asked; the transpose goes on by itself.
    ASSERT_EQ(sink.mInformed.size(), 1u);
    EXPECT_EQ(sink.mInformed[0], "Transpose: In order to prevent datasets from having both common variables and "
                                 "observations, the primary observation IDs were automatically changed by adding a "
                                 "number.");
    const auto pNew = project->GetDataSet(1);
    ASSERT_NE(pNew, nullptr);
    ASSERT_EQ(pNew->SizeObservations(), 2);
    std::set<std::string> names;
    for (int r = 1; r <= 2; ++r) {
        const ObservationInfo* pRow = pNew->GetObservationInfo(r);
        names.insert(pRow->GetUserID(1));
        EXPECT_NE(pRow->GetUserID(1), r == 1 ? "a" : "b");
        // A new name alone would not be enough. With the same identifiers the two datasets would
        // still share their observations.
        EXPECT_EQ(std::find(otherObs.begin(), otherObs.end(), pRow->GetUniqueID()), otherObs.end());
    }
    EXPECT_EQ(names.size(), 2u);
    // The other dataset keeps its own observations.
    EXPECT_EQ(project->GetDataSet(2)->GetObservationInfo(1)->GetUserID(1), "a");
}

TEST_F(Datasets, FailedTransposeKeepsTheData)
{
    const auto ref = ReadReference();
    ASSERT_NE(project->CreateDataset(TransposeInput(ref[0]).get(), true, -1), nullptr);
    // A qualitative variable named like an observation: the transposed
    // variable o1 would clash with it.
    auto other = Components("Other", {}, {"p1"});
    other->mpVariableInfos->push_back(
        std::make_unique<QualitativeVariableInfo>("o1", UNIQUEID_UNKNOWN, NCStringVector({"s"}), ""));
    *other->mpDataMatrix = NCDataMatrix<float>(1, 1);
    ASSERT_NE(project->CreateDataset(other.get(), true, -1), nullptr);
    // The dataset has to be replaced under its own number, so the old one must be put back when
    // the new one cannot be created. The checks that follow look for its shape, a value and the
    // count of datasets.
    EXPECT_THROW(project->TransposeDataSet(1), NCError);
    const auto pKept = project->GetDataSet(1);
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(pKept->SizeObservations(), 4);
    EXPECT_EQ(pKept->SizeVariables(), 3);
    // Row 2, column 3 of the untouched data, found in the reference at (2 - 1) * 3 + 2 = 5.
    EXPECT_EQ(pKept->GetData(false, nullptr)[2][3], ref[0][5]);
    EXPECT_EQ(project->GetNumDataSets(), 2);

    // A batch project refuses at once.
    project->GetObservations().SetRawBatchID(1);
    // A batch identifier series is enough to make this a batch project, and the refusal comes
    // before the data are looked at.
    try {
        project->TransposeDataSet(1);
        FAIL();
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Transpose is not allowed for batch projects.");
    }
    project->GetObservations().SetRawBatchID(-1);
}

namespace
{
// New observation infos with the given identifiers (one row per info).
DatasetComponents::ObservationInfoList NewObservations(const std::vector<std::vector<std::string>>& rows)
{
    DatasetComponents::ObservationInfoList infos;
    for (const auto& ids : rows)
        infos.push_back(std::make_unique<ObservationInfo>(ids, UNIQUEID_UNKNOWN));
    return infos;
}
} // namespace

TEST(SeriesAlignment, BatchPhaseUnitAndIterationSeriesGoToPositionsTwoToFive)
{
    // Positions count from 1, with the primary name first. The batch, phase and iteration
    // positions go in and come back changed, and -1 stands for a series that was not named.
    struct Case
    {
        const char* name;
        std::vector<std::string> labels;
        std::vector<std::string> ids; // of the one new observation
        int iBatch, iPhase, iIteration;
        bool bBatch;
        std::vector<std::string> labelsAfter;
        std::vector<std::string> idsAfter;
        // Lists, for each series in use before the call, the position where it stands afterwards.
        // The list keeps its order and is not sorted.
        std::vector<int> usedAfter;
        int iBatchAfter, iPhaseAfter, iIterationAfter;
    };
    // In the first case A goes from 2 to 6, B from 3 to 7 and Batch from 4 to 2, so {1, 2, 3, 4}
    // becomes {1, 6, 7, 2}. In the second the iteration series goes from 2 to 3 when Batch moves
    // before it, then to 4 and 5 with the two insertions. Inserted series are not added to the
    // list.
    const std::vector<Case> cases{
        // The batch series named at 4 moves to 2; phase, unit and iteration
        // series are inserted; every used position follows.
        {"batch at 4",
         {"Obs", "A", "B", "Batch"},
         {"o1", "a1", "b1", "B1"},
         4,
         -1,
         -1,
         true,
         {"Obs", "Batch", "$PhaseID", "$UnitID", "$PhaseIterationID", "A", "B"},
         {"o1", "B1", "", "", "", "a1", "b1"},
         {1, 6, 7, 2},
         2,
         -1,
         -1},
        // The iteration series at 2 is pushed on by the move of the batch
        // series and by two insertions until it stands at 5.
        {"iteration moved by the others",
         {"Obs", "It", "X", "Batch"},
         {"o1", "i1", "x1", "B1"},
         4,
         -1,
         2,
         true,
         {"Obs", "Batch", "$PhaseID", "$UnitID", "It", "X"},
         {"o1", "B1", "", "", "i1", "x1"},
         {1, 5, 6, 2},
         2,
         -1,
         5},
        // Phase named at 3 stays; no batch: an empty series at 2.
        {"phase without batch",
         {"Obs", "X", "Phase"},
         {"o1", "x1", "p1"},
         -1,
         3,
         -1,
         true,
         {"Obs", "", "Phase", "$UnitID", "$PhaseIterationID", "X"},
         {"o1", "", "p1", "", "", "x1"},
         {1, 6, 3},
         -1,
         3,
         -1},
        // Outside batch data the inserted third series is the class series.
        {"class series",
         {"Obs"},
         {"o1"},
         -1,
         -1,
         -1,
         false,
         {"Obs", "", "$ClassID", "$UnitID", "$PhaseIterationID"},
         {"o1", "", "", "", ""},
         {1},
         -1,
         -1,
         -1},
        // Empty series at 2 to 5 already serve as placeholders.
        {"placeholders",
         {"Obs", "", "", "", "", "X"},
         {"o1", "", "", "", "", "x1"},
         -1,
         -1,
         -1,
         true,
         {"Obs", "", "", "", "", "X"},
         {"o1", "", "", "", "", "x1"},
         {1, 2, 3, 4, 5, 6},
         -1,
         -1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty table for each case, so the result depends on the incoming series alone.
        NCObservations project;
        auto infos = NewObservations({c.ids});
        std::vector<std::string> labels = c.labels;
        std::vector<int> used;
        // Every incoming series counts as used at the start, which makes each shift visible in the
        // result.
        for (size_t k = 1; k <= labels.size(); ++k)
            used.push_back(static_cast<int>(k));
        BatchImportSettings settings;
        settings.meProjectType = c.bBatch ? BatchImportSettings::eBatchProject : BatchImportSettings::eRegularProject;
        settings.miBatchSeries = c.iBatch;
        settings.miPhaseSeries = c.iPhase;
        settings.miPhaseIterationSeries = c.iIteration;
        // The labels, the identifiers of the observations, the used positions and the settings are
        // changed together. If one of them were left behind, a position would point to the wrong
        // series.
        FixBatchPhaseID(infos, labels, project, &settings, used, c.bBatch);
        EXPECT_EQ(labels, c.labelsAfter);
        EXPECT_EQ(infos[0]->GetUserIDs(), c.idsAfter);
        EXPECT_EQ(used, c.usedAfter);
        EXPECT_EQ(settings.miBatchSeries, c.iBatchAfter);
        EXPECT_EQ(settings.miPhaseSeries, c.iPhaseAfter);
        EXPECT_EQ(settings.miPhaseIterationSeries, c.iIterationAfter);
    }
}

TEST(SeriesAlignment, SecondarySeriesAreMatchedWithTheProjectsByLabel)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> projectLabels; // secondary series of the project
        std::vector<std::string> labels;
        std::vector<std::string> ids;
        std::vector<std::string> labelsAfter;
        std::vector<std::string> idsAfter;
        std::vector<int> usedAfter;
    };
    // The used positions of the first case go from {1, 2} to {1, 3} because "lot" moves behind the
    // project's "$BatchID". In the third case "lot" goes from 3 to 2 and A, standing on a position
    // of the project, is put behind both "Lot" series at 4.
    const std::vector<Case> cases{
        // Matched ignoring case, moved to the project's position, written in
        // the project's letter case; the project's series before it is empty.
        {"other case, other position",
         {"$BatchID", "Lot"},
         {"Name", "lot"},
         {"n", "v"},
         {"Name", "$BatchID", "Lot"},
         {"n", "", "v"},
         {1, 3}},
        // Unknown label on a position the project uses: behind every series.
        {"unknown label",
         {"$BatchID", "Lot"},
         {"Name", "Color"},
         {"n", "c"},
         {"Name", "$BatchID", "Lot", "Color"},
         {"n", "", "", "c"},
         {1, 4}},
        // Two project series of one label: the lower one is taken.
        {"repeated project label",
         {"Lot", "Lot"},
         {"Name", "A", "lot"},
         {"n", "a", "l"},
         {"Name", "Lot", "Lot", "A"},
         {"n", "l", "", "a"},
         {1, 2, 4}},
        // New series beyond the project's keep their positions.
        {"new series beyond",
         {"Lot"},
         {"Name", "LOT", "Extra"},
         {"n", "l", "e"},
         {"Name", "Lot", "Extra"},
         {"n", "l", "e"},
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NCObservations project;
        // The primary name holds position 1, so the first label added here becomes series 2 and
        // the next one series 3.
        for (const char* szLabel : c.projectLabels)
            project.AddSecondaryID(szLabel);
        auto infos = NewObservations({c.ids});
        std::vector<std::string> labels = c.labels;
        std::vector<int> used;
        for (size_t k = 1; k <= labels.size(); ++k)
            used.push_back(static_cast<int>(k));
        MatchSecondaryIDs(infos, labels, project, used);
        EXPECT_EQ(labels, c.labelsAfter);
        EXPECT_EQ(infos[0]->GetUserIDs(), c.idsAfter);
        // Sorted because these cases fix which positions are in use and not their order in the
        // list.
        std::sort(used.begin(), used.end());
        EXPECT_EQ(used, c.usedAfter);
    }

    // Labels equal to the project's, byte for byte: nothing moves.
    NCObservations project;
    project.AddSecondaryID("$BatchID");
    project.AddSecondaryID("Lot");
    std::vector<std::string> labels;
    // Takes the labels from the project itself, the primary one included, so they agree to the
    // last character.
    for (int k = 1; k <= project.GetNumIDs(); ++k)
        labels.push_back(project.GetIDLabelRaw(k));
    const std::vector<std::string> before = labels;
    auto infos = NewObservations({{"n", "b", "l"}});
    std::vector<int> used{1, 2, 3};
    MatchSecondaryIDs(infos, labels, project, used);
    EXPECT_EQ(labels, before);
    EXPECT_EQ(infos[0]->GetUserIDs(), (std::vector<std::string>{"n", "b", "l"}));
    // Compared without sorting, since not even the order may change when the labels agree from the
    // start.
    EXPECT_EQ(used, (std::vector<int>{1, 2, 3}));
}

namespace
{
// Gives the names in column order, unlike the sorted list for the whole project. The split cases
// depend on that order.
std::vector<std::string> DatasetVariableNames(const NCDataSet& ds)
{
    std::vector<std::string> names;
    for (int c = 1; c <= ds.SizeVariables(); ++c)
        names.push_back(ds.GetVariableInfo(c)->GetUserID(1));
    return names;
}

std::vector<std::string> DatasetObservationNames(const NCDataSet& ds)
{
    std::vector<std::string> names;
    for (int r = 1; r <= ds.SizeObservations(); ++r)
        names.push_back(ds.GetObservationInfo(r)->GetUserID(1));
    return names;
}

// Copies one column, counted from 1, out of the dataset's matrix, so that a moved variable can be
// checked together with its numbers.
std::vector<float> Column(const NCDataSet& ds, int c)
{
    const NCDataMatrix<float> m = ds.DoGetData(false, nullptr);
    std::vector<float> v;
    for (int r = 1; r <= m.SizeRows(); ++r)
        v.push_back(m[r][c]);
    return v;
}

// Stores a summary that names one dataset and then has the project build its model list again.
// That is enough for the dataset to count as one that a model depends on.
void AddModelOf(NCProject& project, int iModel, int iDataset)
{
    ModelInfo info;
    info.miModelNumber = iModel;
    info.meModelType = 1;
    info.mstrName = 'M' + std::to_string(iModel);
    info.mDatasets = {iDataset};
    project.SaveModelInfo(&info, ModelChangeInfo::Silent);
    project.InitModels();
}
} // namespace

// Removing variables or observations from a dataset: its summary is
// written again and what no dataset uses any more leaves the project.
TEST_F(Datasets, RemovingFromADatasetRewritesItsSummaryAndPurgesWhatNoneUses)
{
    auto a = project->CreateDataset(Components("A", {"x", "y"}, {"o1", "o2"}).get(), true, -1);
    auto b = project->CreateDataset(Components("B", {"y", "z"}, {"o2", "o3"}).get(), true, -1);
    ASSERT_TRUE(a && b);
    PurgeLog log;
    const std::vector<std::string>& events = log.mEvents;
    // A position in B and not an identifier: column 2 is z, which no other dataset uses.
    NCIntegralVector<int, -99> columns{2};
    ASSERT_TRUE(b->RemoveVariable(&columns, false, false));
    EXPECT_EQ(VariableNames(*project), (std::vector<std::string>{"x", "y"})); // y stays with A
    EXPECT_EQ(events, std::vector<std::string>{"vars 1"});
    // Drops the summary kept in memory, so that the next request has to read the stored one.
    // Without this the check could pass on a summary that was never written.
    project->ClearDatasetInfo(2);
    ASSERT_NE(project->GetDataSetSummary(2), nullptr);
    EXPECT_EQ(project->GetDataSetSummary(2)->GetVarIDs().Size(), 1); // as stored

    // Row 1 of A is o1, used by A alone. The shared o2 is not touched.
    NCIntegralVector<int, -99> rows{1};
    ASSERT_TRUE(a->RemoveObservation(&rows, false, false));
    EXPECT_EQ(ObservationNames(*project), (std::vector<std::string>{"o2", "o3"}));
    EXPECT_EQ(events, (std::vector<std::string>{"vars 1", "obs 1"}));
    project->ClearDatasetInfo(1);
    EXPECT_EQ(project->GetDataSetSummary(1)->GetObservationInfoVector().Size(), 1);
}

// A dataset split off another follows it in every model's dataset list;
// datasets of other projects are not this project's business.
TEST_F(Datasets, ASplitOffDatasetFollowsItsOriginalInTheModelsDatasetLists)
{
    // Holds the datasets for the whole case, as the signal further down needs the live objects.
    std::map<int, std::shared_ptr<NCDataSet>> datasets;
    for (const int n : {1, 3, 5, 7}) {
        const std::string strN = std::to_string(n);
        datasets[n] = project->CreateDataset(Components('D' + strN, {'v' + strN}, {'o' + strN}).get(), true, n);
        ASSERT_NE(datasets[n], nullptr) << n;
    }
    // Model 1 uses dataset 3, the one that is split, and model 2 does not. Only the first list may
    // grow.
    for (const auto& [iModel, list] : std::map<int, std::vector<int>>{{1, {1, 3, 5}}, {2, {1, 5}}}) {
        ModelInfo info;
        info.miModelNumber = iModel;
        info.meModelType = 1;
        info.mstrName = 'M' + std::to_string(iModel);
        info.mDatasets = list;
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
    }
    project->InitModels();

    std::shared_ptr<MemoryStreamSource> otherSource;
    // The other project reuses the numbers 3 and 7. A handler that compared numbers without
    // comparing projects would change model 1 by mistake.
    const auto other = NewMemoryProject(otherSource, "/a/b/Other.kdp");
    auto o3 = other->CreateDataset(Components("O3", {"w"}, {"p"}).get(), true, 3);
    auto o7 = other->CreateDataset(Components("O7", {"u"}, {"q"}).get(), true, 7);
    ASSERT_TRUE(o3 && o7);
    NCSignals::RaiseDatasetSplitVertically(*o3, *o7);
    EXPECT_EQ(project->GetModelInfo(1)->mDatasets, (std::vector<int>{1, 3, 5}));

    // The new dataset goes right behind the one it came from, between 3 and 5, and not to the end
    // of the list.
    NCSignals::RaiseDatasetSplitVertically(*datasets[3], *datasets[7]);
    EXPECT_EQ(project->GetModelInfo(1)->mDatasets, (std::vector<int>{1, 3, 7, 5}));
    EXPECT_EQ(project->GetModelInfo(2)->mDatasets, (std::vector<int>{1, 5}));
    // As stored.
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->GetModelInfo(1)->mDatasets, (std::vector<int>{1, 3, 7, 5}));
}

TEST_F(Datasets, SplitMovesTheChosenColumnsInTheirOrderIntoANewDatasetOfTheSameObservations)
{
    project->CreateDataset(Components("A", {"x", "y", "z", "w"}, {"o1", "o2", "o3"}).get(), true, -1);
    // The order matters: column 3 is named before column 1, so the new dataset begins with z.
    NCIntegralVector<int, -99> columns{3, 1};
    ASSERT_TRUE(ProjectUtilities::SplitDatasetVertically(*project, 1, columns, "S"));
    EXPECT_TRUE(sink.mQuestions.empty()); // nothing depends on A

    // Reopened: both datasets as saved.
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_EQ(reopened->GetNumDataSets(), 2);
    const auto a = reopened->GetDataSet(1);
    // GetDataSetNumber turns the second position into a number, so the case does not depend on
    // which number the split chose.
    const auto s = reopened->GetDataSet(reopened->GetDataSetNumber(2));
    ASSERT_TRUE(a && s);
    EXPECT_EQ(s->GetName(), "S");
    EXPECT_EQ(DatasetVariableNames(*s), (std::vector<std::string>{"z", "x"}));
    // Column z held 10 r + 3, which shows that the numbers moved with the name.
    EXPECT_EQ(Column(*s, 1), (std::vector<float>{13, 23, 33}));
    EXPECT_EQ(Column(*s, 2), (std::vector<float>{11, 21, 31}));
    EXPECT_EQ(DatasetObservationNames(*s), (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_EQ(DatasetVariableNames(*a), (std::vector<std::string>{"y", "w"}));
    // The second column left in A is w, the former fourth, with 14, 24 and 34. The remaining
    // columns have closed up.
    EXPECT_EQ(Column(*a, 2), (std::vector<float>{14, 24, 34}));
}

TEST_F(Datasets, SplitDatasetShowsTheIdentifierSeriesOfTheSplitOne)
{
    project->CreateDataset(Components("A", {"x", "y", "z"}, {"o1", "o2"}).get(), true, -1);
    auto& observations = project->GetObservations();
    auto& variables = project->GetVariables();
    // Both series are added after the dataset was made, so they get positions of their own behind
    // the primary names.
    const int obsSeries = observations.AddSecondaryID("Code");
    const int varSeries = variables.AddSecondaryID("Tag");
    const auto a = project->GetDataSet(1);
    for (int r = 1; r <= a->SizeObservations(); ++r)
        observations.GetInfo(a->GetObservationInfo(r)->GetUniqueID())
            ->SetUserID('C' + std::to_string(r), obsSeries, &observations);
    for (int c = 1; c <= a->SizeVariables(); ++c)
        variables.GetInfo(a->GetVarIDs()[c])->SetUserID('T' + std::to_string(c), varSeries, &variables);
    // A shows only the codes of its observations, and the tags of its
    // variables before their names; a new dataset would show every series.
    a->SetUsedAliases({obsSeries}, {varSeries, 1});
    // Stores the choice of series, which the reopened project further down must show for the old
    // dataset and for the new one.
    project->SaveDataSet(a);

    NCIntegralVector<int, -99> columns{3};
    ASSERT_TRUE(ProjectUtilities::SplitDatasetVertically(*project, 1, columns, "S"));
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    const auto s = reopened->GetDataSet(reopened->GetDataSetNumber(2));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetUsedObsAliases(), std::vector<int>{obsSeries});
    EXPECT_EQ(s->GetUsedVarAliases(), (std::vector<int>{varSeries, 1}));
    // The observations show their code alone, so the first identifier is "C2" and not "o2".
    EXPECT_EQ(s->GetObservationID(2, 1), "C2");
    // The split took the third variable. Its tag comes first and its name second, in the order
    // that A had chosen.
    EXPECT_EQ(s->GetVariableID(1, 1), "T3");
    EXPECT_EQ(s->GetVariableID(1, 2), "z");
    EXPECT_EQ(reopened->GetDataSet(1)->GetUsedVarAliases(), (std::vector<int>{varSeries, 1}));
}

TEST_F(Datasets, SplitAsksBeforeDeletingDependantsAndANoChangesNothing)
{
    project->CreateDataset(Components("A", {"x", "y", "z"}, {"o1", "o2"}).get(), true, -1);
    AddModelOf(*project, 1, 1);
    NCIntegralVector<int, -99> columns{2};
    sink.mAnswers = {0};
    EXPECT_FALSE(ProjectUtilities::SplitDatasetVertically(*project, 1, columns, "S"));
    ASSERT_EQ(sink.mQuestions, std::vector<std::string>{"Do you want to continue?"});
    // The details name the dataset and list what would be lost, so that the user can decide before
    // anything is deleted.
    EXPECT_EQ(sink.mDetails, std::vector<std::string>{
                                 "Split Dataset: The following models and datasets are dependent on dataset A and "
                                 "will be deleted if you split it.\n\nModel 1 'Untitled'\n"});
    // After a refusal the model, the number of datasets and the width of A are all as before. The
    // question therefore has to come ahead of the first change.
    EXPECT_EQ(project->GetNumModels(), 1);
    EXPECT_EQ(project->GetNumDataSets(), 1);
    EXPECT_EQ(project->GetDataSet(1)->SizeVariables(), 3);

    sink.mAnswers = {1};
    EXPECT_TRUE(ProjectUtilities::SplitDatasetVertically(*project, 1, columns, "S"));
    // The question is put again for the second attempt. The earlier refusal is not remembered.
    EXPECT_EQ(sink.mQuestions.size(), 2u);
    EXPECT_EQ(project->GetNumModels(), 0);
    EXPECT_EQ(project->GetNumDataSets(), 2);
    EXPECT_EQ(DatasetVariableNames(*project->GetDataSet(1)), (std::vector<std::string>{"x", "z"}));
}

TEST_F(Datasets, SplitRefusesBadColumnsBeforeAskingOrDeleting)
{
    project->CreateDataset(Components("A", {"x", "y"}, {"o1"}).get(), true, -1);
    AddModelOf(*project, 1, 1);
    // A has two columns, so 0 and 3 lie outside 1 to 2, and the last list names column 1 twice. A
    // repeated column cannot be moved a second time.
    for (const auto& bad :
         {NCIntegralVector<int, -99>{0}, NCIntegralVector<int, -99>{3}, NCIntegralVector<int, -99>{1, 2, 1}}) {
        // The loop variable is const, so the call gets a copy that it may change.
        NCIntegralVector<int, -99> columns = bad;
        EXPECT_THROW(ProjectUtilities::SplitDatasetVertically(*project, 1, columns, "S"), NCError);
    }
    NCIntegralVector<int, -99> none;
    // An empty choice is no error, just nothing to do, and gives false. An unknown dataset is an
    // error even when the choice is empty, as the next line shows.
    EXPECT_FALSE(ProjectUtilities::SplitDatasetVertically(*project, 1, none, "S"));
    EXPECT_THROW(ProjectUtilities::SplitDatasetVertically(*project, 7, none, "S"), NCError);
    // The model depends on A and would have led to a question. None was asked, so the columns were
    // checked first.
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_EQ(project->GetNumModels(), 1);
    EXPECT_EQ(project->GetNumDataSets(), 1);
    EXPECT_EQ(project->GetDataSet(1)->SizeVariables(), 2);
}

TEST_F(Datasets, YVariablesSplitUnderTheFirstFreeYNameAndRangesMoveToY)
{
    auto components = Components("Batch", {"a", "b", "c", "d", "e", "f"}, {"o1", "o2"});
    (*components->mpVariableInfos)[4]->SetBlock(VariableInfo::Y_BLOCK);
    (*components->mpVariableInfos)[5]->SetBlock(VariableInfo::Y_BLOCK);
    project->CreateDataset(components.get(), true, -1);
    project->CreateDataset(Components("Batch_Y", {"p"}, {"o3"}).get(), true, -1);
    project->CreateDataset(Components("Batch_Y2", {"q"}, {"o4"}).get(), true, -1);
    // "Batch_Y" and "Batch_Y2" are taken, so the search for a free name goes on to "Batch_Y3".
    // Only e and f are in the Y block and move.
    ASSERT_TRUE(ProjectUtilities::SplitXYDatasetVertically(*project, 1));
    const auto split = project->GetDataSet(project->GetDataSetNumber(4));
    EXPECT_EQ(split->GetName(), "Batch_Y3");
    EXPECT_EQ(DatasetVariableNames(*split), (std::vector<std::string>{"e", "f"}));
    // Nothing left in Y: nothing to split.
    EXPECT_FALSE(ProjectUtilities::SplitXYDatasetVertically(*project, 1));
    EXPECT_EQ(project->GetNumDataSets(), 4);

    // Reads the block of each remaining variable from the dataset at every call, so it shows the
    // state after each change; 0 is X and 1 is Y.
    const auto blocks = [&] {
        std::vector<int> b;
        const auto ds = project->GetDataSet(1);
        for (int c = 1; c <= ds->SizeVariables(); ++c)
            b.push_back(ds->GetVariableInfo(c)->GetBlock());
        return b;
    };
    ProjectUtilities::SetDatasetToYData(*project, 1, 3, 2); // reversed: 2..3
    // Columns 2 and 3, that is b and c, are now responses. Bounds given in the wrong order are
    // swapped and not refused.
    EXPECT_EQ(blocks(), (std::vector<int>{0, 1, 1, 0}));
    // The pair 0, 0 is a special case that stands for the whole dataset, not an empty range.
    ProjectUtilities::SetDatasetToYData(*project, 1, 0, 0); // every variable
    EXPECT_EQ(blocks(), (std::vector<int>{1, 1, 1, 1}));
    auto reopened = NCProject::GetProject(CopySource(*source), EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(reopened->GetDataSet(1)->GetYVariables(nullptr).Size(), 4);
}

// An impossible move of an identifier series is the item move's broken
// contract, and nothing is moved.
TEST(SeriesAlignment, AnImpossibleMoveIsTheItemMovesInternalError)
{
    // No observations are passed, so the labels alone show whether anything moved.
    DatasetComponents::ObservationInfoList infos;
    std::vector<std::string> labels{"Primary", "Batch", "Phase"};
    // Positions run from 1 to 3 here. The pairs cover a start below the range, a target above it,
    // a move onto itself and a start above it.
    for (const auto& [iFrom, iTo] : std::vector<std::pair<int, int>>{{0, 2}, {2, 4}, {2, 2}, {4, 1}}) {
        try {
            MoveSecondaryID(infos, labels, iFrom, iTo);
            ADD_FAILURE() << iFrom << " to " << iTo << ": nothing was thrown";
        } catch (const NCInternalError& e) {
            const std::string text = e.GetInvariantText();
            // The text has to name the function whose contract was broken, because the error is
            // raised there and not in MoveSecondaryID.
            EXPECT_NE(text.find("Internal error in VarObsInfo::MoveItem."), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with("false")) << text;
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"Primary", "Batch", "Phase"}));
    }
}
