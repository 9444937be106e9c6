// A host that embeds Python: it holds the interpreter's lock inside the
// library's script lock, trusts only its own scripts, and runs a script
// filter and a script calibration transfer whose state is pickled by Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "nc/dataset/DataContainerBase.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/project/Project.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/PluginTransform.h"
#include "utl/Exception.h"

namespace
{
// setup turns the settings text into a gain and transform multiplies each value by it: settings
// "3" turn 22 into 66.
const char* const kFilterCode = "def transform(rows, state):\n"
                                "    return [[v * state['gain'] for v in row] for row in rows]\n"
                                "def setup(rows, settings):\n"
                                "    return {'gain': float(settings)}\n";
// setup finds, for each column, the mean of child minus parent, and transform subtracts it. A
// child that reads 0.5 higher throughout gives a shift of 0.5 per column, so its values come back
// to the parent's.
const char* const kTransferCode = "def setup(parent, child):\n"
                                  "    n = len(parent)\n"
                                  "    return {'shift': [sum(c[k] - p[k] for p, c in zip(parent, child)) / n\n"
                                  "                      for k in range(len(parent[0]))]}\n"
                                  "def transform(rows, state):\n"
                                  "    return [[v - s for v, s in zip(row, state['shift'])] for row in rows]\n";

// The interpreter, started once; its lock is taken inside the script lock.
class Interpreter
{
public:
    // A function-local static is constructed on the first call only, so Python is initialised once
    // however often this is called.
    static Interpreter& Get()
    {
        static Interpreter sInterpreter;
        return sInterpreter;
    }
    // Compiles the source and runs it as a module. The caller must hold the interpreter lock and
    // receives a new reference.
    PyObject* Module(const char* szCode, const char* szName)
    {
        // Py_file_input parses a whole run of statements, which the two function definitions need.
        PyObject* pCode = Py_CompileString(szCode, szName, Py_file_input);
        EXPECT_NE(pCode, nullptr);
        // The module is registered under szName. The two scripts need different names, since both
        // define setup and transform and running the second under the same name would replace the
        // first one's functions.
        PyObject* pModule = PyImport_ExecCodeModule(szName, pCode);
        Py_XDECREF(pCode);
        EXPECT_NE(pModule, nullptr);
        return pModule;
    }

private:
    Interpreter()
    {
        // The 0 keeps Python from installing its signal handlers in the host process.
        Py_InitializeEx(0);
        // Initialising leaves this thread holding the interpreter lock. It is given up here, so
        // that a GilGuard on any thread can take it.
        PyEval_SaveThread();
    }
};

// Holds both locks for its lifetime. Members are initialised in declaration order, so mLock must
// stay declared before mState: the script lock comes first, then the interpreter's. On the way out
// the destructor body releases the interpreter lock before mLock lets go. Reversing the order in
// one place could deadlock two threads.
class GilGuard final : public IPluginTransformPythonLockGuard
{
public:
    GilGuard() : mLock(Mutex()), mState(PyGILState_Ensure()) {}
    ~GilGuard() override { PyGILState_Release(mState); }
    static std::recursive_mutex& Mutex()
    {
        // Recursive, so that a thread already holding a guard can make another; PyGILState_Ensure
        // nests in the same way.
        static std::recursive_mutex sMutex;
        return sMutex;
    }

private:
    std::lock_guard<std::recursive_mutex> mLock;
    PyGILState_STATE mState;
};

// Copies the matrix into a new list of row lists, which the caller must release. Matrix indexes
// start at 1 and list indexes at 0, hence the - 1.
PyObject* ToRows(const NCDataMatrix<float>& X)
{
    PyObject* pRows = PyList_New(X.SizeRows());
    for (int r = 1; r <= X.SizeRows(); ++r) {
        PyObject* pRow = PyList_New(X.SizeColumns());
        for (int c = 1; c <= X.SizeColumns(); ++c)
            PyList_SetItem(pRow, c - 1, PyFloat_FromDouble(X[r][c]));
        // PyList_SetItem takes over the reference to the row, so pRow is not released here. The
        // same holds for the floats put into it.
        PyList_SetItem(pRows, r - 1, pRow);
    }
    return pRows;
}

NCDataMatrix<float> FromRows(PyObject* pRows)
{
    // A Python call that raised gives null. The error is printed, which also clears it, and an
    // empty matrix is returned, so the caller's size check fails.
    if (pRows == nullptr || !PyList_Check(pRows)) {
        PyErr_Print();
        return {};
    }
    const int n = static_cast<int>(PyList_Size(pRows));
    // The first row sets the column count for all rows; an empty list gives a 0 by 0 matrix.
    const int k = n > 0 ? static_cast<int>(PyList_Size(PyList_GetItem(pRows, 0))) : 0;
    NCDataMatrix<float> X(n, k);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < k; ++c)
            X(r + 1, c + 1, static_cast<float>(PyFloat_AsDouble(PyList_GetItem(PyList_GetItem(pRows, r), c))));
    return X;
}

