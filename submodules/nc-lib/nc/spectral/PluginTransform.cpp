/*
 * Runs filters supplied from outside the program, either as a shared library with C entry points
 * or as a script whose functions the host installs. Both kinds end in the same function slots:
 * Init fills them with wrappers around the library's entry points, and SetPythonFunctions fills
 * them with the host's own functions. Transform takes the script lock, checks that the filter may
 * be used, cuts the rows into phases and calls the transform slot for each phase. The lock factory
 * and the trust and update callbacks are shared by the whole process. A stored filter holds a path
 * or script text but no functions, so after a read it has to be initialised again before it can
 * transform.
 */
#include "nc/spectral/PluginTransform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <istream>
#include <limits>
#include <mutex>
#include <ostream>
#include <utility>

#include <boost/any.hpp>
#include <tinyxml2.h>

#include "dvstream/BinaryIO.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/mat/matutilities.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/util/NCError.h"
#include "utl/DIVFILE.h"
#include "utl/Exception.h"
#include "utl/HtmlUtil.h"
#include "utl/Log.h"
#include "utl/Precondition.h"

// The spelling of this tag is part of the stored form, so changing it would stop existing streams
// from being recognised.
DV_USTREAMABLE_DEFINE_DATA(PluginTransform, 1, "PLuginTransform");

namespace
{
// The argument must hold exactly a SpectralProjectPtr, otherwise any_cast throws. The empty path
// gives a filter with nothing loaded, ready to be filled by a read.
UStreamBase* PluginTransformObjectCreator(const boost::any& project)
{
    return new PluginTransform(boost::any_cast<SpectralProjectPtr>(project), std::string());
}
const FactoryRepository<UStreamBase*> sPluginTransformCreator(FactoryTypeName<PluginTransform>(), "PluginTransform",
                                                              &PluginTransformObjectCreator);
// Readers that create filters by product name also meet the class tag's spelling.
const FactoryRepository<UStreamBase*> sPluginTransformTagCreator("PluginTransform (tag spelling)", "PLuginTransform",
                                                                 &PluginTransformObjectCreator);

// The most values a plug-in's result may hold (the row vectors are int-indexed).
constexpr long long kMaxPluginValues = std::numeric_limits<int>::max();

// Recursive because a thread can need the lock while it already holds it. When CheckUpToDate
// throws in the copying Create, for example, the new filter is destroyed under that function's
// guard, and the destructor locks again.
std::recursive_mutex& GetPluginTransformPythonMutex()
{
    static std::recursive_mutex sMutex;
    return sMutex;
}

// Holds the mutex for as long as the object lives, so a caller must keep the returned guard in a
// named variable to the end of its work.
class DefaultPluginTransformPythonLockGuard final : public IPluginTransformPythonLockGuard
{
public:
    DefaultPluginTransformPythonLockGuard() : mLock(GetPluginTransformPythonMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> mLock;
};

std::unique_ptr<IPluginTransformPythonLockGuard> DefaultPluginTransformPythonLockGuardFactory()
{
    return std::make_unique<DefaultPluginTransformPythonLockGuard>();
}

// This slot and the two below are made on first use, so a host that registers something during
// static initialisation finds them ready. Each accessor returns a reference, through which the
// setters replace the content.
PluginTransform::LockGuardFactory& GuardFactory()
{
    static PluginTransform::LockGuardFactory sFactory = &DefaultPluginTransformPythonLockGuardFactory;
    return sFactory;
}

PluginTransform::IsTrustedCallback& PluginTrustCallback()
{
    static PluginTransform::IsTrustedCallback sCallback = &PluginTransform::DefaultIsTrusted;
    return sCallback;
}

PluginTransform::UpdateCallback& UpdateCallbackSlot()
{
    static PluginTransform::UpdateCallback sCallback = &PluginTransform::DefaultUpdate;
    return sCallback;
}

// A text the plug-in returned, copied at once; null reads as empty.
std::string Text(const char* sz)
{
    return sz ? std::string(sz) : std::string();
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. strFrom must not be empty: an empty text is found at every position and the
// loop would not end.
void ReplaceAll(std::string& rText, const std::string& strFrom, const std::string& strTo)
{
    for (std::size_t pos = rText.find(strFrom); pos != std::string::npos; pos = rText.find(strFrom, pos + strTo.size()))
        rText.replace(pos, strFrom.size(), strTo);
}

// Why a file-system object may not hold plug-ins; empty when it may.
std::string Unsafe(const std::string& strPath, bool bFolder)
{
    struct stat st
    {};
    // lstat describes a link itself. With stat the link would be followed and the test for
    // symbolic links below could never succeed.
    if (::lstat(strPath.c_str(), &st) != 0)
        return "it cannot be read";
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (bFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return bFolder ? "it is not a folder" : "it is not a regular file";
    // Write permission for the group counts as well as for everyone else: mode 0775 is refused,
    // while 0755 passes this test.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others can write to it";
    // Only root and the effective user of the process are accepted as owners.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "another user owns it";
    return {};
}

[[noreturn]] void ThrowUnableToLoad(const std::string& strWhat)
{
    throw Exception(ExceptionMessage("Unable to load a plugin filter ({1})") % strWhat);
}
} // namespace

// ---- the pickled state ----------------------------------------------------------------------------

PluginTransform::PickledBoostObject::PickledBoostObject() : UStreamLightObject(1, "BOOSTOBJECT"), mpBytes(new char[1]{})
{}

// Copies the bytes, so the caller keeps its own buffer. One zeroed byte more than needed is
// allocated: 3 bytes take a buffer of 4, and an empty state still has a valid pointer.
PluginTransform::PickledBoostObject::PickledBoostObject(const void* pBytes, std::int64_t nBytes, bool bHostFlag)
    : PickledBoostObject()
{
    DV_PRECONDITION(nBytes >= 0 && (nBytes == 0 || pBytes != nullptr));
    mpBytes.reset(new char[static_cast<std::size_t>(nBytes) + 1]{});
    if (nBytes > 0)
        std::copy_n(static_cast<const char*>(pBytes), nBytes, mpBytes.get());
    miNumBytes = nBytes;
    mbHostFlag = bHostFlag;
}

// Goes through the constructor above, so the copy gets a buffer of its own and the two objects
// share nothing.
PluginTransform::PickledBoostObject::PickledBoostObject(const PickledBoostObject& other)
    : PickledBoostObject(other.mpBytes.get(), other.miNumBytes, other.mbHostFlag)
{}

bool PluginTransform::PickledBoostObject::UnLoad(std::ostream& os) const
{
    return StreamRecord::WriteDirectory(os, 3, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mbHostFlag, dir, 1);
        WriteToStreamDir(miNumBytes, dir, 2);
        // The writer takes an int, which matches the upper limit that ReLoad puts on the count.
        if (miNumBytes > 0)
            return WriteBytes(mpBytes.get(), static_cast<int>(miNumBytes), dir.GetOutput(3));
        // Touches the entry even when there are no bytes, because ReLoad turns down a record that
        // has no entry 3.
        dir.GetOutput(3);
        return true;
    });
}

// The new buffer is filled completely before any member changes, so a damaged record leaves the
// object with its earlier state.
bool PluginTransform::PickledBoostObject::ReLoad(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        bool bFlag = false;
        std::int64_t nBytes = 0;
        ReadFromStreamDir(bFlag, dir, 1, true);
        ReadFromStreamDir(nBytes, dir, 2, true);
        std::istream* pIn = dir.GetInput(3);
        // The count must fit the int-sized writer and the bytes that are left.
        if (pIn == nullptr || nBytes < 0 || nBytes > std::numeric_limits<int>::max() ||
            DvStreamBounds::CheckCount(*pIn, static_cast<std::uint64_t>(nBytes), 1) ==
                DvStreamBounds::CountFit::TooMany)
            return false;
        std::string bytes;
        // A stream that ends early is caught here: the number of bytes received has to equal the
        // stored count.
        if (!DvStreamBounds::ReadToString(bytes, static_cast<std::uint64_t>(nBytes), *pIn) ||
            static_cast<std::int64_t>(bytes.size()) != nBytes)
            return false;
        auto pNew = std::make_unique<char[]>(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), pNew.get());
        mpBytes = std::move(pNew);
        miNumBytes = nBytes;
        mbHostFlag = bFlag;
        return true;
    });
}

