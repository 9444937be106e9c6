#include "nc/model/ModelBase.h"

#include "nc/util/NCError.h"

NCDataMatrix<float> ModelPredictionBase::GetYVariables(bool, bool) const
{
    throw NCInternalError("Tried to get Y for PC model");
}
