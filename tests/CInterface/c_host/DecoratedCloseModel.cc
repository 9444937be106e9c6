// A C++ host of the kind built against the earlier header, which declared
// KR_CloseModel with C++ linkage: the program refers to the function by its
// decorated name, links against the library and reaches the function, which
// refuses handles that are no model handle, names itself in the last error
// and closes a model of the project given as the argument (the batch
// project of the batch host). Exits with the number of failed checks.
#include <cstdio>
#include <cstring>

#include <KRErrorCodes.h>
#include <KRProjectFunctions.h>

// As the earlier header declared it: no C linkage.
KR_API KR_ErrorCode KR_CloseModel(KR_Model hModel);

namespace
{
int g_failures = 0;

void Check(bool bCondition, const char* szWhat)
{
    if (bCondition)
        return;
    char szLast[512] = {};
    KR_GetLastError(szLast, static_cast<int>(sizeof szLast));
    std::fprintf(stderr, "check failed: %s (%s)\n", szWhat, szLast);
    ++g_failures;
}

bool LastErrorEndsWith(const char* szEnd)
{
    char szLast[512] = {};
    if (KR_GetLastError(szLast, static_cast<int>(sizeof szLast)) != KR_OK)
        return false;
    const std::size_t n = std::strlen(szLast), m = std::strlen(szEnd);
    return n >= m && std::strcmp(szLast + n - m, szEnd) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    Check(KR_CloseModel(nullptr) == KR_E_INVALID_MODEL_HANDLE, "a null handle gives 9");
    Check(LastErrorEndsWith(":In KR_CloseModel()"), "the last error names KR_CloseModel");
    // An address that was never handed out is no handle either.
    int iNoHandle = 0;
    Check(KR_CloseModel(reinterpret_cast<KR_Model>(&iNoHandle)) == KR_E_INVALID_MODEL_HANDLE,
          "a foreign address gives 9");
    if (argc > 1) {
        KR_Project hProject = nullptr;
        Check(KR_OpenProject(argv[1], nullptr, &hProject) == KR_OK, "the project opens");
        KR_Model hModel = nullptr;
        Check(KR_GetModel(hProject, 1, &hModel) == KR_OK && hModel != nullptr, "model 1 has a handle");
        Check(KR_CloseModel(hModel) == KR_OK, "the model closes");
        Check(KR_CloseModel(hModel) == KR_E_INVALID_MODEL_HANDLE, "a closed model is no handle");
        KR_Model hAgain = nullptr;
        Check(KR_GetModel(hProject, 1, &hAgain) == KR_OK && hAgain != nullptr, "the model has a handle again");
        Check(KR_CloseModel(hAgain) == KR_OK, "the new handle closes");
        Check(KR_CloseProject(&hProject) == KR_OK, "the project closes");
    }
    if (g_failures)
        std::fprintf(stderr, "%d check(s) failed\n", g_failures);
    return g_failures;
}
