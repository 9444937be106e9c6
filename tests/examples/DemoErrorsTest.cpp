// The program's answer to bad input: one line on standard error, exit
// status 2, nothing on standard output.
#include "DemoRun.h"

using namespace demo_test;

TEST(DemoErrors, ErrorsGiveOneLineAndStatusTwo)
{
    const std::string malformed = WriteFile("malformed.csv", "run,a,b\nR1,1,2\nR2,3\nR3,5,6\n");
    const std::string notNumber = WriteFile("text.csv", "run,a,b\nR1,1,2\nR2,3,high\n");
    const std::string oneRow = WriteFile("one.csv", "run,a,b\nR1,1,2\n");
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
    for (const auto& c : cases)
    {
        const RunResult r = RunDemo(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "kaltra-demo: " + c.message + "\n");
    }
    for (const auto* path : {&malformed, &notNumber, &oneRow, &flat})
        std::remove(path->c_str());
}
