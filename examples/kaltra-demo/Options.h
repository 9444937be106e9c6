// The command line of the example program:
//   kaltra-demo fit --csv FILE --method pca|pls|opls [--y NAME,NAME...]
//       [--components N|auto] [--scaling uv|ctr|par] [--cv-groups G]
//       [--predict FILE] [--threads N] [--save PROJECT]
//   kaltra-demo predict --project PROJECT --model N --csv FILE [--threads N]
// X holds every column not named by --y, also for pca. --threads sets the
// library's multithreading switch (1: off).
#pragma once

#include <string>
#include <vector>

namespace demo
{
enum class Command
{
    Fit,
    Predict
};

enum class Method
{
    PCA,
    PLS,
    OPLS
};

enum class Scaling
{
    UnitVariance, // centred, divided by the standard deviation (n - 1)
    Centre,       // centred only
    Pareto        // centred, divided by the square root of the standard deviation
};

struct Options
{
    Command command = Command::Fit;
    std::string csvFile;
    Method method = Method::PCA;
    std::vector<std::string> responses;
    int components = 0; // 0: automatic, by cross-validation
    Scaling scaling = Scaling::UnitVariance;
    int cvGroups = 7;
    std::string predictFile;
    int threads = 0;         // 0: leave the library's multithreading switch alone
    std::string saveProject; // fit: the project file to save into (new or existing)
    std::string project;     // predict: the project file to read
    int model = 0;           // predict: the model's number in the project
};

// Throws DemoError with a one-line reason for a bad command line.
Options ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;
} // namespace demo
