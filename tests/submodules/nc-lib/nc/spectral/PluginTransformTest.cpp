// Plug-in filters: the folder scan and its refusals, the compiled plug-in
// interface with the test plug-ins of plugins/, script filters run through
// counting stand-ins for the host's functions, trust, names, summaries and
// the stored form.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "FilterStreamTestUtil.h"
#include "SpectralTestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "utl/Exception.h"
#include "utl/Log.h"

namespace fs = std::filesystem;

namespace
{
// The plug-ins built beside this test executable.
std::string BuiltPlugin(const std::string& name)
{
    // Resolves the running executable through /proc, which makes the result independent of the
    // working directory. The name "doubler" becomes plugins/doubler.so beside the executable.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "plugins" / (name + ".so")).string();
}

// A fresh folder only this user may write to, removed at the end.
struct PluginFolder
{
    std::string mPath;
    PluginFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array. The resulting path has the length of the template, which a later test relies on
        // when it patches a stored path.
        char sz[] = "/tmp/kr_plugins_XXXXXX";
        mPath = ::mkdtemp(sz);
        ::chmod(mPath.c_str(), 0755);
    }
    ~PluginFolder() { fs::remove_all(mPath); }
    // Copies a built plug-in under any name the test wants and returns the full path, which is how
    // tests recognise the registered filter. The mode is set by chmod after the copy, so neither
    // the source file's permissions nor the umask can alter it.
    std::string Add(const std::string& plugin, const std::string& name, mode_t mode = 0755) const
    {
        const std::string target = mPath + "/" + name;
        fs::copy_file(BuiltPlugin(plugin), target, fs::copy_options::overwrite_existing);
        ::chmod(target.c_str(), mode);
        return target;
    }
};

// Puts the registry back to its defaults without a folder.
void ResetRegistry()
{
    auto& loader = SpectralFilterLoader::Instance();
    loader.SetCPluginPath("");
    // Dropping the initialiser matters as much as dropping the filters: tests install lambdas that
    // refer to their local variables, and these must not be called once the test has returned.
    loader.SetPythonPlugins({}, nullptr);
    loader.Clear();
    (void)SpectralFilterLoader::Instance();
}

// Picks the plug-ins out of the registry, which also holds the built-in filters. The pointers are
// borrowed: the registry owns the filters, so they must not be used after it is reset or scanned
// again.
std::vector<const PluginTransform*> RegisteredPlugins()
{
    std::vector<const PluginTransform*> plugins;
    for (const auto& pFilter : SpectralFilterLoader::Instance().mFilters)
        if (const auto* p = dynamic_cast<const PluginTransform*>(pFilter.get()))
            plugins.push_back(p);
    return plugins;
}

// Records every log entry.
class CaptureLogger : public Log::ILogger
{
public:
    // The list is static so that tests can reach it after the logger itself has been handed over
    // to Log. It is never emptied; entries of earlier scans stay in it.
    static std::vector<std::string>& Entries()
    {
        static std::vector<std::string> entries;
        return entries;
    }
    Log::Importance GetLogLevel() const override { return Log::Debug; }
    void SetLogLevel(Log::Importance) override {}
    void LogMessage(const char*, const char*, const char* szText, Log::Importance) override
    {
        Entries().emplace_back(szText);
    }
    bool GetBuffer(char*, std::size_t) override { return false; }
    long GetMaxFileSize() const override { return 0; }
    void SetMaxFileSize(long) override {}
};

// Looks for the text anywhere inside an entry, so callers need not know what else an entry
// contains.
bool Logged(const std::string& strPart)
{
    for (const auto& entry : CaptureLogger::Entries())
        if (entry.find(strPart) != std::string::npos)
            return true;
    return false;
}

// The host's six functions as counting stand-ins: the transform adds 1 to
// every value (or drops a row), the set-up pickles the settings.
struct Host
{
    int transforms = 0;
    int summaries = 0;
    int setups = 0;
    // Minus one means that no set-up has run, which keeps that case apart from a set-up on zero
    // variables.
    int setupVariables = -1;
    int setupColumns = -1;
    int names = 0;
    int categories = 0;
    int helps = 0;
    bool dropRow = false;
    // Gets one entry per transform call, in call order, so a test can see how the rows were
    // divided into batches.
    std::vector<int> rowsSeen;

    PluginTransform::TransformFunction Transform()
    {
        // The lambda holds a pointer to this Host, as do the others below. The Host must therefore
        // outlive the filters that call it, and changing dropRow affects filters already made.
        return [this](PluginTransform::Container pData, const PluginTransform::PickledBoostObject*, bool) {
            ++transforms;
            NCDataMatrix<float> X = pData->GetData(false, nullptr);
            rowsSeen.push_back(X.SizeRows());
            for (int r = 1; r <= X.SizeRows(); ++r)
                for (int c = 1; c <= X.SizeColumns(); ++c)
                    X(r, c, X[r][c] + 1.0f);
            // Removes the last row after the values were changed, giving the filter a result with
            // one row too few to refuse.
            if (dropRow && X.SizeRows() > 0)
                X.RemoveRows(X.SizeRows(), 1);
            return X;
        };
    }
    // Makes a script filter named "smooth" in the group "lab", with settings "k=1" and prefix
    // "PC". The six functions are passed in the order transform, summary, set-up, variable name,
    // category and help; each one counts its calls.
    std::shared_ptr<PluginTransform> Script(const SpectralProjectPtr& pProject, bool bNewVariables = false,
                                            std::string strCode = "a = 1\tb")
    {
        return std::make_shared<PluginTransform>(
            pProject, Transform(),
            [this](const PluginTransform::PickledBoostObject*, const std::string& s) {
                ++summaries;
                return "summary of " + s;
            },
            [this](PluginTransform::Container pData, const std::string& s) {
                ++setups;
                // The number of variable identifiers and the number of data columns are recorded
                // separately, so a container in which the two disagree shows up.
                setupVariables = pData->GetVarIDs().Size();
                setupColumns = pData->GetData(false, nullptr).SizeColumns();
                // The settings text itself serves as the pickled bytes, which lets a test read
                // back which settings the set-up received. The size leaves out a terminating zero,
                // so readers have to state a length.
                return std::make_unique<PluginTransform::PickledBoostObject>(s.data(), s.size(), true);
            },
            [this](const PluginTransform::PickledBoostObject*, int i) {
                // Returns the bare index it was given, which makes visible what the filter passes:
                // the prefix operation hands on 3 as 3, the variable name as 2.
                ++names;
                return std::to_string(i);
            },
            [this] {
                ++categories;
                return 7;
            },
            [this] {
                ++helps;
                return std::string("<Bold>help</Bold>");
            },
            "k=1", "smooth", "lab", "PC", bNewVariables, std::move(strCode), "host");
    }
    // Zero here means that no function of the host ran at all. A counter added for another
    // function has to be added to this sum as well.
    int Calls() const { return transforms + summaries + setups + names + categories + helps; }
};

