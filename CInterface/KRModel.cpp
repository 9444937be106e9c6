// The model functions of the C interface: identity of a model handle,
// closing it, and the prepare-prediction object that starts a prediction.
#include "KRModel.h"

#include "handles/KRCallerText.h"
#include "handles/KRConversions.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRModelClass.h"
#include "handles/KRModelServices.h"
#include "handles/KRPreparePredictionClass.h"
#include "handles/KRProject.h"
#include "nc/model/ModelInfo.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;
using KRFrame::RequireOut;

// Gives a bad model handle its own code, KR_E_INVALID_MODEL_HANDLE. Each function below calls this
// inside KRFrame::Call and before it looks at any other argument, so a call with both a bad handle
// and a null out-pointer reports the handle.
KRModel* CheckModelHandle(KR_Model hModel)
{
    return Check<KRModel>(hModel, KR_E_INVALID_MODEL_HANDLE, "hModel");
}

// The descriptor of the handle's model; 14 when the project no longer has one.
std::shared_ptr<const ModelInfo> Descriptor(const KRModel& model)
{
    std::shared_ptr<const ModelInfo> pInfo = model.GetNCModelInfo();
    // Past this check the pointer is not null, which is why callers dereference the result of
    // Descriptor directly.
    Require(pInfo != nullptr, KR_E_MODEL_NOT_FOUND);
    return pInfo;
}

// One value of the model into the caller's out-argument.
template <class T, class Get>
KR_ErrorCode Value(const char* szName, KR_Model hModel, T* pOut, Get&& get)
{
    // get runs before the store, so when Descriptor fails inside it the caller's variable keeps
    // its old value.
    return KRFrame::Call(szName, [&] {
        const KRModel* p = CheckModelHandle(hModel);
        RequireOut(pOut);
        *pOut = get(*p);
    });
}

// One text of the descriptor into the caller's buffer.
template <class Get>
KR_ErrorCode DescriptorText(const char* szName, KR_Model hModel, char* szBuffer, int iLength, Get&& get)
{
    return KRFrame::Call(szName, [&] {
        const KRModel* p = CheckModelHandle(hModel);
        // The text is kept as a string of its own because the shared pointer from Descriptor is a
        // temporary that ends with this statement.
        const std::string strText = get(*Descriptor(*p));
        // Buffer and length are passed on as given. The descriptor is looked up first, so a
        // missing model gives 14 whatever the buffer is.
        KRCallerText::Copy(strText, szBuffer, iLength);
    });
}
} // namespace

extern "C" KR_ErrorCode KR_CloseModel(KR_Model hModel)
{
    return KRFrame::Call(KR_FN(KR_CloseModel), [&] {
        // p is dangling once CloseModel has returned, so that call must stay the last use of it.
        // The model number is read as its argument, before the handle goes.
        const KRModel* p = CheckModelHandle(hModel);
        // The project's entry owns the handle: dropping it destroys the
        // handle with its predictions and prepare-predictions.
        p->GetProjectHandle().CloseModel(p->GetModelNumber());
    });
}

extern "C" KR_ErrorCode KR_GetPreparePrediction(KR_Model hModel, KR_PreparePrediction* pPreparePrediction)
{
    return KRFrame::Call(KR_FN(KR_GetPreparePrediction), [&] {
        KRModel* p = CheckModelHandle(hModel);
        RequireOut(pPreparePrediction);
        // The service's result is returned through KRFrame::Call; the other lambdas here return
        // nothing. The slot is dereferenced for the call, so RequireOut has to come first.
        return KRModelServices::PreparePrediction(*p, *pPreparePrediction);
    });
}

extern "C" KR_ErrorCode KR_GetModelDatasets(KR_Model hModel, KR_IntVector* pDatasets)
{
    return KRFrame::Call(KR_FN(KR_GetModelDatasets), [&] {
        const KRModel* p = CheckModelHandle(hModel);
        RequireOut(pDatasets);
        const std::vector<int>& numbers = Descriptor(*p)->mDatasets;
        // The unique_ptr frees the new vector if copying the numbers throws, and the caller's slot
        // is not touched until the vector is filled. release() then gives up ownership to the
        // handle.
        auto pNew = std::make_unique<KRIntVector>(0);
        pNew->mValues = numbers;
        KRIntVector::ToHandle(pNew.release(), pDatasets);
    });
}

extern "C" KR_ErrorCode KR_IsModelFitted(KR_Model hModel, int* piFitted)
{
    return Value(KR_FN(KR_IsModelFitted), hModel, piFitted, [](const KRModel& model) {
        return Descriptor(model)->IsModelFitted(model.GetProjectHandle().GetProject()) ? 1 : 0;
    });
}

extern "C" KR_ErrorCode KR_GetModelName(KR_Model hModel, char* szBuffer, int iLength)
{
    // The name as stored, an empty one included: no formatting is applied.
    return DescriptorText(KR_FN(KR_GetModelName), hModel, szBuffer, iLength,
                          [](const ModelInfo& info) { return info.mstrName; });
}

extern "C" KR_ErrorCode KR_GetModelNumber(KR_Model hModel, int* piNumber)
{
    // Read from the handle without Descriptor, so this lookup cannot give 14.
    return Value(KR_FN(KR_GetModelNumber), hModel, piNumber,
                 [](const KRModel& model) { return model.GetModelNumber(); });
}

extern "C" KR_ErrorCode KR_GetModelTitle(KR_Model hModel, char* szBuffer, int iLength)
{
    // The title is the descriptor's description, a different text from the mstrName that
    // KR_GetModelName returns.
    return DescriptorText(KR_FN(KR_GetModelTitle), hModel, szBuffer, iLength,
                          [](const ModelInfo& info) { return info.GetDescription(); });
}

extern "C" KR_ErrorCode KR_GetModelLastModified(KR_Model hModel, int64_t* pTime)
{
    return Value(KR_FN(KR_GetModelLastModified), hModel, pTime,
                 [](const KRModel& model) { return static_cast<int64_t>(Descriptor(model)->muCreationTime); });
}

extern "C" KR_ErrorCode KR_GetModelTypeString(KR_Model hModel, char* szBuffer, int iLength)
{
    return DescriptorText(KR_FN(KR_GetModelTypeString), hModel, szBuffer, iLength,
                          [](const ModelInfo& info) { return info.GetModelType(); });
}

extern "C" KR_ErrorCode KR_GetModelType(KR_Model hModel, KR_ModelType* peType)
{
    return Value(KR_FN(KR_GetModelType), hModel, peType, [](const KRModel& model) {
        // The stored type is first read as a CombinedType, which NCModelTypeToKRModelType maps to
        // the interface's numbering. The outer cast changes only the C++ type, so a new model type
        // needs its mapping in that function.
        const auto eCombined = static_cast<ModelTypeE::CombinedType>(Descriptor(model)->meModelType);
        return static_cast<KR_ModelType>(NCModelTypeToKRModelType(eCombined));
    });
}
