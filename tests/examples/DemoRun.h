// Running the built kaltra-demo program from the tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace demo_test
{
struct RunResult
{
    // Exit code of the run, or -1 when the shell did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps every byte, so tests can compare whole files. A file that cannot be opened
// reads as an empty string.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test processes running at once apart; within one process the same name
// gives the same path.
inline std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "kaltra_demo_" + std::to_string(::getpid()) + "_" + name;
}

// Makes one shell word of any text: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program; `environment` holds NAME=value settings for its run.
inline RunResult RunDemo(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    const std::string out = TempPath("out.txt");
    const std::string err = TempPath("err.txt");
    std::string command;
    // Settings go in unquoted, so the shell expands variables in them and one string may hold
    // several; callers quote the values.
    for (const auto& setting : environment)
        command += setting + " ";
    command += Quote(KR_DEMO_PROGRAM);
    for (const auto& a : args)
        command += ' ' + Quote(a);
    command += " >" + Quote(out) + " 2>" + Quote(err);
    // Both output files have fixed names per process, so runs within one process must not overlap.
    const int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

inline std::string WriteFile(const std::string& name, const std::string& text)
{
    const std::string path = TempPath(name);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A fresh empty folder for the files of one test.
inline std::string TempFolder(const std::string& name)
{
    const std::string path = TempPath(name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

inline const std::string kData = std::string(KR_EXAMPLE_DATA_DIR) + "/process.csv";
inline const std::string kNewData = std::string(KR_EXAMPLE_DATA_DIR) + "/process_new.csv";
} // namespace demo_test