// Installs a trust callback for the test's length.
struct Trust
{
    explicit Trust(PluginTransform::IsTrustedCallback callback)
    {
        PluginTransform::SetIsTrustedCallback(std::move(callback));
    }
    // The callback is shared by the whole process, so it is put back even when an assertion leaves
    // the test early. The default is restored, not the callback that was set before; nested Trust
    // objects would not give the outer one back.
    ~Trust() { PluginTransform::SetIsTrustedCallback(&PluginTransform::DefaultIsTrusted); }
};

// Installs an update callback for the test's length.
struct Update
{
    explicit Update(PluginTransform::UpdateCallback callback)
    {
        PluginTransform::SetUpdatePythonTransformCallback(std::move(callback));
    }
    // Goes back to the default update callback in the same way, whatever was installed before.
    ~Update() { PluginTransform::SetUpdatePythonTransformCallback(&PluginTransform::DefaultUpdate); }
};

// Small input whose results can be checked by hand: the rows are (1, 2, 3) and (4, 5, 6). The
// value 6 at row 2, column 3 becomes 12 when doubled and 7 when the host adds 1.
struct Filtered
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    NCDataMatrix<float> X{2, 3};
    ObservationInfoVector rows;
    Filtered()
    {
        const float values[2][3] = {{1, 2, 3}, {4, 5, 6}};
        // The matrix counts from 1 and the C array from 0, hence the shifted indices.
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c)
                X(r, c, values[r - 1][c - 1]);
        // One observation info for each of the two rows; Transform refuses any other number.
        rows = project->AddNumberedObservations(2);
    }
};

// The one plug-in of a fresh folder, registered and copied for the project.
std::shared_ptr<PluginTransform> OnlyPlugin(const PluginFolder& folder, const std::string& plugin,
                                            const SpectralProjectPtr& pProject)
{
    ResetRegistry();
    // The library is copied before the folder is set, because the scan registers only what it
    // finds there at that time.
    folder.Add(plugin, plugin + ".so");
    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    const auto plugins = RegisteredPlugins();
    EXPECT_EQ(plugins.size(), 1u);
    // Returns null when the count is not one, so front() is not used on an empty list. The
    // expectation above does not stop the test, which is why callers assert that the result is not
    // null.
    return plugins.size() == 1 ? PluginTransform::Create(pProject, *plugins.front()) : nullptr;
}

template <class F>
auto Symbol(const std::string& path, const char* szName)
{
    // RTLD_NOLOAD returns a handle only for a library that is already loaded. The symbol therefore
    // belongs to the very instance the filter uses, with its counters, and not to a second one.
    void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << path;
    // The pointer is used after dlclose, which gives up only the reference taken here. It stays
    // valid as long as the registry or a filter keeps the library loaded.
    auto f = reinterpret_cast<F>(::dlsym(h, szName));
    ::dlclose(h);
    return f;
}
} // namespace

TEST(PluginScan, TakesLibrariesOfTheSetFolderOnlyAndMarksClashes)
{
    ResetRegistry();
    // The static variable installs the logger once per process and keeps the answer, so repeating
    // the test does not try to install a second one.
    static bool sInstalled = Log::CreateInstance(std::make_unique<CaptureLogger>());
    ASSERT_TRUE(sInstalled);
    PluginFolder folder;
    const std::string a = folder.Add("doubler", "a.so");
    // The extension is matched without regard to case, so b.SO counts as a library, while c.so.1
    // in the same folder does not.
    const std::string b = folder.Add("smooth", "b.SO");
    folder.Add("doubler", "c.so.1");
    folder.Add("notafilter", "n.so");
    const std::string e = folder.Add("doubler", "e.so");
    // A folder with a library's name must be passed over, and so must the text file below. That
    // file gets mode 0644 so that its content, not write access for others, is the reason it is
    // not taken.
    fs::create_directory(folder.mPath + "/d.so");
    std::ofstream(folder.mPath + "/x.so") << "not a library";
    ::chmod((folder.mPath + "/x.so").c_str(), 0644);

    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    const auto plugins = RegisteredPlugins();
    ASSERT_EQ(plugins.size(), 3u);
    // Looks the filters up by path, so the checks do not depend on the order in which the folder
    // was read.
    std::map<std::string, const PluginTransform*> byPath;
    for (const auto* p : plugins)
        byPath[p->GetPath()] = p;
    // Makes sure that all three paths are present. Without this, the subscripts below would insert
    // a null pointer for a missing one and then follow it.
    ASSERT_EQ(byPath.count(a) + byPath.count(b) + byPath.count(e), 3u);
    // Seventeen filters are registered without any plug-in; this number changes whenever a
    // built-in filter is added or removed.
    EXPECT_EQ(SpectralFilterLoader::Instance().mFilters.size(), 17u + 3u);
    // Two libraries with one abbreviation and category both clash.
    EXPECT_EQ(byPath[a]->GetTransformName(SpectralModel::eLongName), "a.Doubler");
    // A clash puts the file's stem in front of the short name too, as in "a.Doubler" and
    // "e.Doubler". The abbreviation stays "Doubler" for both.
    EXPECT_EQ(byPath[a]->GetTransformName(SpectralModel::eShortName), "a.Doubler");
    EXPECT_EQ(byPath[e]->GetTransformName(SpectralModel::eShortName), "e.Doubler");
    EXPECT_EQ(byPath[a]->GetTransformName(SpectralModel::eAbbreviation), "Doubler");
    EXPECT_TRUE(byPath[a]->GetNameClash() && byPath[e]->GetNameClash());
    // A library exporting only the transform: named after its file.
    const PluginTransform& minimal = *byPath[b];
    EXPECT_EQ(minimal.GetName(), "b");
    EXPECT_FALSE(minimal.GetNameClash());
    EXPECT_EQ(minimal.GetTransformName(SpectralModel::eShortName), "b");
    EXPECT_EQ(minimal.GetSettings(), "");
    EXPECT_EQ(minimal.GetPrefix(), "");
    EXPECT_FALSE(minimal.TransformsToNewVariables());
    EXPECT_EQ(minimal.GetPluginCategory(), 0);
    EXPECT_EQ(minimal.GetXamlHelpText(), "");
    // With no summary function and no script, only the closing line break is left.
    EXPECT_EQ(minimal.GetModelSummary(nullptr, ePlainText, false), "\n");
    // The two clashing filters stand next to each other in the list; the entry of b.SO does not
    // come between them.
    EXPECT_EQ(SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::ePlugin, "e.Doubler"),
              SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::ePlugin, "a.Doubler") + 1);
    // Each load is logged.
    EXPECT_TRUE(Logged("Loaded the filter plug-in " + a + "."));
    EXPECT_TRUE(Logged("Loaded the filter plug-in " + b + "."));

    // Scanning again keeps one entry per library.
    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    // Setting the same folder again replaces the entries of the first scan, so the count stays at
    // three instead of growing to six.
    EXPECT_EQ(RegisteredPlugins().size(), 3u);
    ResetRegistry();
}

