// The configuration files (INI and XML sections) are written back through
// the atomic writer: every write, file sync and rename failing once makes
// Flush answer false and leaves the previous file byte for byte, with
// nothing beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "FileFaultDriver.h"
#include "utl/IniSection.h"
#include "utl/XmlSection.h"

namespace
{
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ConfigurationCase
{
    const char* szName;
    const char* szFile;
    const char* szPrevious;
    std::function<std::unique_ptr<ConfigurationSection>(const std::string&)> open;
};

TEST(ConfigurationSave, EveryFailureOfAFlushKeepsThePreviousFile)
{
    const ConfigurationCase cases[] = {
        {"ini", "settings.ini", "[Main]\nA=1\n",
         [](const std::string& path) { return std::make_unique<IniFileSection>(path.c_str(), "Main"); }},
        {"xml", "settings.xml", "<?xml version=\"1.0\"?>\n<Main A=\"1\"/>\n",
         [](const std::string& path) { return TinyXML2Section(path).CreateSubSection("Main"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        char pattern[] = "/tmp/kr_configsave_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path dir(pattern);
        const fs::path file = dir / c.szFile;
        std::unique_ptr<ConfigurationSection> section;
        const int runs = ForEachFileFault(
            [&] {
                section.reset(); // an INI section writes back when it goes
                std::ofstream(file, std::ios::binary | std::ios::trunc) << c.szPrevious;
                section = c.open(file.string());
                ASSERT_TRUE(section->WriteKey("A", "2"));
                ASSERT_TRUE(section->WriteKey("Long", std::string(70000, 'v').c_str()));
            },
            [&] { return section->Flush(); },
            [&](bool ok, const FileFaultCase&) {
                EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
                const std::string text = ReadText(file);
                if (ok) {
                    EXPECT_NE(text.find(std::string(70000, 'v')), std::string::npos);
                } else {
                    EXPECT_EQ(text, c.szPrevious);
                }
            });
        EXPECT_GE(runs, 3);
        section.reset();
        fs::remove_all(dir);
    }
}
} // namespace
