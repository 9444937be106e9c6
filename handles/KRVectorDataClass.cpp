#include "handles/KRVectorDataClass.h"

#include "handles/KRInternalTypedefs.h"
#include "nc/project/ProjectData.h"

namespace
{
std::unique_ptr<KRStringVector> NameView(const std::shared_ptr<std::vector<std::string>>& pNames)
{
    return std::make_unique<KRStringVector>(pNames ? *pNames : std::vector<std::string>(), false);
}
} // namespace

KRVectorDataClass::KRVectorDataClass(std::unique_ptr<ProjectData> pProjectData)
    : mpProject(pProjectData->mColumnIDs.GetProject()),
      mpProjectData(std::move(pProjectData)),
      mpRowNames(NameView(mpProjectData->mRowIDs.GetNames(1))),
      mpColumnNames(NameView(mpProjectData->mColumnIDs.GetNames(1)))
{}

// Views first, then the table they show, then the project.
KRVectorDataClass::~KRVectorDataClass()
{
    mpMatrixView.reset();
    mpRowNames.reset();
    mpColumnNames.reset();
    mpProjectData.reset();
}

KR_VectorData KRVectorDataClass::CreateVectorData(std::unique_ptr<ProjectData> pProjectData, KR_VectorData* pSlot)
{
    auto pTable = std::make_unique<KRVectorDataClass>(std::move(pProjectData));
    return KRSlot::Store(pTable.release(), pSlot);
}

KRFloatMatrix* KRVectorDataClass::GetMatrix()
{
    if (!mbTransposed) {
        mpProjectData->mData.Transpose();
        mbTransposed = true;
    }
    if (!mpMatrixView)
        mpMatrixView = std::make_unique<KRFloatMatrix>(&mpProjectData->mData, false);
    return mpMatrixView.get();
}

std::unique_ptr<KRFloatMatrix> KRVectorDataClass::GetMatrixCopy() const
{
    auto pMatrix = std::make_unique<NCDataMatrix<float>>(mpProjectData->mData);
    if (!mbTransposed)
        pMatrix->Transpose();
    auto pCopy = std::make_unique<KRFloatMatrix>(pMatrix.get(), true);
    pMatrix.release();
    return pCopy;
}