TEST(PluginScan, RefusesFoldersAndFilesOthersCanChange)
{
    ResetRegistry();
    // One row per refusal: setUp prepares the folder and returns the path to scan, which need not
    // be the folder's own path; expected is the number of plug-ins that may be registered.
    struct Case
    {
        const char* name;
        std::function<std::string(PluginFolder&)> setUp; // the folder to scan
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"group-writable folder",
         [](PluginFolder& f) {
             // The library itself has the ordinary mode 0755, so only the folder's group write
             // permission can account for the refusal.
             f.Add("doubler", "a.so");
             ::chmod(f.mPath.c_str(), 0775);
             return f.mPath;
         },
         0},
        {"world-writable file",
         [](PluginFolder& f) {
             // Mode 0757 lets others write to a.so. The second library still loads, hence the
             // expected 1: a refused file does not make the whole folder unusable.
             f.Add("doubler", "a.so", 0757);
             f.Add("smooth", "b.so");
             return f.mPath;
         },
         1},
        {"symbolic link to a library",
         [](PluginFolder& f) {
             // The target is called a.lib so that the scan does not take it under its own name.
             // Only the link a.so could register it, and 0 shows that the link is not followed.
             const std::string target = f.Add("doubler", "a.lib");
             fs::create_symlink(target, f.mPath + "/a.so");
             return f.mPath;
         },
         0},
        {"symbolic link to the folder",
         [](PluginFolder& f) {
             f.Add("doubler", "a.so");
             // The link is made beside the folder, not inside it, so the folder's destructor does
             // not delete it; the loop below does that.
             fs::create_symlink(f.mPath, f.mPath + "-link");
             return f.mPath + "-link";
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFolder folder;
        const std::string path = c.setUp(folder);
        SpectralFilterLoader::Instance().SetCPluginPath(path.c_str());
        EXPECT_EQ(RegisteredPlugins().size(), c.expected);
        if (path != folder.mPath)
            fs::remove(path);
        // The registry lets go of this case's filters before the folder is removed at the end of
        // the turn.
        ResetRegistry();
    }
}

// Without a folder of the host's nothing is scanned, not even a working
// directory that holds a library; the working directory the host names, by
// its path or as ".", is scanned as any other folder.
TEST(PluginScan, TheWorkingDirectoryIsScannedOnlyWhenTheHostNamesIt)
{
    ResetRegistry();
    PluginFolder folder;
    folder.Add("doubler", "a.so");
    // The working directory belongs to the whole process, so it has to be put back for the tests
    // that follow.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.mPath);
    // At this point the working directory holds a loadable library but no folder has been set, so
    // the count taken next shows whether the directory is scanned by default.
    SpectralFilterLoader::Instance().Clear();
    const std::size_t nDefault = RegisteredPlugins().size();
    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    const std::size_t nByPath = RegisteredPlugins().size();
    // Without this reset the count for "." could be the filter left over from the scan by path.
    ResetRegistry();
    SpectralFilterLoader::Instance().SetCPluginPath(".");
    const std::size_t nByDot = RegisteredPlugins().size();
    // The directory is restored before the results are judged and before the temporary folder is
    // deleted, so the process is not left in a directory that no longer exists.
    fs::current_path(previous);
    EXPECT_EQ(nDefault, 0u);
    EXPECT_EQ(nByPath, 1u);
    EXPECT_EQ(nByDot, 1u);
    ResetRegistry();
}

TEST(CompiledPlugin, HandsOverColumnsAndTakesBackTheResult)
{
    // The record the library makes: column arrays (1, 4), (2, 5), (3, 6).
    Filtered f;
    // The record holds one array per column, while the matrix is addressed by row and column. The
    // first array is therefore (1, 4), the first column read downwards.
    DvMatrix* pRecord = AllocateMatrix(&f.X);
    ASSERT_EQ(pRecord->nRows, 2);
    ASSERT_EQ(pRecord->nCols, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::vector<float>(pRecord->data[c], pRecord->data[c] + 2),
                  (std::vector<float>{f.X[1][c + 1], f.X[2][c + 1]}));
    DeleteMatrix(pRecord);
    // A null record must be accepted and ignored.
    DeleteMatrix(nullptr);

    ResetRegistry();
    PluginFolder folder;
    const std::string path = folder.Add("doubler", "doubler.so");
    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    // Works on a copy made for the project, so changing the settings below leaves the registered
    // filter as it was. An empty registry makes at() throw instead of reading past the end.
    auto pFilter = PluginTransform::Create(f.project, *RegisteredPlugins().at(0));
    ASSERT_TRUE(pFilter->IsInitialized());
    EXPECT_EQ(pFilter->GetSettings(), "factor=2");
    EXPECT_EQ(pFilter->GetPrefix(), "x2:");
    EXPECT_EQ(pFilter->GetPluginCategory(), 3);
    EXPECT_EQ(pFilter->GetModelSummary(nullptr, eHtml, false), "Doubles every value.<br/>");
    EXPECT_EQ(pFilter->GetXamlHelpText(), "<Bold>Doubler</Bold>");
    // These two symbols are extras of the test plug-in: one returns the input it saw last, the
    // other counts the results handed back to it.
    auto lastInput = Symbol<const float* (*)(int*, int*, int*)>(path, "DoublerLastInput");
    auto freed = Symbol<int (*)()>(path, "DoublerFreed");
    ASSERT_TRUE(lastInput && freed);
    // The counter lives in the library and may already have moved, so the checks compare with this
    // starting value instead of zero.
    const int nFreed = freed();

    const NCDataMatrix<float> Y = pFilter->Transform(&f.X, f.rows, false, nullptr);
    int rows = 0, cols = 0, calls = 0;
    const float* pSeen = lastInput(&rows, &cols, &calls);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    // The plug-in received the six values column by column: 1 and 4, then 2 and 5, then 3 and 6.
    EXPECT_EQ(std::vector<float>(pSeen, pSeen + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    ASSERT_EQ(Y.SizeRows(), 2);
    ASSERT_EQ(Y.SizeColumns(), 3);
    EXPECT_EQ(Y[2][3], 12.0f);
    // The result goes back to the library exactly once, after its values have been copied into the
    // returned matrix.
    EXPECT_EQ(freed(), nFreed + 1);
    // Plain settings take the plug-in's text after a transform; settings of
    // its own XML form stay.
    EXPECT_EQ(pFilter->GetSettings(), "factor=2;used");
    pFilter->SetSettings("<PluginSettings factor=\"2\"/>");
    pFilter->Transform(&f.X, f.rows, false, nullptr);
    EXPECT_EQ(pFilter->GetSettings(), "<PluginSettings factor=\"2\"/>");

    // A null result fails with the plug-in's text; a damaged record is refused.
    pFilter->SetSettings("fail");
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
              "The doubler refuses these settings.");
    pFilter->SetSettings("damaged");
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
              "The plugin filter Doubler returned a damaged matrix.");
    // Three results were handed back: those of the two successful transforms and the damaged
    // record, which is released although it is refused. The "fail" call returned null and adds
    // nothing.
    EXPECT_EQ(freed(), nFreed + 3);
    // The filter is released before the registry is reset and the folder removed.
    pFilter.reset();
    ResetRegistry();
}

// A library that exports only the transform filters without handing its
// results back; a null result without an error text of the plug-in is an
// empty result, refused by the filter's size checks (columns first, as the
// filter makes no new variables).
TEST(CompiledPlugin, OnlyTheTransformExported)
{
    Filtered f;
    PluginFolder folder;
    auto pFilter = OnlyPlugin(folder, "smooth", f.project);
    ASSERT_NE(pFilter, nullptr);
    ASSERT_TRUE(pFilter->IsInitialized());
    EXPECT_EQ(pFilter->GetName(), "smooth");
    const NCDataMatrix<float> Y = pFilter->Transform(&f.X, f.rows, false, nullptr);
    ASSERT_EQ(Y.SizeRows(), 2);
    ASSERT_EQ(Y.SizeColumns(), 3);
    EXPECT_EQ(Y[2][3], 6.0f);
    // The library exports no settings text, so a transform leaves the settings empty, unlike the
    // doubler above.
    EXPECT_EQ(pFilter->GetSettings(), "");
    pFilter->SetSettings("null");
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
              "The number of columns doesn't match.");
    pFilter.reset();
    ResetRegistry();
}