// The header is checked first, and ReLoad runs only when it fits. With bRequired false a failure
// is reported through the result alone; with true it throws.
bool PluginTransform::PickledBoostObject::ReadFromStream(PickledBoostObject& rObject, std::istream& is, bool bRequired)
{
    const bool bOk = UStreamLight::CheckMagicStringAndVersionNumber(is, rObject.LightStoredVersion(),
                                                                    rObject.GetLightMagicString()) &&
                     rObject.ReLoad(is);
    if (!bOk && bRequired)
        GenericStreamFuncs::ThrowReadFailed();
    return bOk;
}

// ---- the compiled plug-in's entry points ----------------------------------------------------------

struct PluginTransform::EntryPoints
{
    // Each pointer stays null when the library does not export the function. Only transform is
    // indispensable, as Init turns down a library without it; callers have to test the others
    // before use.
    DvGetFilterObjectNameFn objectName = nullptr;
    DvGetFilterSettingsFn settings = nullptr;
    DvFilterDeallocFn dealloc = nullptr;
    DvFilterTransformFn transform = nullptr;
    DvFilterGetLastErrorFn lastError = nullptr;
    DvGetFilterNameFn name = nullptr;
    DvGetFilterPreFixFn prefix = nullptr;
    DvGetFilterSummaryFn summary = nullptr;
    DvGetFilterCategoryFn category = nullptr;
    DvGetFilterXAMLFn xaml = nullptr;
};

// Builds the plug-in's view of the matrix: an array of columns, counted from 0, while NCDataMatrix
// counts from 1. So data[0][2] holds row 3 of column 1. The caller releases the result with
// DeleteMatrix.
DvMatrix* AllocateMatrix(const NCDataMatrix<float>* pX)
{
    DV_PRECONDITION(pX != nullptr);
    auto* pMatrix = new DvMatrix{pX->SizeRows(), pX->SizeColumns(), nullptr};
    try {
        // The pointers start as null, so if a later column cannot be allocated, DeleteMatrix frees
        // the finished ones and passes over the rest. The extra element keeps the array non-empty
        // for a matrix without columns.
        pMatrix->data = new float* [static_cast<std::size_t>(pMatrix->nCols) + 1] {};
        for (int c = 0; c < pMatrix->nCols; ++c) {
            pMatrix->data[c] = new float[static_cast<std::size_t>(pMatrix->nRows) + 1];
            for (int r = 0; r < pMatrix->nRows; ++r)
                pMatrix->data[c][r] = (*pX)[r + 1][c + 1];
        }
    } catch (...) {
        DeleteMatrix(pMatrix);
        throw;
    }
    return pMatrix;
}