// Pickles a Python object into the library's state record, and back.
std::unique_ptr<PluginTransform::PickledBoostObject> Pickle(PyObject* pObject)
{
    PyObject* pPickle = PyImport_ImportModule("pickle");
    PyObject* pBytes = PyObject_CallMethod(pPickle, "dumps", "O", pObject);
    // Pickled data may contain zero bytes, so the size is passed with the pointer. The pointer
    // leads into pBytes, which is therefore released only after the record is built.
    auto pState =
        std::make_unique<PluginTransform::PickledBoostObject>(PyBytes_AsString(pBytes), PyBytes_Size(pBytes), false);
    Py_XDECREF(pBytes);
    Py_XDECREF(pPickle);
    return pState;
}

PyObject* Unpickle(const PluginTransform::PickledBoostObject* pState)
{
    if (pState == nullptr)
        return nullptr;
    PyObject* pPickle = PyImport_ImportModule("pickle");
    // The y# format reads a pointer and then a Py_ssize_t length. The cast matters because
    // variadic arguments are not converted to the type expected.
    PyObject* pObject =
        PyObject_CallMethod(pPickle, "loads", "y#", pState->GetBytes(), static_cast<Py_ssize_t>(pState->GetNumBytes()));
    Py_XDECREF(pPickle);
    return pObject;
}

// The module's transform(rows, state) on the container's values.
NCDataMatrix<float> CallTransform(PyObject* pModule, const NCFullDataContainerBase& data,
                                  const PluginTransform::PickledBoostObject* pState)
{
    // Takes no lock itself: the caller must already hold the interpreter lock. Arguments, state
    // and result are all new references and are released at the end.
    PyObject* pArgs = ToRows(data.GetData(false, nullptr));
    PyObject* pUnpickled = Unpickle(pState);
    PyObject* pResult = PyObject_CallMethod(pModule, "transform", "OO", pArgs, pUnpickled);
    // Reads the values out while pResult is still alive.
    NCDataMatrix<float> out = FromRows(pResult);
    Py_XDECREF(pResult);
    Py_XDECREF(pUnpickled);
    Py_XDECREF(pArgs);
    return out;
}

// Installs the host's hooks and takes them out again in the destructor. They are static settings
// shared by all filters and transfers, so they must be reset even when a failed assertion or an
// exception ends the test early.
struct HostSetUp
{
    HostSetUp()
    {
        // Comes before the factory is installed, since a guard cannot take the lock of an
        // interpreter that is not running.
        Interpreter::Get();
        PluginTransform::SetPythonLockGuardFactory([] { return std::make_unique<GilGuard>(); });
        // Filters without a script pass; a script passes only if its code equals kFilterCode.
        PluginTransform::SetIsTrustedCallback(
            [](const PluginTransform& f) { return !f.IsScript() || f.GetPythonCode() == kFilterCode; });
        CalibrationTransfer::SetPluginInitializer(nullptr,
                                                  [](const CalibrationTransfer& t, const DatasetProjectServices&) {
                                                      // Transfers are judged by their own rule, against
                                                      // the transfer script.
                                                      return t.GetPythonCode() == kTransferCode;
                                                  });
    }
    ~HostSetUp()
    {
        PluginTransform::SetPythonLockGuardFactory(nullptr);
        PluginTransform::SetIsTrustedCallback(&PluginTransform::DefaultIsTrusted);
        CalibrationTransfer::SetPluginInitializer(nullptr, nullptr);
    }
};
} // namespace

static void RunHost();

TEST(PythonHost, RunsItsTrustedScriptFilterAndTransferUnderTheInterpreterLock)
{
    try {
        RunHost();
    } catch (const Exception& e) {
        // Puts the library's own error text into the test report.
        ADD_FAILURE() << e.GetInvariantText();
    }
}