// A library exporting DvGetFilterObjectName makes new variables: it names
// them (the prefix operation hands the index on, the variable name the
// index less one) and may return other columns than it was given.
TEST(CompiledPlugin, ObjectNamesDeclareNewVariables)
{
    // The record is shared with separately built libraries, so its layout is fixed: two four-byte
    // integers, then a pointer at offset 8, sixteen bytes in all with eight-byte pointers. Adding
    // or moving a field would make existing plug-ins read wrong memory.
    EXPECT_EQ(sizeof(DvMatrix), 16u);
    EXPECT_EQ(offsetof(DvMatrix, nCols), 4u);
    EXPECT_EQ(offsetof(DvMatrix, data), 8u);
    Filtered f;
    PluginFolder folder;
    auto pFilter = OnlyPlugin(folder, "components", f.project);
    ASSERT_NE(pFilter, nullptr);
    ASSERT_TRUE(pFilter->IsInitialized());
    EXPECT_EQ(pFilter->GetName(), "components");
    EXPECT_TRUE(pFilter->TransformsToNewVariables());
    EXPECT_EQ(pFilter->GetTransformedVariablePreefix(3), "comp3");
    EXPECT_EQ(pFilter->GetVariableName(3), "comp2");
    const NCDataMatrix<float> Y = pFilter->Transform(&f.X, f.rows, false, nullptr);
    ASSERT_EQ(Y.SizeRows(), 2);
    // Two columns come back for the three handed in, which only a filter that makes new variables
    // may do. The row count still has to match.
    ASSERT_EQ(Y.SizeColumns(), 2);
    // The second row is (4, 5, 6), and 15 is its sum.
    EXPECT_EQ(Y[2][1], 15.0f);
    EXPECT_EQ(Y[2][2], 6.0f);
    pFilter.reset();
    ResetRegistry();
}

TEST(CompiledPlugin, OpensOnlyLibrariesTheRegistryHolds)
{
    ResetRegistry();
    Filtered f;
    PluginFolder folder;
    // The file exists and is loadable, but no folder has been set yet, so the only thing missing
    // is its entry in the registry.
    const std::string path = folder.Add("doubler", "doubler.so");
    // Not registered: the path constructor leaves it uninitialised.
    PluginTransform direct(f.project, path);
    EXPECT_FALSE(direct.IsInitialized());

    // A stored plug-in whose path the registry lacks reads back
    // uninitialised and refuses to transform.
    const auto bytes = FilterStreams::Golden("../plugin/plugin_compiled_v1.bin");
    auto pStored = std::make_shared<PluginTransform>(f.project, std::string());
    {
        std::istringstream is(bytes);
        is >> *pStored;
        ASSERT_FALSE(is.fail());
    }
    EXPECT_FALSE(pStored->IsInitialized());
    // The stored path is kept even though nothing was loaded; the error message of Transform needs
    // it.
    EXPECT_EQ(pStored->GetPath(), "/nonexistent/plugins/doubler.so");
    EXPECT_EQ(ErrorOf([&] { pStored->Transform(&f.X, f.rows, false, nullptr); }),
              "Unable to load a plugin filter (/nonexistent/plugins/doubler.so)");
    // Writing the unloaded filter gives the same bytes again, so a project saved on a machine
    // without the plug-in does not lose the record.
    EXPECT_EQ(FilterStreams::Write(*pStored), bytes);

    // The same record naming a registered library loads it.
    SpectralFilterLoader::Instance().SetCPluginPath(folder.mPath.c_str());
    PluginTransform registered(f.project, path);
    EXPECT_TRUE(registered.IsInitialized());
    // This record names a library in a folder whose name is a placeholder, because the real folder
    // name is new for every run.
    std::string named = FilterStreams::Golden("../plugin/plugin_compiled_tmp.bin");
    const std::string placeholder = "/tmp/kr_plugins_XXXXXX";
    // The replacement works only with equal lengths: both paths have 22 characters, so nothing
    // else in the record moves and a stored text length stays right.
    ASSERT_EQ(folder.mPath.size(), placeholder.size());
    named.replace(named.find(placeholder), placeholder.size(), folder.mPath);
    auto pBack = std::make_shared<PluginTransform>(f.project, std::string());
    std::istringstream is(named);
    is >> *pBack;
    ASSERT_FALSE(is.fail());
    EXPECT_TRUE(pBack->IsInitialized());
    EXPECT_EQ(pBack->GetSettings(), "factor=2");
    // The stored record now runs the real library: the value 1 at row 1, column 1 comes back as 2.
    EXPECT_EQ(pBack->Transform(&f.X, f.rows, false, nullptr)[1][1], 2.0f);
    ResetRegistry();
}

