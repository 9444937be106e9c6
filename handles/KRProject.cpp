#include "handles/KRProject.h"

#include "CInterface/KRErrorCodes.h"
#include "handles/KRErrorException.h"
#include "handles/KRUtilities.h"

std::shared_ptr<KRXProject> KRXProject::Create()
{
    std::shared_ptr<KRXProject> p(new KRXProject());
    p->PostConstruct();
    return p;
}

KRProject::KRProject(std::shared_ptr<KRXProject> pProject) : mpProject(std::move(pProject)) {}

KRProject::~KRProject()
{
    const std::string strFolder = mpProject->GetTempFolder();
    mpProject.reset();
    if (!strFolder.empty())
        KRUtilities::ReleaseTempFolder(strFolder);
}

KRXProject& KRProject::GetProject() const
{
    if (!mpProject->HasOpenFile())
        throw KRErrorException(KR_E_OPEN_PROJECT,
                               ExceptionMessage("The project has no open file since a save under a new name failed."));
    return *mpProject;
}