// Meant for matrices from AllocateMatrix only, since it uses the matching forms of delete. A
// matrix made by a plug-in goes back through the plug-in's own DvFilterDealloc. Null is accepted,
// and so is a record whose data was never allocated.
void DeleteMatrix(DvMatrix* pMatrix)
{
    if (pMatrix == nullptr)
        return;
    if (pMatrix->data != nullptr) {
        for (int c = 0; c < pMatrix->nCols; ++c)
            delete[] pMatrix->data[c];
        delete[] pMatrix->data;
    }
    delete pMatrix;
}

// ---- construction ------------------------------------------------------------------------------------

PluginTransform::PluginTransform(const SpectralProjectPtr& pProject, const std::string& strPath)
    : SpectralModel(pProject, {}, true), mstrPath(strPath), mpEntries(std::make_unique<EntryPoints>())
{
    // An empty path is the normal case for a filter that is about to be read from a stream or
    // given its library by Create.
    if (strPath.empty())
        return;
    try {
        // Loads the library only if the registry already holds the path, unlike Create with a
        // path, which calls Init directly.
        InitRegistered();
    } catch (const Exception&) {
        // A library that cannot be opened leaves the filter uninitialised.
    }
}

// Makes a script filter: the path stays empty and the entry points are all null. mpEntries itself
// is created in every constructor, which is why the methods can look into it without testing it
// for null.
PluginTransform::PluginTransform(const SpectralProjectPtr& pProject, TransformFunction transform,
                                 SummaryFunction summary, SetupFunction setup, VariableNameFunction variableName,
                                 CategoryFunction category, XamlHelpFunction xamlHelp, std::string strSettings,
                                 std::string strName, std::string strQualifier, std::string strPrefix,
                                 bool bNewVariables, std::string strPythonCode, std::string strHostText)
    : SpectralModel(pProject, {}, true),
      mstrSettings(std::move(strSettings)),
      mbNewVariables(bNewVariables),
      mPythonCode(std::move(strPythonCode)),
      mstrName(std::move(strName)),
      mstrQualifier(std::move(strQualifier)),
      mstrPrefix(std::move(strPrefix)),
      mstrHostText(std::move(strHostText)),
      mpEntries(std::make_unique<EntryPoints>()),
      mTransformFunction(std::move(transform)),
      mSummaryFunction(std::move(summary)),
      mSetupFunction(std::move(setup)),
      mVariableNameFunction(std::move(variableName)),
      mXamlHelpFunction(std::move(xamlHelp)),
      mCategoryFunction(std::move(category))
{}

// Copies std::function objects that may hold script objects, so the caller should hold the script
// lock, as the copying Create does.
PluginTransform::PluginTransform(const SpectralProjectPtr& pProject, const PluginTransform& other)
    : SpectralModel(pProject, other),
      mstrSettings(other.mstrSettings),
      mbNewVariables(other.mbNewVariables),
      mPythonCode(other.mPythonCode),
      mstrName(other.mstrName),
      mstrQualifier(other.mstrQualifier),
      mstrPrefix(other.mstrPrefix),
      mstrRequirements(other.mstrRequirements),
      mstrHostText(other.mstrHostText),
      mpEntries(std::make_unique<EntryPoints>())
{
    // The functions of a compiled filter are tied to the object that loaded the library, so they
    // cannot be copied. The new object opens the library for itself, and only when the other one
    // was initialised.
    if (!other.mstrPath.empty()) {
        mstrPath = other.mstrPath;
        if (other.IsInitialized()) {
            try {
                InitRegistered();
            } catch (const Exception&) {
                // The copy stays uninitialised.
            }
        }
        return;
    }
    mTransformFunction = other.mTransformFunction;
    mSummaryFunction = other.mSummaryFunction;
    mSetupFunction = other.mSetupFunction;
    mVariableNameFunction = other.mVariableNameFunction;
    mXamlHelpFunction = other.mXamlHelpFunction;
    mCategoryFunction = other.mCategoryFunction;
    // The pickled state is duplicated, so a later setup on one filter does not touch the other.
    if (other.mpPickledObject)
        mpPickledObject = std::make_unique<PickledBoostObject>(*other.mpPickledObject);
}

PluginTransform::~PluginTransform()
{
    {
        // The host's functions may hold script objects: release them under the lock.
        const auto guard = CreatePluginTransformPythonLockGuard();
        mTransformFunction = nullptr;
        mSummaryFunction = nullptr;
        mSetupFunction = nullptr;
        mVariableNameFunction = nullptr;
        mXamlHelpFunction = nullptr;
        mCategoryFunction = nullptr;
    }
    // Gives back the handle from dlopen once the functions are cleared and the lock is released.
    // The system counts the openings, so another filter that uses the same library keeps it
    // loaded.
    if (mpLibrary != nullptr)
        ::dlclose(mpLibrary);
}

