/*
 * Undoes a failed fitting step and tells the user: Restore puts the model back to its last stored
 * state or to a cleared one with its workset loaded, and Report, which touches no model, turns the
 * error into a message.
 */
#include "nc/model/ModelFitRecovery.h"

#include <istream>
#include <memory>
#include <string>

#include "dvstream/StreamSource.h"
#include "nc/model/ModelProject.h"
#include "nc/model/OnionModel.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/UserComm.h"

void ModelFitRecovery::Restore(OnionModel& rModel, const char* szFailure)
{
    const auto pProject = rModel.GetProject();
    DvStreamSource* pSource = pProject->GetDataSource();
    const std::string strName =
        pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned int>(rModel.GetModelNumber()));
    if (pSource && pSource->StreamExists(strName)) {
        std::unique_ptr<std::istream> pIn = pSource->GetIStream(strName);
        // A stream that exists but cannot be opened or read is a failure; it does not fall back to
        // clearing.
        if (!pIn || !(*pIn >> static_cast<UStreamBase&>(rModel)))
            throw NCError(ExceptionMessage(szFailure));
        return;
    }
    rModel.Clear();
    rModel.LoadWSData();
}

void ModelFitRecovery::Report(const NCError& e, NCProgress* pProgress, const char* szCaption,
                              const char* szFatalContext)
{
    if (pProgress)
        pProgress->Hide();
    UserComm* pSink = UserComm::GetUserComm();
    // Without a sink nothing is shown, but the progress has been hidden by then.
    if (!pSink)
        return;
    const UserCommMessage message(GetRecursiveMessageList(e));
    if (e.GetLevel() == NCError::Level0)
        pSink->InformUser(message, UserCommMessage(ExceptionMessage("Dialog caption", szCaption)), 0);
    else
        pSink->FatalError(message, UserCommMessage(ExceptionMessage(szFatalContext, szCaption)));
}