// A stored record with neither a library path nor a script names no filter
// that could ever run: reading it is refused.
TEST(CompiledPlugin, AStoredRecordWithoutLibraryOrScriptIsRefused)
{
    ResetRegistry();
    Filtered f;
    PluginTransform blank(f.project, std::string());
    blank.SetObservationInfos(f.rows, {1});
    // Writing such a filter succeeds; the refusal comes when the record is read.
    const std::string bytes = FilterStreams::Write(blank);
    auto pBack = std::make_shared<PluginTransform>(f.project, std::string());
    // The brackets in the message are empty because the filter has no path to name.
    EXPECT_EQ(ErrorOf([&] { (void)FilterStreams::Read(*pBack, bytes); }), "Unable to load a plugin filter ()");
    EXPECT_FALSE(pBack->IsInitialized());
    // The same record with a script reads, uninitialised until its functions come.
    Host host;
    const auto pWritten = host.Script(f.project);
    pWritten->SetObservationInfos(f.rows, {1});
    const std::string script = FilterStreams::Write(*pWritten);
    auto pScript = std::make_shared<PluginTransform>(f.project, std::string());
    // Checks two things at once: that reading throws nothing, and that Read itself reports
    // success.
    EXPECT_EQ(ErrorOf([&] { EXPECT_TRUE(FilterStreams::Read(*pScript, script)); }), "(no error)");
    EXPECT_FALSE(pScript->IsInitialized());
    ResetRegistry();
}

// A filter without a path and without functions: uninitialised, and with
// the initial callbacks trusted and up to date.
TEST(ScriptPlugin, AnEmptyFilterIsUninitialisedButTrusted)
{
    Filtered f;
    PluginTransform blank(f.project, std::string());
    EXPECT_FALSE(blank.IsInitialized());
    EXPECT_TRUE(blank.IsTrusted());
    EXPECT_TRUE(blank.CheckUpToDate());
}

// A stored filter without a pickled object reads back without one, also
// into a filter that held one before.
TEST(ScriptPlugin, ReadingARecordWithoutStateDropsTheOldState)
{
    ResetRegistry();
    // Trust is needed for SetupPython to run at all; without it the filter would have no old state
    // to lose.
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    auto pFilter = host.Script(f.project);
    pFilter->SetupPython(
        std::make_shared<NCDataCollection>(f.X, f.rows, NCIntegralVector<unsigned int, 0u>(3), *f.project, 1, 1, "d"));
    ASSERT_NE(pFilter->GetPickledObject(), nullptr);
    // The record read into the script filter is that of a compiled plug-in, so the path has to be
    // taken over and the pickled object removed in one read.
    std::istringstream is(FilterStreams::Golden("../plugin/plugin_compiled_v1.bin"));
    is >> *pFilter;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(pFilter->GetPath(), "/nonexistent/plugins/doubler.so");
    EXPECT_EQ(pFilter->GetPickledObject(), nullptr);
    ResetRegistry();
}

TEST(ScriptPlugin, UntrustedScriptsCallNothing)
{
    Filtered f;
    Host host;
    // Made with new variables, so a trusted filter would ask the host for names. Below, the
    // untrusted one builds "PC3" from its own prefix and the index instead.
    auto pFilter = host.Script(f.project, true);
    // With the initial callbacks a script is untrusted and cannot be updated.
    EXPECT_FALSE(pFilter->IsTrusted());
    EXPECT_FALSE(pFilter->CheckUpToDate());
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
              "Unable to load a plugin filter (smooth)");
    const auto pContainer =
        std::make_shared<NCDataCollection>(f.X, f.rows, NCIntegralVector<unsigned int, 0u>(3), *f.project, 1, 1, "d");
    EXPECT_EQ(ErrorOf([&] { pFilter->SetupPython(pContainer); }), "Unable to load a plugin filter (smooth)");
    // Without trust the summary falls back to the script text itself, followed by a line break.
    EXPECT_EQ(pFilter->GetModelSummary(nullptr, ePlainText, false), "a = 1\tb\n");
    EXPECT_EQ(pFilter->GetXamlHelpText(), "");
    EXPECT_EQ(pFilter->GetPluginCategory(), 0);
    EXPECT_EQ(pFilter->GetTransformedVariablePreefix(3), "PC3");
    // Covers all the operations above: none of them reached a function of the host.
    EXPECT_EQ(host.Calls(), 0);
    // The checksum is a fingerprint only: it trusts nothing.
    EXPECT_EQ(pFilter->CalculateChecksum().size(), 32u);
    EXPECT_FALSE(pFilter->CheckUpToDate());

    // An empty trust callback trusts nothing either, not even compiled plug-ins.
    Trust none(nullptr);
    EXPECT_FALSE(pFilter->IsTrusted());
    // This filter without a script counts as trusted under the default callback, so the false here
    // comes from the empty callback alone.
    EXPECT_FALSE(PluginTransform(f.project, std::string()).IsTrusted());
    EXPECT_EQ(host.Calls(), 0);
}

// Without an update callback an untrusted filter cannot be brought up to
// date: asking is the standard bad function call, and nothing of the host
// runs. A trusted filter never asks.
TEST(ScriptPlugin, AnEmptyUpdateCallbackIsABadFunctionCallWhenItIsAsked)
{
    Filtered f;
    Host host;
    auto pFilter = host.Script(f.project);
    // Lasts until the end of the test, so the trusted calls below also run while the update
    // callback is empty.
    const Update none(nullptr);
    EXPECT_THROW((void)pFilter->CheckUpdateCallback(), std::bad_function_call);
    EXPECT_THROW((void)pFilter->CheckUpToDate(), std::bad_function_call);
    // Transform asks for an update because the script is untrusted, and so runs into the same
    // exception before any host function is called.
    EXPECT_THROW(pFilter->Transform(&f.X, f.rows, false, nullptr), std::bad_function_call);
    EXPECT_EQ(host.Calls(), 0);
    EXPECT_TRUE(PluginTransform(f.project, std::string()).CheckUpToDate());
    // From here on the script is trusted, and the same filter transforms although the update
    // callback is still empty.
    const Trust all([](const PluginTransform&) { return true; });
    EXPECT_TRUE(pFilter->CheckUpToDate());
    EXPECT_EQ(pFilter->Transform(&f.X, f.rows, false, nullptr).SizeRows(), 2);
    EXPECT_EQ(host.transforms, 1);
}

