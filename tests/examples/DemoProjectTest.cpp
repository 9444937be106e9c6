// The program's project files: what fit --save stores predicts the same
// after reopening, a second fit adds a model to the file, and no failure of
// a save, a crash half-way included, damages the file that was there.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "DemoRun.h"
#include "utl/json_parser.h"
#include "utl/json_value.h"

using namespace demo_test;

namespace
{
json_value RunOk(const std::vector<std::string>& args)
{
    const RunResult r = RunDemo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? json_parse(r.out) : json_value();
}

json_value Predict(const std::string& project, int model)
{
    return RunOk({"predict", "--project", project, "--model", std::to_string(model), "--csv", kNewData});
}

// The example data with other observation names: a dataset the project may
// take beside the first (a dataset with the same observations and variables
// as another is refused).
std::string OtherRuns(const std::string& folder)
{
    std::string text = ReadAll(kData);
    for (std::size_t at = text.find("\nR"); at != std::string::npos; at = text.find("\nR", at + 1))
        text[at + 1] = 'B';
    const std::string path = folder + "/other_runs.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The members that describe the model in both outputs.
void ExpectSameModel(const json_value& fit, const json_value& predicted)
{
    for (const char* key : {"method", "model", "x_names", "components", "DModX_crit", "T2_crit"})
        EXPECT_EQ(fit.get_child(key), predicted.get_child(key)) << key;
    if (fit.has_child("y_names")) {
        EXPECT_EQ(fit.get_child("y_names"), predicted.get_child("y_names"));
    }
}
} // namespace

TEST(DemoProject, SavedModelsPredictTheSameAfterReopening)
{
    const std::string folder = TempFolder("reopen");
    for (const char* method : {"pca", "pls", "opls"}) {
        SCOPED_TRACE(method);
        const std::string project = folder + "/" + method + ".dkp";
        const json_value fit = RunOk({"fit", "--csv", kData, "--method", method, "--y", "yield,purity", "--predict",
                                      kNewData, "--save", project});
        EXPECT_EQ(fit.get_child("project").get_string(), project);
        const json_value reopened = Predict(project, 1);
        ExpectSameModel(fit, reopened);
        // Bit for bit the same numbers: scores, distances, T2 and, with Y,
        // predicted Y and its limits.
        EXPECT_EQ(fit.get_child("prediction"), reopened.get_child("prediction"));
        EXPECT_EQ(reopened.get_child("prediction").has_child("Y"), std::string(method) != "pca");
    }
    // Nothing but the projects is left in the folder.
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"opls.dkp", "pca.dkp", "pls.dkp"}));
    std::filesystem::remove_all(folder);
}

TEST(DemoProject, FitIntoAnExistingProjectAddsAModel)
{
    const std::string folder = TempFolder("existing");
    const std::string project = folder + "/plant.dkp";
    RunOk({"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity", "--save", project});
    const json_value first = Predict(project, 1);

    const json_value second =
        RunOk({"fit", "--csv", OtherRuns(folder), "--method", "pca", "--components", "2", "--save", project});
    EXPECT_EQ(second.get_child("model").get_integer(), 2);
    EXPECT_EQ(second.get_child("observations").get_child(0).get_string(), "B01");
    EXPECT_EQ(Predict(project, 1), first);
    EXPECT_EQ(Predict(project, 2).get_child("method").get_string(), "pca");

    // The same data again: the library refuses a second dataset with the
    // observations and variables of the first. The file keeps its bytes.
    const std::string before = ReadAll(project);
    const RunResult again = RunDemo({"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--save", project});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("kaltra-demo: KR_FinishImportDataset failed: "), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("common observations and variables"), std::string::npos) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
    EXPECT_EQ(ReadAll(project), before);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"other_runs.csv", "plant.dkp"}));
    std::filesystem::remove_all(folder);
}

