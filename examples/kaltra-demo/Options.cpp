#include "Options.h"

#include <charconv>
#include <initializer_list>
#include <utility>

#include "DemoError.h"

namespace demo
{
const char* const kUsage =
    "usage: kaltra-demo fit --csv FILE --method pca|pls|opls [--y NAME,NAME...] "
    "[--components N|auto] [--scaling uv|ctr|par] [--cv-groups G] [--predict FILE] [--threads N] "
    "[--save PROJECT] | kaltra-demo predict --project PROJECT --model N --csv FILE [--threads N]";

namespace
{
int ParseCount(const std::string& option, const std::string& text, int least)
{
    int v = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || v < least)
        throw DemoError(option + " expects a whole number of at least " + std::to_string(least) + ", not '" + text +
                        "'");
    return v;
}

// The value of a choice among named alternatives.
template <typename T>
T Choose(const std::string& option, const std::string& value, std::initializer_list<std::pair<const char*, T>> choices,
         const char* listed)
{
    for (const auto& [name, choice] : choices)
        if (value == name)
            return choice;
    throw DemoError(option + " must be " + listed + ", not '" + value + "'");
}

std::vector<std::string> SplitNames(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        names.push_back(text.substr(start, comma - start));
        if (names.back().empty())
            throw DemoError("--y has an empty name in '" + text + "'");
        if (comma == std::string::npos)
            return names;
        start = comma + 1;
    }
}

// Sets one option of the fit command; false when it is none.
bool SetFitOption(Options& o, const std::string& option, const std::string& value, bool& haveMethod)
{
    if (option == "--method") {
        o.method = Choose<Method>(option, value, {{"pca", Method::PCA}, {"pls", Method::PLS}, {"opls", Method::OPLS}},
                                  "pca, pls or opls");
        haveMethod = true;
    } else if (option == "--y")
        o.responses = SplitNames(value);
    else if (option == "--components")
        o.components = value == "auto" ? 0 : ParseCount(option, value, 1);
    else if (option == "--scaling")
        o.scaling = Choose<Scaling>(option, value,
                                    {{"uv", Scaling::UnitVariance}, {"ctr", Scaling::Centre}, {"par", Scaling::Pareto}},
                                    "uv, ctr or par");
    else if (option == "--cv-groups")
        o.cvGroups = ParseCount(option, value, 2);
    else if (option == "--predict")
        o.predictFile = value;
    else if (option == "--save")
        o.saveProject = value;
    else
        return false;
    return true;
}

// Sets one option of the predict command; false when it is none.
bool SetPredictOption(Options& o, const std::string& option, const std::string& value)
{
    if (option == "--project")
        o.project = value;
    else if (option == "--model")
        o.model = ParseCount(option, value, 1);
    else
        return false;
    return true;
}
} // namespace

Options ParseOptions(const std::vector<std::string>& args)
{
    if (args.empty() || (args[0] != "fit" && args[0] != "predict"))
        throw DemoError(kUsage);
    Options o;
    o.command = args[0] == "fit" ? Command::Fit : Command::Predict;
    bool haveMethod = false;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size())
            throw DemoError(option + " needs a value");
        const std::string& value = args[i + 1];
        if (option == "--csv")
            o.csvFile = value;
        else if (option == "--threads")
            o.threads = ParseCount(option, value, 1);
        else if (!(o.command == Command::Fit ? SetFitOption(o, option, value, haveMethod)
                                             : SetPredictOption(o, option, value)))
            throw DemoError("unknown option '" + option + "' for " + args[0]);
    }
    if (o.csvFile.empty())
        throw DemoError("--csv FILE is required");
    if (o.command == Command::Predict) {
        if (o.project.empty())
            throw DemoError("--project PROJECT is required");
        if (o.model == 0)
            throw DemoError("--model N is required");
        return o;
    }
    if (!haveMethod)
        throw DemoError("--method pca|pls|opls is required");
    if (o.method != Method::PCA && o.responses.empty())
        throw DemoError("--y NAME,... is required for pls and opls");
    return o;
}
} // namespace demo