TEST(ScriptPlugin, TrustedScriptsRunUnderTheHostsFunctions)
{
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    auto pFilter = host.Script(f.project, true);
    EXPECT_EQ(pFilter->GetTransformName(SpectralModel::eLongName), "lab.smooth");
    EXPECT_EQ(pFilter->GetTransformName(SpectralModel::eShortName), "smooth");
    EXPECT_EQ(pFilter->GetTransformName(SpectralModel::eAbbreviation), "smooth");
    // Once the clash is marked, the short name gets the group in front, as the long name has from
    // the start.
    pFilter->SetNameClash();
    EXPECT_EQ(pFilter->GetTransformName(SpectralModel::eShortName), "lab.smooth");
    // The host's name function replaces the prefix entirely: "3" here, where the untrusted filter
    // gave "PC3".
    EXPECT_EQ(pFilter->GetTransformedVariablePreefix(3), "3");
    EXPECT_EQ(pFilter->GetVariableName(3), "2");
    EXPECT_EQ(pFilter->GetPluginCategory(), 7);
    EXPECT_EQ(pFilter->GetModelSummary(nullptr, ePlainText, false), "summary of k=1\n");

    const NCDataMatrix<float> Y = pFilter->Transform(&f.X, f.rows, false, nullptr);
    EXPECT_EQ(host.transforms, 1);
    // The input value 6 plus the 1 added by the host's transform.
    EXPECT_EQ(Y[2][3], 7.0f);
    // A filter that makes new variables may return other columns; never other rows.
    host.dropRow = true;
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }), "The number of rows doesn't match.");
    auto pSame = host.Script(f.project, false);
    host.dropRow = false;
    EXPECT_EQ(pSame->Transform(&f.X, f.rows, false, nullptr).SizeColumns(), 3);

    // Set-up pickles the settings; a copy holds its own bytes.
    const auto pContainer =
        std::make_shared<NCDataCollection>(f.X, f.rows, NCIntegralVector<unsigned int, 0u>(3), *f.project, 1, 1, "d");
    pFilter->SetupPython(pContainer);
    ASSERT_NE(pFilter->GetPickledObject(), nullptr);
    auto pCopy = PluginTransform::Create(f.project, *pFilter);
    // The pointers must differ: each filter owns its pickled object, so the copy does not depend
    // on the original staying alive.
    ASSERT_NE(pCopy->GetPickledObject(), pFilter->GetPickledObject());
    EXPECT_EQ(std::string(pCopy->GetPickledObject()->GetBytes(), 3), "k=1");
    EXPECT_TRUE(pCopy->GetPickledObject()->GetHostFlag());
}

TEST(ScriptPlugin, HtmlSummaryOfTheCode)
{
    Filtered f;
    Host host;
    // All six functions are empty, so the summary has to come from the script text. In HTML a
    // space becomes one non-breaking space and a tab four, the less-than sign is escaped, and the
    // pair \\r\\n gives a single line break.
    auto pFilter = std::make_shared<PluginTransform>(f.project, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     "", "s", "", "", false, "a = 1\tb<c\r\nd", "");
    EXPECT_EQ(pFilter->GetModelSummary(nullptr, eHtml, false),
              "a&nbsp;=&nbsp;1&nbsp;&nbsp;&nbsp;&nbsp;b&lt;c<br/>d<br/>");
    EXPECT_FALSE(pFilter->IsInitialized());
}

TEST(ScriptPlugin, TwoBatchesCallTheTransformTwiceInBatchOrder)
{
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    auto& observations = f.project->GetObservations();
    observations.AddSecondaryID("$Batch");
    // Batches are told apart by the second identifier, the "$Batch" column just added; the first
    // is the observation's name.
    observations.SetRawBatchID(2);
    ObservationInfoVector rows;
    unsigned int id = 5000;
    for (const char* batch : {"A", "A", "A", "B", "B"}) {
        // Starts at 5001 and gives each observation its own number, which also goes into its name:
        // o5001, o5002 and so on.
        ++id;
        // The infos are collected in the order of the matrix rows, since row r of the data belongs
        // to entry r of this list.
        rows.push_back(observations.Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(id), batch}, id), nullptr));
    }
    NCDataMatrix<float> X(5, 2);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 2; ++c)
            X(r, c, static_cast<float>(10 * r + c));
    Host host;
    auto pFilter = host.Script(f.project);
    const NCDataMatrix<float> Y = pFilter->Transform(&X, rows, true, nullptr);
    EXPECT_EQ(host.transforms, 2);
    // Batch A has three rows and batch B two, and A comes first as it does in the data.
    EXPECT_EQ(host.rowsSeen, (std::vector<int>{3, 2}));
    // The results of the batches must return to their own rows: row 4, the first of batch B, holds
    // 41 and has to come back as 42.
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(Y[r][1], X[r][1] + 1.0f);
    // Without batches: one call.
    Filtered plain;
    Host once;
    once.Script(plain.project)->Transform(&plain.X, plain.rows, false, nullptr);
    EXPECT_EQ(once.transforms, 1);
}

TEST(ScriptPlugin, ReadBackScriptsInitialiseThroughTheRegistryWhenTrusted)
{
    ResetRegistry();
    Filtered f;
    const auto bytes = FilterStreams::Golden("../plugin/plugin_script_v1.bin");
    auto pFilter = std::make_shared<PluginTransform>(f.project, std::string());
    {
        std::istringstream is(bytes);
        is >> *pFilter;
        ASSERT_FALSE(is.fail());
    }
    EXPECT_EQ(pFilter->GetSettings(), "smooth=3");
    EXPECT_EQ(pFilter->GetPythonCode(), "a = 1\n");
    EXPECT_EQ(pFilter->GetTransformName(SpectralModel::eLongName), "lab.smooth");
    EXPECT_TRUE(pFilter->TransformsToNewVariables());
    EXPECT_EQ(pFilter->GetRequirements(), "numpy>=1.24");
    ASSERT_NE(pFilter->GetPickledObject(), nullptr);
    // The lengths are given explicitly because the pickled bytes are binary data, not a terminated
    // text.
    EXPECT_EQ(std::string(pFilter->GetPickledObject()->GetBytes(), 5), std::string("\x80\x04K\x03.", 5));
    EXPECT_TRUE(pFilter->GetPickledObject()->GetHostFlag());
    EXPECT_FALSE(pFilter->IsInitialized());
    // Round trip, byte for byte.
    EXPECT_EQ(FilterStreams::Write(*pFilter), bytes);

    Host host;
    int initialised = 0;
    // The initialiser stands for a host that supplies functions to filters read from a file. It
    // refers to local variables, so the reset at the end of the test has to remove it.
    SpectralFilterLoader::Instance().SetPythonPlugins({}, [&](PluginTransform& filter) {
        ++initialised;
        // Installing the transform alone is enough for the filter to run; the other five slots may
        // stay empty.
        filter.SetPythonFunctions(host.Transform(), nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    });
    // Untrusted: the initialiser is not asked.
    EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
              "Unable to load a plugin filter (smooth)");
    EXPECT_EQ(initialised, 0);
    Trust all([](const PluginTransform&) { return true; });
    EXPECT_EQ(pFilter->Transform(&f.X, f.rows, false, nullptr).SizeRows(), 2);
    // Transform asked the registry for the functions by itself and then ran in the same call; no
    // separate initialisation is needed.
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(host.transforms, 1);
    ResetRegistry();
}