// The result is never null; whether the library could be used shows only in IsInitialized. The
// filter is made with an empty path first, so that the constructor does not consult the registry,
// and then gets its path and calls Init itself. This is how a library the registry does not yet
// hold can be tried out.
std::shared_ptr<PluginTransform> PluginTransform::Create(const SpectralProjectPtr& pProject, const std::string& strPath)
{
    auto pFilter = std::make_shared<PluginTransform>(pProject, std::string());
    pFilter->mstrPath = strPath;
    if (!strPath.empty()) {
        try {
            pFilter->Init();
        } catch (const Exception&) {
            // Dropped: the scan skips an uninitialised filter.
        }
    }
    return pFilter;
}

std::shared_ptr<PluginTransform> PluginTransform::Create(const SpectralProjectPtr& pProject,
                                                         const PluginTransform& other)
{
    // Taken before the copy is made, because copying the host's functions may touch script
    // objects.
    const auto guard = CreatePluginTransformPythonLockGuard();
    auto pFilter = std::make_shared<PluginTransform>(pProject, other);
    (void)pFilter->CheckUpToDate();
    // The answer of the check is dropped on purpose: a copy that is not up to date is still
    // returned, and Transform refuses it later through RequireUsable.
    return pFilter;
}

std::shared_ptr<PluginTransform> PluginTransform::Create(const SpectralProjectPtr& pProject, std::istream& is)
{
    auto pFilter = std::make_shared<PluginTransform>(pProject, std::string());
    is >> *pFilter;
    return pFilter;
}

void PluginTransform::swap(PluginTransform& other) noexcept
{
    std::swap(mpLibrary, other.mpLibrary);
    std::swap(mpEntries, other.mpEntries);
    std::swap(mbNewVariables, other.mbNewVariables);
    mstrPath.swap(other.mstrPath);
    mstrSettings.swap(other.mstrSettings);
    mPythonCode.swap(other.mPythonCode);
    mstrName.swap(other.mstrName);
    mstrQualifier.swap(other.mstrQualifier);
    mstrPrefix.swap(other.mstrPrefix);
    mstrRequirements.swap(other.mstrRequirements);
    mstrHostText.swap(other.mstrHostText);
}

// ---- loading a library ---------------------------------------------------------------------------------

bool PluginTransform::IsSafePluginFolder(const std::string& strFolder, std::string& rstrWhy)
{
    // The working directory is scanned only when the host names it: the
    // registry has no folder until the host sets one.
    rstrWhy = Unsafe(strFolder, true);
    // The reason doubles as the answer: rstrWhy is overwritten on each call, and an empty text
    // means the folder was accepted.
    return rstrWhy.empty();
}

bool PluginTransform::IsSafePluginFile(const std::string& strPath, std::string& rstrWhy)
{
    rstrWhy = Unsafe(strPath, false);
    return rstrWhy.empty();
}

// Answers false, without an exception, when the registry does not hold the path. The caller then
// has a filter that is merely uninitialised.
bool PluginTransform::InitRegistered()
{
    if (IsInitialized())
        return true;
    if (!SpectralFilterLoader::Instance().HoldsCompiledPlugin(mstrPath))
        return false;
    return Init();
}

