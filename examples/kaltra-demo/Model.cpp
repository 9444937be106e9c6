#include "Model.h"

#include "DemoError.h"

namespace demo
{
FitResult FitModel(const Options&, const Matrix&, const Matrix&, const Matrix*, const ColumnScaling&)
{
    throw DemoError("this build has no projection cores yet");
}
} // namespace demo