static void RunHost()
{
    // Declared first and so destroyed last: the hooks stay in place until the filter and the
    // transfer are gone.
    HostSetUp host;
    PyObject* pFilter = nullptr;
    PyObject* pTransfer = nullptr;
    {
        // Needed for the direct Python calls here. It ends with the block, so the library calls
        // below do not run under this guard.
        GilGuard gil;
        pFilter = Interpreter::Get().Module(kFilterCode, "kr_filter");
        pTransfer = Interpreter::Get().Module(kTransferCode, "kr_transfer");
    }
    ASSERT_TRUE(pFilter && pTransfer);
    const auto pProject = NCProject::Create();
    ObservationInfoVector rows;
    for (int r = 1; r <= 3; ++r)
        rows.push_back(pProject->GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'o' + std::to_string(r)},
                                              pProject->GenerateUniqueID()),
            nullptr));
    NCIntegralVector<unsigned int, 0u> vars(2);
    vars(1) = pProject->GenerateUniqueID();
    vars(2) = pProject->GenerateUniqueID();
    NCDataMatrix<float> X(3, 2);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            X(r, c, static_cast<float>(r + 10 * c));

    // The callbacks capture the module pointers by reference, so the filter must not be used after
    // this function returns. The "3" is the settings text that setup reads as the gain.
    auto filter = std::make_shared<PluginTransform>(
        pProject,
        [&](PluginTransform::Container pData, const PluginTransform::PickledBoostObject* pState, bool) {
            return CallTransform(pFilter, *pData, pState);
        },
        nullptr,
        [&](PluginTransform::Container pData, const std::string& strSettings) {
            PyObject* pArgs = ToRows(pData->GetData(false, nullptr));
            PyObject* pState = PyObject_CallMethod(pFilter, "setup", "Os", pArgs, strSettings.c_str());
            // Python's state dictionary is kept only as pickled bytes, so the object itself can be
            // released straight away.
            auto pPickled = Pickle(pState);
            Py_XDECREF(pState);
            Py_XDECREF(pArgs);
            return pPickled;
        },
        nullptr, nullptr, nullptr, "3", "gain", "", "", false, kFilterCode, "");
    // Must precede Transform, as this is where the gain is worked out and stored.
    filter->SetupPython(std::make_shared<NCDataCollection>(X, rows, vars, *pProject, 1, 1, "d"));
    const NCDataMatrix<float> Y = filter->Transform(&X, rows, false, nullptr);
    ASSERT_EQ(Y.SizeRows(), 3);
    // X[2][2] is 2 + 10 * 2 = 22, so the result is 66. Both are exact as floats, so no tolerance
    // is needed.
    EXPECT_EQ(Y[2][2], 3.0f * X[2][2]);

    // A transfer: the child reads 0.5 higher.
    NCDataMatrix<float> child = X;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            child(r, c, X[r][c] + 0.5f);
    auto method = std::make_shared<CalibrationTransfer::PluginMethod>();
    method->mName = "shift";
    method->mPythonCode = kTransferCode;
    method->mSetupFunction = [&](CalibrationTransfer::Container pParent, CalibrationTransfer::Container pChild,
                                 const CalibrationTransfer::Options&) {
        PyObject* pP = ToRows(pParent->GetData(false, nullptr));
        PyObject* pC = ToRows(pChild->GetData(false, nullptr));
        PyObject* pState = PyObject_CallMethod(pTransfer, "setup", "OO", pP, pC);
        auto pPickled = Pickle(pState);
        Py_XDECREF(pState);
        Py_XDECREF(pC);
        Py_XDECREF(pP);
        return pPickled;
    };
    method->mTransformFunction = [&](CalibrationTransfer::Container pData, const CalibrationTransfer::Pickled* pState) {
        return CallTransform(pTransfer, *pData, pState);
    };
    // Registers the method, which has to happen before Create can find it by the name "shift".
    CalibrationTransfer::UpdateCalTransfers({method});
    auto transfer = CalibrationTransfer::Create("shift");
    ASSERT_NE(transfer, nullptr);
    // Each column's three differences of 0.5 sum to 1.5, and divided by 3 rows they give a shift
    // of 0.5.
    transfer->Setup(std::make_shared<NCDataCollection>(X, rows, vars, *pProject, 1, 1, "parent"),
                    std::make_shared<NCDataCollection>(child, rows, vars, *pProject, 1, 2, "child"), {}, {}, {}, {});
    // Empties the list of methods again. The transfer already created is still used below and must
    // keep working.
    CalibrationTransfer::UpdateCalTransfers({});
    PredictionDataSource data("child", pProject, child, vars, rows, {1}, {1});
    // Changes the data source in place: a child value of 22.5 becomes 22.
    transfer->Transform(data);
    const NCDataMatrix<float> mapped = data.GetData(false, nullptr);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_NEAR(mapped[r][c], X[r][c], 1e-5f);
}

#undef PY_SSIZE_T_CLEAN