// A read-back script whose registry initialiser answers true but installs
// no transform runs on to the empty transform slot: the standard bad function
// call. An initialiser that answers false cannot load the filter.
TEST(ScriptPlugin, AnInitialiserThatInstallsNoTransformLeavesTheSlotEmpty)
{
    ResetRegistry();
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    for (const bool bAnswer : {true, false}) {
        SCOPED_TRACE(bAnswer);
        // A new filter is read for each answer, so the count of one initialisation below belongs
        // to this turn only.
        auto pFilter = std::make_shared<PluginTransform>(f.project, std::string());
        {
            std::istringstream is(FilterStreams::Golden("../plugin/plugin_script_v1.bin"));
            is >> *pFilter;
            ASSERT_FALSE(is.fail());
        }
        int initialised = 0;
        SpectralFilterLoader::Instance().SetPythonPlugins({}, [&](PluginTransform& filter) {
            ++initialised;
            // The initialiser runs but leaves all slots empty, so what differs between the two
            // turns is its answer alone.
            filter.SetPythonFunctions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            return bAnswer;
        });
        if (bAnswer)
            EXPECT_THROW(pFilter->Transform(&f.X, f.rows, false, nullptr), std::bad_function_call);
        else
            EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, f.rows, false, nullptr); }),
                      "Unable to load a plugin filter (smooth)");
        EXPECT_EQ(initialised, 1);
        // The filter counts as initialised only when it has a transform, whatever the initialiser
        // answered.
        EXPECT_FALSE(pFilter->IsInitialized());
    }
    EXPECT_EQ(host.Calls(), 0);
    ResetRegistry();
}

// Transform needs the filter's project and one observation info per row of
// the data; without them nothing of the host runs.
TEST(ScriptPlugin, TransformNeedsItsProjectAndAnInfoPerRow)
{
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    auto pGone = SpectralTestProject::Make();
    const auto pOrphan = host.Script(pGone);
    // Releases the only owner the test has. The filter must not keep its project alive, so it ends
    // up in the same position as the filter made with no project at all.
    pGone.reset();
    for (const auto& pFilter : {host.Script(nullptr), pOrphan}) {
        try {
            pFilter->Transform(&f.X, f.rows, false, nullptr);
            ADD_FAILURE() << "a filter without a project transformed";
        } catch (const NCError& e) {
            // The message is asked for in the classic locale, so the comparison does not depend on
            // the user's language settings.
            EXPECT_EQ(e.Why(std::locale::classic()), "The plugin filter smooth is not part of a project.");
        }
    }
    const auto pFilter = host.Script(f.project);
    // Only three starts as a copy of the two infos; one starts empty. After the additions they
    // hold three and one, so with the empty list the loop tries 3, 1 and 0 infos against two rows.
    ObservationInfoVector one, three = f.rows;
    one.push_back(f.rows[1]);
    three.push_back(f.rows[1]);
    for (const ObservationInfoVector& rows : {one, three, ObservationInfoVector()})
        EXPECT_EQ(ErrorOf([&] { pFilter->Transform(&f.X, rows, false, nullptr); }),
                  "The number of rows doesn't match.");
    EXPECT_EQ(host.Calls(), 0);
    EXPECT_EQ(pFilter->Transform(&f.X, f.rows, false, nullptr).SizeRows(), 2);
    // Exactly one call: the one just made with matching rows. The refused attempts before it did
    // not reach the host.
    EXPECT_EQ(host.transforms, 1);
}

