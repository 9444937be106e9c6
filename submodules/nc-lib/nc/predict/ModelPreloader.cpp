#include "nc/predict/ModelPreloader.h"

#include "utl/UserComm.h"

#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/Project.h"

SmartModelAndDatsetMemoryCache::SmartModelAndDatsetMemoryCache(const NCProject& project)
    : mrProject(const_cast<NCProject&>(project))
{
    if (!mrProject.GetCacheState())
        return;
    mrProject.CacheOn();
    mbActive = true;
    NCProject* pProject = &mrProject;
    mModelDestroying = NCSignals::ConnectModelDestroying([pProject](NCProject& p, int iModel) {
        if (&p == pProject)
            p.UnCacheModel(iModel);
    });
    mWorksetChanged = NCSignals::ConnectWorksetChanged([pProject](NCProject& p, const ModelInfo& info) {
        if (&p == pProject)
            p.UnCacheModel(info.miModelNumber);
    });
    mModelChanged = NCSignals::ConnectModelChanged([pProject](ModelProject& p, const ModelChangeInfo& change) {
        if (&p == static_cast<ModelProject*>(pProject) && change.mpModelInfo)
            pProject->UnCacheModel(change.mpModelInfo->miModelNumber);
    });
    mThread = std::thread([pProject] {
        // Failures of the background loading are not shown: the model is
        // loaded and reported again when somebody asks for it.
        MuteUserComm mute;
        UserComm* pPrevious = UserComm::SetUserComm(&mute);
        try {
            for (int k = 1; k <= pProject->GetNumModels(); ++k)
                pProject->GetModel(pProject->GetModelNumber(k));
        } catch (...) {
            // A failure that is no model error (a cancel, a stream format
            // error) ends the preloading; the host meets it when it asks.
        }
        UserComm::SetUserComm(pPrevious);
    });
}

SmartModelAndDatsetMemoryCache::~SmartModelAndDatsetMemoryCache()
{
    if (mbActive) {
        mThread.join();
        mrProject.CacheOff();
    }
    mModelChanged.disconnect();
    mWorksetChanged.disconnect();
    mModelDestroying.disconnect();
}
