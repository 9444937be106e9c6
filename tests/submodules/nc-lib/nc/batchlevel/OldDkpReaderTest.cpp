// The reader of project files older than release 12 refuses every file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nc/batchlevel/OldDkpReader.h"

TEST(OldDkpReader, RefusesEveryFileAndPassesErrorsToTheHost)
{
    OldDkpReader reader;
    EXPECT_FALSE(reader.CanConvertOldDkps());
    EXPECT_EQ(reader.ConvertDkp("/no/such/project.dkp"), 0);
    EXPECT_EQ(reader.ConvertDkp(""), 0);
    EXPECT_EQ(reader.GetProjectID(), 0xC271D501u);
    EXPECT_EQ(reader.GetProjectType(), 0);

    OldDkpReader::SetPluginPath("/opt/plugins");
    EXPECT_EQ(OldDkpReader::GetPluginPath(), "/opt/plugins");
    OldDkpReader::SetPluginPath("");

    // Without a callback nothing is reported; with one, its answer.
    EXPECT_FALSE(reader.ReportError("lost"));
    std::vector<std::string> told;
    bool bAnswer = true;
    const std::function<bool(const std::string&)> callback = [&](const std::string& s) {
        told.push_back(s);
        return bAnswer;
    };
    reader.mpErrorCallback = &callback;
    EXPECT_TRUE(reader.ReportError("first"));
    bAnswer = false;
    EXPECT_FALSE(reader.ReportError("second"));
    EXPECT_FALSE(reader.ReportError(nullptr));
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second", ""}));

    // A callback installed without a function is no missing callback.
    const std::function<bool(const std::string&)> empty;
    reader.mpErrorCallback = &empty;
    EXPECT_THROW(reader.ReportError("third"), std::bad_function_call);
}
