#include "nc/results/FullProjectServices.h"

#include "nc/genvar/GenVarModelVectors.h"
#include "nc/results/FormulaModelVectors.h"

NCProjectServices FullProjectServices()
{
    NCProjectServices services;
    services.mpFormulaModelReader = FormulaModelVectors::MakeReader();
    return services;
}