// There are three outcomes: true when the filter is ready, false when the library has no
// DvFilterTransform, and an exception when the library cannot be opened. After false the handle is
// kept, so another call does not open the library twice and the destructor still closes it.
bool PluginTransform::Init()
{
    if (IsInitialized())
        return true;
    if (mpLibrary == nullptr) {
        // All plug-ins export the same function names, so RTLD_LOCAL keeps the symbols of one
        // library from being used to resolve those of another. RTLD_LAZY puts off binding
        // functions until they are called.
        mpLibrary = ::dlopen(mstrPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (mpLibrary == nullptr)
            throw Exception(ExceptionMessage("Unable to load a plugin filter ({1}, search paths: {2})") % mstrPath %
                            std::string());
        const std::string strLog = "Loaded the filter plug-in " + mstrPath + ".";
        Log::WriteMessage("PluginTransform", "Init", strLog.c_str(), Log::Information);
    }
    // Collected in a local first, so a library that is turned down leaves mpEntries unchanged.
    EntryPoints entries;
    // Takes the function type from the slot it fills, so each name is cast to the matching pointer
    // type. A name that is not exported leaves null.
    auto find = [&](auto& rFunction, const char* szName) {
        rFunction = reinterpret_cast<std::remove_reference_t<decltype(rFunction)>>(::dlsym(mpLibrary, szName));
    };
    find(entries.transform, "DvFilterTransform");
    if (entries.transform == nullptr)
        return false;
    find(entries.objectName, "DvGetFilterObjectName");
    find(entries.settings, "DvGetFilterSettings");
    find(entries.dealloc, "DvFilterDealloc");
    find(entries.lastError, "DvFilterGetLastError");
    find(entries.name, "DvGetFilterName");
    find(entries.prefix, "DvGetFilterPreFix");
    find(entries.summary, "DvGetFilterSummary");
    find(entries.category, "DvGetFilterCategory");
    find(entries.xaml, "DvGetFilterXAML");
    *mpEntries = entries;
    // Exporting a function for object names is what marks a compiled plug-in as one that produces
    // new variables.
    mbNewVariables = entries.objectName != nullptr;
    // The plug-in's default settings are used only when there are none yet, so settings that were
    // copied or read from a stream survive the loading.
    if (mstrSettings.empty() && entries.settings != nullptr)
        mstrSettings = Text(entries.settings());
    // Replaces any stored name. A library that gives no name is called after its file title.
    mstrName = entries.name != nullptr ? Text(entries.name()) : DvGetFileTitle(mstrPath, nullptr);
    if (entries.prefix != nullptr)
        mstrPrefix = Text(entries.prefix());
    // The wrappers capture this, so they are valid only for the object that ran Init. The pickled
    // state and the prediction flag are ignored, because the C interface has no place for them.
    // Variable names and the category get no wrapper: their methods call the entry points
    // directly.
    mTransformFunction = [this](Container pContainer, const PickledBoostObject*, bool) {
        return CompiledTransform(pContainer);
    };
    mXamlHelpFunction = [this] { return mpEntries->xaml ? Text(mpEntries->xaml()) : std::string(); };
    mSummaryFunction = [this](const PickledBoostObject*, const std::string& strSettings) {
        return mpEntries->summary ? Text(mpEntries->summary(strSettings.c_str())) : std::string();
    };
    return true;
}

NCDataMatrix<float> PluginTransform::CompiledTransform(const Container& pContainer)
{
    const EntryPoints entries = *mpEntries;
    DV_PRECONDITION(entries.transform != nullptr && pContainer != nullptr);
    const NCDataMatrix<float> X = pContainer->GetData(false, nullptr);
    // Owns the input matrix, so it is released even when the plug-in or one of the checks below
    // ends in an exception.
    const std::unique_ptr<DvMatrix, void (*)(DvMatrix*)> input(AllocateMatrix(&X), &DeleteMatrix);
    // The missing value marker is passed along, as the plug-in sees plain floats and could not
    // recognise a missing cell otherwise.
    DvMatrix* pOutput = entries.transform(input.get(), mstrSettings.c_str(), NCDataMatrix<float>::MisVal);
    // A null result is an error only if the plug-in can explain it. Otherwise an empty matrix is
    // returned, and Transform compares its size with the input.
    if (pOutput == nullptr) {
        if (entries.lastError != nullptr)
            throw Exception(ExceptionMessage("{1}") % Text(entries.lastError()));
        return {};
    }
    // The plug-in's record goes back to the plug-in however this ends.
    const std::unique_ptr<DvMatrix, std::function<void(DvMatrix*)>> output(pOutput, [&](DvMatrix* p) {
        if (entries.dealloc != nullptr)
            entries.dealloc(p);
    });
    // Widened before the multiplication: 70000 rows by 70000 columns make 4900000000 values, which
    // a 32-bit int cannot hold. Such a result is then turned down by the limit.
    const long long nValues = static_cast<long long>(pOutput->nRows) * pOutput->nCols;
    bool bSound = pOutput->nRows >= 0 && pOutput->nCols >= 0 && nValues <= kMaxPluginValues &&
                  (pOutput->nCols == 0 || pOutput->data != nullptr);
    // The column pointers matter only when there are rows to read, so a result with no rows may
    // leave them null. The loop ends at the first null column.
    for (int c = 0; bSound && pOutput->nRows > 0 && c < pOutput->nCols; ++c)
        bSound = pOutput->data[c] != nullptr;
    if (!bSound)
        throw Exception(ExceptionMessage("The plugin filter {1} returned a damaged matrix.") % mstrName);
    // The plug-in may have changed its settings during the run, so they are fetched again to be
    // stored with the filter. Settings with a PluginSettings root element are left as they are.
    if (entries.settings != nullptr && !HasKaltraSection())
        mstrSettings = Text(entries.settings());
    // The values are copied into a matrix of our own before the plug-in's record is handed back at
    // the end of the function. The loops turn the column arrays counted from 0 into rows and
    // columns counted from 1.
    NCDataMatrix<float> result(pOutput->nRows, pOutput->nCols);
    for (int r = 0; r < pOutput->nRows; ++r)
        for (int c = 0; c < pOutput->nCols; ++c)
            result(r + 1, c + 1, pOutput->data[c][r]);
    // The cells were filled one by one, so the matrix has to count its missing values afresh.
    result.RecountMisVal();
    return result;
}

// ---- host interface -----------------------------------------------------------------------------------

void PluginTransform::SetPythonFunctions(TransformFunction transform, SummaryFunction summary, SetupFunction setup,
                                         VariableNameFunction variableName, CategoryFunction category,
                                         XamlHelpFunction xamlHelp)
{
    // The assignments also destroy the earlier functions, which may hold script objects, so the
    // lock covers both the release and the installation.
    const auto guard = CreatePluginTransformPythonLockGuard();
    mTransformFunction = std::move(transform);
    mSummaryFunction = std::move(summary);
    mSetupFunction = std::move(setup);
    mVariableNameFunction = std::move(variableName);
    mCategoryFunction = std::move(category);
    mXamlHelpFunction = std::move(xamlHelp);
}

void PluginTransform::SetPythonLockGuardFactory(LockGuardFactory factory)
{
    // An empty factory brings back the default, so CreatePluginTransformPythonLockGuard always has
    // something to call.
    GuardFactory() = factory ? std::move(factory) : LockGuardFactory(&DefaultPluginTransformPythonLockGuardFactory);
}

std::unique_ptr<IPluginTransformPythonLockGuard> PluginTransform::CreatePluginTransformPythonLockGuard()
{
    return GuardFactory()();
}

void PluginTransform::SetUpdatePythonTransformCallback(UpdateCallback callback)
{
    UpdateCallbackSlot() = std::move(callback);
}

void PluginTransform::SetIsTrustedCallback(IsTrustedCallback callback)
{
    PluginTrustCallback() = std::move(callback);
}

// The answer used until a host sets its own: true for a filter without a script. A script is
// therefore passed on to the update callback by CheckUpToDate.
bool PluginTransform::DefaultIsTrusted(const PluginTransform& filter)
{
    return !filter.IsScript();
}

// Covers the script text alone, so two filters with the same code but different settings or names
// have the same checksum.
std::string PluginTransform::CalculateChecksum() const
{
    return NCMatUtilities::GenerateChecksum(mPythonCode);
}

bool PluginTransform::IsTrusted() const
{
    const auto& callback = PluginTrustCallback();
    // With the callback removed the answer is false for every filter, compiled ones included, and
    // CheckUpToDate then depends on the update callback.
    return callback ? callback(*this) : false;
}

bool PluginTransform::CheckUpdateCallback() const
{
    // An empty callback raises std::bad_function_call: a host that removed
    // it has not said how an untrusted script is brought up to date.
    return UpdateCallbackSlot()(*this);
}

bool PluginTransform::CheckUpToDate() const
{
    // The update callback is asked only when the first check says no.
    return IsTrusted() || CheckUpdateCallback();
}

bool PluginTransform::Init_python() const
{
    // A compiled filter, or a script that is not up to date, gets false here and its initialiser
    // is not run.
    if (!IsScript() || !CheckUpToDate())
        return false;
    // The object is never made const; the initialiser installs its functions.
    return SpectralFilterLoader::Instance().InitPythonPlugin(const_cast<PluginTransform&>(*this));
}

// The check is made first for its effect and its answer is dropped; only the presence of a setup
// function counts.
bool PluginTransform::HasSetupPythonFunction() const
{
    (void)CheckUpToDate();
    return static_cast<bool>(mSetupFunction);
}

void PluginTransform::SetupPython(const Container& pContainer)
{
    DV_PRECONDITION(pContainer != nullptr);
    const auto guard = CreatePluginTransformPythonLockGuard();
    // The identifiers are stored before the setup function runs. CallTransform later puts the same
    // identifiers into the data it hands to the transform.
    SetOriginalIDs(pContainer->GetVarIDs());
    if (!CheckUpToDate())
        ThrowUnableToLoad(mstrName);
    // The returned state replaces the earlier one and is passed to the transform, summary and
    // variable name functions from then on. A filter without a setup function keeps what it had.
    if (mSetupFunction)
        mpPickledObject = mSetupFunction(pContainer, mstrSettings);
}

// Returns only when the transform may be called; every other case throws. The up-to-date check
// comes first and so applies to a filter that is already initialised, too.
void PluginTransform::RequireUsable() const
{
    if (!CheckUpToDate())
        ThrowUnableToLoad(mstrName);
    if (IsInitialized())
        return;
    if (IsScript()) {
        // An initialiser that answers true without installing a transform
        // leaves the slot empty: calling it is the standard bad function call.
        if (!Init_python())
            ThrowUnableToLoad(mstrName);
        return;
    }
    // A compiled plug-in whose library the registry does not hold.
    ThrowUnableToLoad(mstrPath.empty() ? mstrName : mstrPath);
}

// Lets a script that was read from a stream describe itself before its first transform. A failure
// is swallowed because a description is optional; the callers test the function they need
// afterwards and fall back to another text.
void PluginTransform::PrepareDescriptiveCall() const
{
    if (!IsInitialized() && IsScript()) {
        try {
            (void)Init_python();
        } catch (const Exception&) {
        }
    }
}

bool PluginTransform::TransformsToNewVariables() const
{
    // For a loaded library the entry points decide, whatever flag was stored. The stored flag
    // serves scripts and compiled filters whose library is not loaded.
    if (!IsScript() && mpEntries->transform != nullptr)
        return mpEntries->objectName != nullptr;
    return mbNewVariables;
}

// Zero is the answer whenever no category can be had: no function, a filter that is not up to
// date, or a script function that throws an Exception.
std::int32_t PluginTransform::GetPluginCategory() const
{
    if (mpEntries->category != nullptr)
        return CheckUpToDate() ? mpEntries->category() : 0;
    const auto guard = CreatePluginTransformPythonLockGuard();
    if (!mCategoryFunction || !CheckUpToDate())
        return 0;
    try {
        return mCategoryFunction();
    } catch (const Exception&) {
        return 0;
    }
}

// Tells whether the settings are XML with a root element named PluginSettings. Text that does not
// parse counts as not having one, so CompiledTransform may replace it with the plug-in's own
// settings.
bool PluginTransform::HasKaltraSection() const
{
    tinyxml2::XMLDocument document;
    if (document.Parse(mstrSettings.c_str(), mstrSettings.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* pRoot = document.RootElement();
    return pRoot != nullptr && std::string(pRoot->Name()) == "PluginSettings";
}

// ---- names, help and summary -----------------------------------------------------------------------

std::string PluginTransform::GetTransformName(FilterNameType eType) const
{
    // With qualifier Lab and name Smooth the long name is Lab.Smooth. The short name is Smooth
    // too, unless mbNameClash is set, when it also becomes Lab.Smooth. Other name types give the
    // bare name.
    const std::string strQualified = mstrQualifier.empty() ? mstrName : mstrQualifier + "." + mstrName;
    if (eType == eLongName)
        return strQualified;
    if (eType == eShortName && mbNameClash)
        return strQualified;
    return mstrName;
}

// A filter that keeps the variables has one prefix for all of them. For new variables the index is
// passed on unchanged, so here it counts from 0 as the plug-in does. If no name function can be
// asked, prefix and index are joined: X and 2 give X2.
std::string PluginTransform::GetTransformedVariablePreefix(int iIndex) const
{
    const auto guard = CreatePluginTransformPythonLockGuard();
    if (!TransformsToNewVariables())
        return mstrPrefix;
    if (CheckUpToDate()) {
        if (mpEntries->objectName != nullptr)
            return Text(mpEntries->objectName(iIndex));
        if (mVariableNameFunction)
            return mVariableNameFunction(mpPickledObject.get(), iIndex);
    }
    return mstrPrefix + std::to_string(iIndex);
}

// Counts from 1 and subtracts one for the plug-in, so index 1 here asks for the same name as index
// 0 in GetTransformedVariablePreefix. The fallback uses the index as given. A filter that keeps
// the variables has no names of its own and answers with an empty text.
std::string PluginTransform::GetVariableName(int iIndex) const
{
    const auto guard = CreatePluginTransformPythonLockGuard();
    if (!TransformsToNewVariables())
        return {};
    if (CheckUpToDate()) {
        if (mpEntries->objectName != nullptr)
            return Text(mpEntries->objectName(iIndex - 1));
        if (mVariableNameFunction)
            return mVariableNameFunction(mpPickledObject.get(), iIndex - 1);
    }
    return mstrPrefix + std::to_string(iIndex);
}

std::string PluginTransform::GetXamlHelpText() const
{
    const auto guard = CreatePluginTransformPythonLockGuard();
    if (!CheckUpToDate())
        return {};
    // Has to come before the test of the function slot, because it may be what fills the slot for
    // a script.
    PrepareDescriptiveCall();
    if (!mXamlHelpFunction)
        return {};
    try {
        return mXamlHelpFunction();
    } catch (const Exception&) {
        return {};
    }
}

std::string PluginTransform::GetModelSummary(const SpectralProjectPtr&, SummaryFormat eFormat, bool) const
{
    const auto guard = CreatePluginTransformPythonLockGuard();
    std::string strText;
    if (CheckUpToDate()) {
        PrepareDescriptiveCall();
        if (mSummaryFunction) {
            try {
                strText = mSummaryFunction(mpPickledObject.get(), mstrSettings);
            } catch (const Exception&) {
                strText.clear();
            }
        }
    }
    // A script that gives no summary, or fails while making one, is described by its own source
    // text. A compiled plug-in without a summary yields just the line end.
    if (strText.empty() && IsScript()) {
        strText = mPythonCode;
        if (eFormat == eHtml) {
            // Escaping comes first: done later, it would also escape the entities and line breaks
            // that the following replacements insert.
            HtmlUtilities::EscapeToHtml(strText);
            ReplaceAll(strText, " ", "&nbsp;");
            ReplaceAll(strText, "\t", "&nbsp;&nbsp;&nbsp;&nbsp;");
            // The two-character line end is replaced before the single ones, otherwise one Windows
            // line end would become two breaks.
            ReplaceAll(strText, "\r\n", "<br/>");
            ReplaceAll(strText, "\n", "<br/>");
            ReplaceAll(strText, "\r", "<br/>");
        }
    }
    return strText + (eFormat == eHtml ? "<br/>" : "\n");
}

// ---- transform ---------------------------------------------------------------------------------------

NCDataMatrix<float> PluginTransform::CallTransform(const NCDataMatrix<float>& X,
                                                   const ObservationInfoVector& observations,
                                                   DatasetProjectServices& project, int iDataType,
                                                   bool bForPredictions) const
{
    // Never destroyed: calls made while the process exits use it.
    static const IDVector& kNone = *new IDVector();
    // A filter whose original identifiers were never set hands over an empty list in their place.
    const IDVector* pIDs = GetOriginalIDs();
    auto pContainer = std::make_shared<NCDataCollection>(X, observations, pIDs ? *pIDs : kNone, project, iDataType, -1,
                                                         std::string());
    return mTransformFunction(pContainer, mpPickledObject.get(), bForPredictions);
}

NCDataMatrix<float> PluginTransform::Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                               bool bForPredictions, NCProgress*) const
{
    DV_PRECONDITION(pX != nullptr);
    // Held until the result is complete, so the calls for all phases run without another thread's
    // script work in between.
    const auto guard = CreatePluginTransformPythonLockGuard();
    // Comes before any other work because it may initialise a script, which is what fills the slot
    // that CallTransform calls.
    RequireUsable();
    const auto pProject = GetProject();
    if (!pProject)
        throw NCError(ExceptionMessage("The plugin filter {1} is not part of a project.") % mstrName);
    if (observations.Size() != pX->SizeRows())
        throw Exception(ExceptionMessage("The number of rows doesn't match."));
    // Type 1 is used unless the filter has datasets and their information can be found.
    int iDataType = 1;
    if (!GetDatasetNumbers().empty())
        if (const auto pInfo = GetDataSetInfo())
            iDataType = pInfo->GetDataType();
    // The filter's project is shared; the data collection reads it only.
    auto& project = const_cast<DatasetProjectServices&>(*pProject);
    const int n = pX->SizeRows();
    const auto pBegins = BatchUtilities::GetPhaseBeginnings(project.GetObservations(), observations);
    std::vector<int> begins;
    // Keeps only starts inside the matrix that rise strictly. For 10 rows, the starts 1, 4, 4, 12
    // become 1, 4 and give the parts 1 to 3 and 4 to 10. A repeated start would otherwise make an
    // empty part.
    if (pBegins)
        for (int s = 1; s <= pBegins->Size(); ++s)
            if ((*pBegins)[s] >= 1 && (*pBegins)[s] <= n && (begins.empty() || (*pBegins)[s] > begins.back()))
                begins.push_back((*pBegins)[s]);
    NCDataMatrix<float> result;
    if (begins.size() >= 2) {
        // Rows in front of the first start belong to the first part and must not be lost: starts 3
        // and 7 in 10 rows give 1 to 6 and 7 to 10.
        begins.front() = 1;
        for (std::size_t s = 0; s < begins.size(); ++s) {
            const int iFirst = begins[s];
            const int iLast = s + 1 < begins.size() ? begins[s + 1] - 1 : n;
            ObservationInfoVector rows;
            for (int r = iFirst; r <= iLast; ++r)
                rows.push_back(observations[r]);
            // Each phase is transformed on its own, so the plug-in never sees rows of two phases
            // in one call.
            const NCDataMatrix<float> part =
                CallTransform(pX->GetRowSubMatrix(iFirst, iLast), rows, project, iDataType, bForPredictions);
            // The first part is assigned because the empty result has no columns that the rows
            // could be joined to.
            if (s == 0)
                result = part;
            else
                result.ConcatRows(part);
        }
    } else {
        result = CallTransform(*pX, observations, project, iDataType, bForPredictions);
    }
    // The number of columns may change only for a filter that makes new variables. The number of
    // rows must stay the same for all, since each result row belongs to one observation.
    if (!TransformsToNewVariables() && result.SizeColumns() != pX->SizeColumns())
        throw Exception(ExceptionMessage("The number of columns doesn't match."));
    if (result.SizeRows() != pX->SizeRows())
        throw Exception(ExceptionMessage("The number of rows doesn't match."));
    return result;
}

// ---- stored form -------------------------------------------------------------------------------------

bool PluginTransform::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 8, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(mstrSettings, dir, 0);
        WriteToStreamDir(mstrPath, dir, 1);
        WriteToStreamDir(mPythonCode, dir, 2);
        WriteToStreamDir(mstrName, dir, 3);
        WriteToStreamDir(mbNewVariables, dir, 4);
        WriteToStreamDir(mstrQualifier, dir, 5);
        // Entry 6 is written only when there is a state, and the reader takes a missing entry to
        // mean none. The functions, the prefix and the host text are not stored; a compiled
        // plug-in that exports a prefix supplies it again in Init.
        if (mpPickledObject)
            WriteToStreamDir(*mpPickledObject, dir, 6);
        WriteToStreamDir(mstrRequirements, dir, 7);
    });
}