TEST(DemoProject, InterruptedSaveLeavesThePreviousProject)
{
    // A write function loaded in front of the C library's counts the writes
    // to the files of the project's folder and fails one of them (and every
    // later one: a full disk), or ends the program there (a crash).
    const std::string folder = TempFolder("interrupted");
    const std::string project = folder + "/plant.dkp";
    const std::string other = OtherRuns(TempFolder("interrupted_data"));
    RunOk({"fit", "--csv", kData, "--method", "pls", "--y", "yield,purity", "--save", project});
    const std::string original = ReadAll(project);
    const json_value prediction = Predict(project, 1);
    const std::vector<std::string> fit = {"fit", "--csv",        other,    "--method", "pls",
                                          "--y", "yield,purity", "--save", project};
    const std::string report = folder + "_count.txt";
    auto environment = [&](const std::string& extra) {
        return std::vector<std::string>{"LD_PRELOAD=" + Quote(KR_FAILING_WRITE_LIBRARY),
                                        // a sanitizer runtime accepts a library loaded before it
                                        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"",
                                        "KR_FAIL_WRITE_PREFIX=" + Quote(folder + "/"), extra};
    };

    // A clean run counts the writes of the whole fit, the save included, and
    // is undone again.
    ASSERT_EQ(RunDemo(fit, environment("KR_FAIL_WRITE_REPORT=" + Quote(report))).status, 0);
    const long writes = std::stol(ReadAll(report));
    std::remove(report.c_str());
    ASSERT_GT(writes, 10);
    std::ofstream(project, std::ios::binary | std::ios::trunc) << original;

    int runs = 0;
    for (const long n : {1L, 2L, 3L, writes / 4, writes / 2, 3 * writes / 4, writes - 2, writes - 1, writes})
        for (const char* mode : {"fail", "exit"}) {
            SCOPED_TRACE(std::string(mode) + " at write " + std::to_string(n) + " of " + std::to_string(writes));
            const RunResult r = RunDemo(
                fit, environment("KR_FAIL_WRITE_MODE=" + std::string(mode) + " KR_FAIL_WRITE_AT=" + std::to_string(n)));
            EXPECT_EQ(r.out, "");
            if (std::string(mode) == "fail") {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err.rfind("kaltra-demo: ", 0), 0u) << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                // A failed run removes its work file.
                EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"plant.dkp"});
            } else {
                EXPECT_EQ(r.status, 86);
                // A crash may leave the work file beside the project, under
                // a name of its own.
                for (const auto& name : FilesIn(folder))
                    if (name != "plant.dkp") {
                        EXPECT_EQ(name.rfind("plant.saving-", 0), 0u) << name;
                        std::filesystem::remove(folder + "/" + name);
                    }
            }
            // The previous project is there, byte for byte, and opens with its
            // one model.
            EXPECT_EQ(ReadAll(project), original);
            EXPECT_EQ(Predict(project, 1), prediction);
            EXPECT_EQ(RunDemo({"predict", "--project", project, "--model", "2", "--csv", kNewData}).status, 2);
            ++runs;
        }
    EXPECT_EQ(runs, 18);

    // One write more than the run needs: the fit completes.
    const RunResult done =
        RunDemo(fit, environment("KR_FAIL_WRITE_MODE=fail KR_FAIL_WRITE_AT=" + std::to_string(writes + 1)));
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(Predict(project, 1), prediction);
    EXPECT_EQ(Predict(project, 2).get_child("model").get_integer(), 2);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(std::filesystem::path(other).parent_path());
}

// A run killed at its rename leaves its work file and the library's file of
// the save beside it. The next fit --save of the project removes those of
// processes that no longer run, and nothing else: not the files of a
// running process (this test's), of another project, or of another form.
TEST(DemoProject, FitRemovesTheWorkFilesOfRunsThatNoLongerRun)
{
    const std::string folder = TempFolder("stale");
    // A process id that names no running process: a child that has ended
    // and been waited for.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(::getpid());
    const std::string hex = "-0123456789abcdef";
    // A name long enough for the library to cut it before its tail.
    const std::string longStem(220, 'p');
    const auto plant = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "left"; };
    const std::vector<std::string> gone = {
        "plant.saving-" + dead + ".dkp",
        "plant.saving-" + dead + ".dkp.saving-" + dead + hex,
        longStem + ".saving-" + dead + ".dkp",
        (longStem + ".saving-" + dead + ".dkp").substr(0, 200) + ".saving-" + dead + hex,
    };
    std::vector<std::string> kept = {
        "plant.saving-" + live + ".dkp",
        "plant.saving-" + live + ".dkp.saving-" + live + hex,
        "other.saving-" + dead + ".dkp",
        "plant.saving-" + dead + ".dkp.bak",
        "plant.saving-" + dead + ".dkp.saving-" + dead + "-0123",
        "plant.saving-x" + dead + ".dkp",
    };
    for (const auto& names : {gone, kept})
        for (const auto& name : names)
            plant(name);
    RunOk({"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--save", folder + "/plant.dkp"});
    RunOk({"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--save", folder + "/" + longStem + ".dkp"});
    kept.push_back("plant.dkp");
    kept.push_back(longStem + ".dkp");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FilesIn(folder), kept);
    std::filesystem::remove_all(folder);
}
