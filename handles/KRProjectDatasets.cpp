// Closing a project handle's file and the handle's dataset handles.
#include <vector>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRDataset.h"
#include "handles/KRFrame.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRUtilities.h"
#include "nc/project/ProjectFileSession.h"

int KRProject::CloseProject()
{
    return KRFrame::Run("CloseProject()", [&]() -> int {
        if (!mpProject)
            return KR_E_UNKNOWN_EXCEPTION;
        const std::shared_ptr<DvStreamSource> pSource = mpProject->GetSharedDataSource();
        const std::string strFolder = mpProject->GetTempFolder();
        ProjectFileSession session(pSource.get());
        // A file changed in place keeps what the calls wrote into it; the
        // project's own records those streams name go with them, or the
        // file could not be read back whole.
        const bool bStored = mpProject->SaveBeforeCommit();
        if (!bStored || !session.Close()) {
            if (session.GetFolder())
                throw Exception(ExceptionMessage("Could not close the project!"));
            // The file keeps its previous content and stays open with the
            // changes: say why, so that the caller can make room and close
            // (or save) again.
            if (const std::string strWhy = session.GetCommitFailure(); !strWhy.empty())
                throw KRErrorException(KR_E_CLOSE_PROJECT,
                                       ExceptionMessage("The pending changes of the project could not be written "
                                                        "to its file: {1}") %
                                           strWhy);
            throw KRErrorException(KR_E_CLOSE_PROJECT,
                                   ExceptionMessage("The pending changes of the project could not be written "
                                                    "to its file."));
        }
        // The handles made from the project go before it, in the order the
        // destructor keeps.
        while (!mModelHandles.empty())
            mModelHandles.erase(std::prev(mModelHandles.end()));
        mTempObsIDsInUse.clear();
        mDatasets.clear();
        mpProject.reset();
        HoldProjectFile(std::string());
        if (!strFolder.empty())
            KRUtilities::ReleaseTempFolder(strFolder);
        return KR_OK;
    });
}

int KRProject::GetDataset(int iNumber, KRDataset** ppDataset)
{
    return KRFrame::Run("GetDataset()", [&]() -> int {
        if (const auto it = mDatasets.find(iNumber); it != mDatasets.end()) {
            *ppDataset = it->second.get();
            return KR_OK;
        }
        std::shared_ptr<const NCDataSet> pDataSet;
        if (iNumber >= 1)
            pDataSet = GetProject().GetDataSet(iNumber);
        if (!pDataSet)
            return KR_E_DATASET_NOT_FOUND;
        auto pHandle = std::make_shared<KRDataset>(std::move(pDataSet), this);
        mDatasets.emplace(iNumber, pHandle);
        *ppDataset = pHandle.get();
        return KR_OK;
    });
}

int KRProject::CloseDataset(int iNumber)
{
    mDatasets.erase(iNumber);
    return KR_OK;
}

void KRProject::RefreshDatasets()
{
    CloseStaleDatasets();
    for (auto& [iNumber, pHandle] : mDatasets)
        pHandle->Refresh();
}

void KRProject::CloseStaleDatasets()
{
    if (!mpProject)
        return;
    const KRXProject& project = *mpProject;
    for (auto it = mDatasets.begin(); it != mDatasets.end();) {
        const auto pCurrent = project.GetDataSetSummary(it->first) ? project.GetDataSet(it->first) : nullptr;
        if (pCurrent.get() != &it->second->GetDataSet())
            it = mDatasets.erase(it);
        else
            ++it;
    }
}