bool PluginTransform::UStreamableRead(std::istream& is, unsigned short)
{
    std::string strSettings;
    std::string strPath;
    // The entries from 2 on are optional, and for the texts an absent entry keeps the current
    // value. The flag for new variables starts as false instead.
    std::string strCode = mPythonCode;
    std::string strName = mstrName;
    std::string strQualifier = mstrQualifier;
    std::string strRequirements = mstrRequirements;
    bool bNewVariables = false;
    std::unique_ptr<PickledBoostObject> pPickled;
    const bool bRead = StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        ReadFromStreamDir(strSettings, dir, 0, true);
        ReadFromStreamDir(strPath, dir, 1, true);
        ReadFromStreamDir(strCode, dir, 2, false);
        ReadFromStreamDir(strName, dir, 3, false);
        ReadFromStreamDir(bNewVariables, dir, 4, false);
        ReadFromStreamDir(strQualifier, dir, 5, false);
        if (std::istream* pIn = dir.GetInput(6)) {
            pPickled = std::make_unique<PickledBoostObject>();
            PickledBoostObject::ReadFromStream(*pPickled, *pIn, true);
        }
        ReadFromStreamDir(strRequirements, dir, 7, false);
        return true;
    });
    if (!bRead)
        return false;
    // Nothing is assigned until the whole directory has been read. The settings and the path must
    // be in place before Init runs below, because Init opens the path and keeps settings that are
    // already there.
    mstrSettings = std::move(strSettings);
    mstrPath = std::move(strPath);
    mPythonCode = std::move(strCode);
    mstrName = std::move(strName);
    mstrQualifier = std::move(strQualifier);
    mstrRequirements = std::move(strRequirements);
    mbNewVariables = bNewVariables;
    mpPickledObject = std::move(pPickled);
    // A library is loaded only when the registry holds its path; any other
    // stored plug-in stays uninitialised and refuses to transform. A record
    // with neither a library nor a script names no filter at all.
    if (!IsInitialized() && !IsScript()) {
        if (mstrPath.empty())
            ThrowUnableToLoad(mstrPath);
        // Init answers false only for a library without DvFilterTransform, which is turned into an
        // exception here; a library that cannot be opened throws from Init itself.
        if (SpectralFilterLoader::Instance().HoldsCompiledPlugin(mstrPath) && !Init())
            ThrowUnableToLoad(mstrPath);
    }
    return true;
}