TEST(ScriptPlugin, DamagedStoredFiltersAreRefusedCleanly)
{
    Filtered f;
    // Tells whether a record was read. A refusal may come as the library's Exception or as a
    // failed stream; any other kind of exception escapes and fails the test.
    auto read = [&](const std::string& bytes) {
        auto p = std::make_shared<PluginTransform>(f.project, std::string());
        std::istringstream is(bytes);
        try {
            is >> *p;
        } catch (const Exception&) {
            return false;
        }
        return !is.fail();
    };
    EXPECT_FALSE(read(FilterStreams::Golden("../plugin/plugin_pickled_overlong.bin")));
    // Every byte changed in turn: each read either fails or succeeds, cleanly.
    const auto bytes = FilterStreams::Golden("../plugin/plugin_script_v1.bin");
    FilterStreams::DamageSweep(bytes, [&] { return std::make_shared<PluginTransform>(f.project, std::string()); });
    // Cuts the record short at every seventh length, beginning with the empty one. None of these
    // beginnings may pass as a complete record.
    for (std::size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(read(bytes.substr(0, n))) << n;
}

TEST(ScriptPlugin, StoredAsAChainMember)
{
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    auto pFilter = host.Script(f.project);
    auto pChain = ChainedSModel::Create(f.project, ChainedSModel::Members{pFilter}, {1});
    pChain->SetObservationInfos(f.rows, {1});
    // The member gets its infos as well as the chain, because both are written to the stream.
    pFilter->SetObservationInfos(f.rows, {1});
    std::ostringstream os;
    os << *pChain;
    auto pBack = ChainedSModel::Create(f.project, *std::make_unique<std::istringstream>(os.str()));
    ASSERT_EQ(pBack->GetNumberOfMembers(), 1);
    // Members are counted from 1. The cast also proves that the stored tag led back to a plug-in
    // filter and not to another kind.
    const auto pMember = std::dynamic_pointer_cast<PluginTransform>(pBack->GetChainedModel(1));
    ASSERT_NE(pMember, nullptr);
    EXPECT_EQ(pMember->GetPythonCode(), "a = 1\tb");
    EXPECT_FALSE(pMember->IsInitialized());
    // A member stored under the tag's spelling of the product name is read alike.
    std::string bytes = os.str();
    const std::string product = std::string(1, '\0') + "PluginTransform";
    ASSERT_NE(bytes.find(product), std::string::npos);
    // The two spellings have the same length, so the replacement shifts nothing. The zero byte in
    // front ties the search to the start of the stored name.
    bytes.replace(bytes.find(product), product.size(), std::string(1, '\0') + "PLuginTransform");
    std::istringstream is(bytes);
    auto pOther = ChainedSModel::Create(f.project, is);
    ASSERT_FALSE(is.fail());
    EXPECT_NE(std::dynamic_pointer_cast<PluginTransform>(pOther->GetChainedModel(1)), nullptr);
}

TEST(ScriptPlugin, AChainDefinitionCopiesTheRegisteredScriptAndSetsItUpOnTheSelectedRows)
{
    ResetRegistry();
    Trust all([](const PluginTransform&) { return true; });
    Filtered f;
    Host host;
    // The registered script belongs to no project, as it serves only as a pattern; a filter
    // without a project cannot transform, so the chain must work with a copy made for its own.
    auto pPrototype = host.Script(nullptr);
    SpectralFilterLoader::Instance().SetPythonPlugins({pPrototype}, nullptr);
    NCDataMatrix<float> X(4, 3);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c)
            X(r, c, static_cast<float>(r * c));
    const auto vars = f.project->AddNumberedVariables(3);
    const auto rows = f.project->AddNumberedObservations(4, 10);
    auto pContainer = std::make_shared<NCDataCollection>(X, rows, vars, *f.project, 0, 1, std::string("spectra"));
    auto pList = std::make_shared<SpectralFilterList>();
    pList->mDataSelection.Allocate(3, 0, 2);
    pList->mDataSelection.mX = NCIntVector{1, 2, 3};
    // Two of the four rows are selected, and all three variables.
    pList->mDataSelection.mObs = NCIntVector{2, 4};
    pList->mvecXDatasets = {1};
    SpectralFilterDefines plugin(SpectralFilterDefines::Plugin);
    // The definition refers to the plug-in by its long name, group and name joined by a dot.
    plugin.SetPluginName("lab.smooth");
    // These options take the place of the pattern's "k=1", as the pickled bytes "gain=2" show
    // further down.
    plugin.SetPluginOptions("gain=2");
    pList->mlstFilters = {{plugin}};
    std::shared_ptr<ChainedSModel> pChain;
    // ErrorOf turns an exception into its text, so a failing set-up shows its reason in the test
    // output.
    EXPECT_EQ(ErrorOf([&] {
                  pChain = std::dynamic_pointer_cast<ChainedSModel>(
                      ChainedSModel::SetupChainedFilter(pList, pContainer, 0, "test", f.project, nullptr));
              }),
              "(no error)");
    ASSERT_NE(pChain, nullptr);
    const auto pMember = std::dynamic_pointer_cast<PluginTransform>(pChain->GetChainedModel(1));
    ASSERT_NE(pMember, nullptr);
    EXPECT_NE(pMember.get(), pPrototype.get());
    // Set up once, for the copy in the chain. A second call would mean that the pattern had been
    // set up as well.
    EXPECT_EQ(host.setups, 1);
    ASSERT_NE(pMember->GetPickledObject(), nullptr);
    EXPECT_EQ(std::string(pMember->GetPickledObject()->GetBytes(), 6), "gain=2");
    EXPECT_EQ(host.setupVariables, 3);

    // After a derivative the plug-in is set up on, and records, the
    // variables the derivative leaves (not the whole selection).
    NCDataMatrix<float> wide(4, 9);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 9; ++c)
            wide(r, c, static_cast<float>(r * c + c * c));
    const auto wideVars = f.project->AddNumberedVariables(9);
    auto pWide = std::make_shared<NCDataCollection>(wide, rows, wideVars, *f.project, 0, 1, std::string("wide"));
    auto pWideList = std::make_shared<SpectralFilterList>();
    pWideList->mDataSelection.Allocate(9, 0, 4);
    pWideList->mDataSelection.mX = NCIntVector{1, 2, 3, 4, 5, 6, 7, 8, 9};
    pWideList->mDataSelection.mObs = NCIntVector{1, 2, 3, 4};
    pWideList->mvecXDatasets = {1};
    SpectralFilterDefines derivative(SpectralFilterDefines::Derivative);
    // A five-point derivative needs two neighbours on either side, so the nine variables lose two
    // at each end and numbers 3 to 7 remain.
    derivative.SetSubModelPoints(5);
    SpectralFilterDefines after(SpectralFilterDefines::Plugin);
    after.SetPluginName("lab.smooth");
    // The inner list is one chain and its order is the order of application: the derivative first,
    // then the plug-in.
    pWideList->mlstFilters = {{derivative, after}};
    std::shared_ptr<ChainedSModel> pWideChain;
    EXPECT_EQ(ErrorOf([&] {
                  pWideChain = std::dynamic_pointer_cast<ChainedSModel>(
                      ChainedSModel::SetupChainedFilter(pWideList, pWide, 0, "test", f.project, nullptr));
              }),
              "(no error)");
    ASSERT_NE(pWideChain, nullptr);
    // The host saw five identifiers and five columns, 9 - 4. Nine identifiers with five columns
    // would mean that the whole selection had been passed on.
    EXPECT_EQ(host.setupVariables, 5);
    EXPECT_EQ(host.setupColumns, 5);
    const auto* pIDs = pWideChain->GetChainedModel(2)->GetOriginalIDs();
    ASSERT_NE(pIDs, nullptr);
    ASSERT_EQ(pIDs->Size(), 5);
    // The first variable left by the derivative is the third of the wide data, and the last is the
    // seventh.
    EXPECT_EQ((*pIDs)[1], wideVars[3]);
    EXPECT_EQ((*pIDs)[5], wideVars[7]);

    // An unknown plug-in name is refused.
    SpectralFilterDefines unknown(SpectralFilterDefines::Plugin);
    unknown.SetPluginName("nobody.smooth");
    // Replaces the filters of the first list but keeps its data selection, so the unknown name is
    // the only reason for the error.
    pList->mlstFilters = {{unknown}};
    EXPECT_EQ(ErrorOf([&] { ChainedSModel::SetupChainedFilter(pList, pContainer, 0, "test", f.project, nullptr); }),
              "The plugin transform \"nobody.smooth\" could not be loaded.");
    ResetRegistry();
}
