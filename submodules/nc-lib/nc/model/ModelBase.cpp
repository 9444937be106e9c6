#include "nc/model/ModelBase.h"

#include <ostream>

#include "dvstream/StreamSource.h"
#include "nc/model/ModelProject.h"

#include "nc/util/NCError.h"

NCDataMatrix<float> ModelPredictionBase::GetYVariables(bool, bool) const
{
    throw NCInternalError("Tried to get Y for PC model");
}

void ModelBase::StoreModelStream() const
{
    const auto pProject = GetProject();
    DvStreamSource* pSource = pProject ? pProject->GetDataSource() : nullptr;
    std::unique_ptr<std::ostream> pOut =
        pSource ? pSource->GetOStream(
                      pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned int>(GetModelNumber())))
                : nullptr;
    if (!pOut)
        throw NCError(ExceptionMessage("Could not save the model."));
    *pOut << GetUstream();
    pOut->flush();
    if (!pOut->good())
        throw NCError(ExceptionMessage("Could not save the model."));
}
