// The program's answer to bad input: one line on standard error, exit
// status 2, nothing on standard output.
#include <algorithm>
#include <filesystem>

#include "DemoRun.h"

using namespace demo_test;

// Every case fails before any result is printed, so standard output must stay empty.
TEST(DemoErrors, ErrorsGiveOneLineAndStatusTwo)
{
    const std::string malformed = WriteFile("malformed.csv", "run,a,b\nR1,1,2\nR2,3\nR3,5,6\n");
    const std::string notNumber = WriteFile("text.csv", "run,a,b\nR1,1,2\nR2,3,high\n");
    // Serves two cases: as prediction data it lacks the variable 'temp', and as the data to fit it
    // has a single observation.
    const std::string oneRow = WriteFile("one.csv", "run,a,b\nR1,1,2\n");
    // Column b is 7 in every row, while a and c vary, so the message must name b.
    const std::string flat = WriteFile("flat.csv", "run,a,b,c\nR1,1,7,1\nR2,3,7,2\nR3,2,7,4\n");
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"fit", "--csv", "/nonexistent/x.csv", "--method", "pca"}, "cannot open /nonexistent/x.csv"},
        {{"fit", "--csv", malformed, "--method", "pca"}, malformed + " line 3: 2 cells where the header has 3"},
        {{"fit", "--csv", notNumber, "--method", "pca"}, notNumber + " line 3: 'high' in column 'b' is not a number"},
        {{"fit", "--csv", kData, "--method", "pls", "--y", "yield,colour"}, "unknown variable 'colour'"},
        {{"fit", "--csv", kData, "--method", "pca", "--predict", oneRow}, oneRow + " has no variable 'temp'"},
        {{"fit", "--csv", oneRow, "--method", "pca"}, oneRow + " has fewer than 2 observations"},
        {{"fit", "--csv", flat, "--method", "pca"}, "variable 'b' has no variance"},
        {{"fit", "--csv", kData, "--method", "pls"}, "--y NAME,... is required for pls and opls"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunDemo(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // The whole of standard error is compared, so a second line or a missing line end fails
        // the case too.
        EXPECT_EQ(r.err, "kaltra-demo: " + c.message + "\n");
    }
    // The checks in the loop are EXPECT, which do not leave the test, so a failed case still
    // reaches this removal.
    for (const auto* path : {&malformed, &notNumber, &oneRow, &flat})
        std::remove(path->c_str());
}

// The cases share one folder and its files, and each must leave them as it found them, so a later
// case can rely on the same state.
TEST(DemoErrors, ProjectErrorsGiveOneLineAndLeaveTheFiles)
{
    // Each case: the command line, the message, and the file that must keep
    // its bytes (or stay absent).
    const std::string folder = TempFolder("project_errors");
    const std::string junk = folder + "/junk.dkp";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a run opens it.
    std::ofstream(junk, std::ios::binary) << "not a project";
    const std::string project = folder + "/plant.dkp";
    // Saves the project that later cases open: model 1 exists in it and model 2 does not. ASSERT
    // stops here on failure, since those cases would otherwise fail with misleading messages.
    ASSERT_EQ(RunDemo({"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--save", project}).status, 0);
    // Has temp but not pressure, so the run gets past the first variable and fails on the second.
    const std::string lacking = WriteFile("lacking.csv", "run,temp\nA,1\n");
    // Never created here: two cases read from or save to this path, and a failed fit must not
    // leave a new project there.
    const std::string absent = folder + "/absent.dkp";
    const struct
    {
        std::vector<std::string> args;
        std::string message;
        // Usually the path given on the command line; where that is the folder itself, the project
        // inside it is watched instead.
        std::string file;
    } cases[] = {
        {{"predict", "--project", absent, "--model", "1", "--csv", kNewData},
         "KR_OpenProject failed for " + absent + ": The given file does not exist on disk.",
         absent},
        {{"predict", "--project", junk, "--model", "1", "--csv", kNewData},
         "KR_OpenProject failed for " + junk + ": The file is not a project file: it is not a compound file.",
         junk},
        {{"fit", "--csv", kData, "--method", "pca", "--save", junk},
         "KR_OpenProject failed for " + junk + ": The file is not a project file: it is not a compound file.",
         junk},
        {{"fit", "--csv", kData, "--method", "pca", "--save", folder}, folder + " is not a project file", project},
        {{"predict", "--project", project, "--model", "2", "--csv", kNewData}, project + " has no model 2", project},
        {{"predict", "--project", project, "--model", "1", "--csv", lacking},
         lacking + " has no variable 'pressure'",
         project},
        {{"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--predict", lacking, "--save", absent},
         lacking + " has no variable 'pressure'",
         absent},
        {{"fit", "--csv", kData, "--method", "pls", "--y", "yield", "--cv-groups", "41", "--save", absent},
         "KR_SetCVGroupAsEveryNthObservation failed: Cannot set the number of cross validation groups. The maximum "
         "number allowed for this model is 40.",
         absent},
    };
    for (const auto& c : cases) {
        // Taken right before the run, so each case is compared with its own starting state.
        const bool existed = std::filesystem::exists(c.file);
        const std::string before = existed ? ReadAll(c.file) : "";
        const RunResult r = RunDemo(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "kaltra-demo: " + c.message + "\n");
        EXPECT_EQ(std::filesystem::exists(c.file), existed) << c.message;
        // An absent file has no bytes to compare; the check above already requires that it is
        // still absent.
        if (existed) {
            EXPECT_EQ(ReadAll(c.file), before) << c.message;
        }
    }
    // No work file is left behind.
    std::vector<std::string> names;
    // Looks at the folder after all the runs, so a leftover from any of them shows up here.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of directory iteration is unspecified, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"junk.dkp", "plant.dkp"}));
    std::filesystem::remove_all(folder);
    // This file lies outside the folder, as the list of names above shows, so it is removed on its
    // own.
    std::remove(lacking.c_str());
}
