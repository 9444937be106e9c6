// The file-reader functions of the C interface. They name themselves in
// reports without the prefix ("OpenFileReader()", "CloseFileReader()").
#include "KRFileReader.h"

#include <memory>

#include "handles/KRFileReader.h"
#include "handles/KRFileReaderSettings.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRPredictionClass.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "handles/KRVariablesForPredict.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/scope_exit.h"

static_assert(offsetof(KR_FileReader_Specification, pExcludedRows) == 16, "the left-out rows at byte 16");

extern "C" KR_ErrorCode KR_OpenFileReader(KR_StringVector hFiles, const char* szText,
                                          const KR_FileReader_Settings* pSettings, KR_FileReader* pReader)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_OpenFileReader), [&] {
        const KRStringVector* pFiles = KRFrame::Check<KRStringVector>(hFiles, KR_E_INVALID_HANDLE, "hFiles");
        KRFrame::Require(pReader != nullptr, KR_E_INVALID_PARAMETER);
        const std::string strSettings = pSettings ? MakeFileReaderSettings(*pSettings) : std::string();
        auto pNew = std::make_unique<KRFileReader>();
        // A failure raised while loading leaves the slot as it was; a code
        // that loading returns empties the slot, and a reader it held stays
        // with the caller's other copies of its handle (it is not deleted).
        if (const int iCode = pNew->LoadFile(pFiles->mStrings, szText ? szText : "", strSettings); iCode != KR_OK) {
            pNew.reset();
            *pReader = nullptr;
            throw KRErrorException(iCode);
        }
        *pReader = KRFileReader::ToHandle(pNew.release(), pReader);
    });
}

extern "C" KR_ErrorCode KR_FileReader_PredictFromFile(KR_Model hModel, KR_FileReader hReader,
                                                      const KR_FileReader_Specification* pSpecification,
                                                      KR_Prediction* pPrediction)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_FileReader_PredictFromFile), [&] {
        KRModel* pModel = KRFrame::Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
        const auto pInfo = pModel->GetNCModelInfo();
        KRFrame::Require(pInfo && pInfo->IsModelFitted(pModel->GetProjectHandle().GetProject()), KR_E_MODEL_NOT_FITTED);
        KRFileReader* pReader = KRFrame::Check<KRFileReader>(hReader, KR_E_INVALID_FILEREADER_HANDLE, "hReader");
        if (!pModel->Test())
            throw KRErrorException(KR_E_INVALID_MODEL_HANDLE,
                                   ExceptionMessage("The file reader is only valid for continuous models."));
        KRFrame::Require(pPrediction != nullptr, KR_E_INVALID_PARAMETER);
        KRPrediction* pNew = pReader->PredictFor(*pModel, pSpecification);
        *pPrediction =
            ToOpaque<KR_Prediction>(KRPrediction::ToHandle(pNew, reinterpret_cast<KRPrediction**>(pPrediction)));
    });
}

extern "C" KR_ErrorCode KR_CloseFileReader(KR_FileReader* pReader)
{
    return KRFrame::Call(KR_FN_NOPREFIX(KR_CloseFileReader), [&] {
        KRFrame::RequireSlot(pReader, KR_E_INVALID_FILEREADER_HANDLE, "pReader");
        KRFileReader* p = KRFrame::Check<KRFileReader>(*pReader, KR_E_INVALID_FILEREADER_HANDLE, "pReader");
        KRHandleBase::DeleteHandle(p);
        *pReader = nullptr;
    });
}
