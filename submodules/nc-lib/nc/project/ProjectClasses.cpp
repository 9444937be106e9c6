// Class (phase) names and local-centring data of a project.
#include <locale>
#include <set>
#include <sstream>

#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "nc/project/Project.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"

std::string NCProject::GetClassPhaseName(int iNumber) const
{
    if (iNumber == 0)
        return "-";
    if (iNumber >= 1 && iNumber <= static_cast<int>(mClassNames.size()))
        return mClassNames[static_cast<size_t>(iNumber - 1)];
    std::ostringstream os;
    os.imbue(std::locale());
    os << iNumber;
    return os.str();
}

int NCProject::GetFirstFreeClassNumber() const
{
    std::set<std::string> names;
    for (const int iModel : std::vector<int>(mModelNumbers))
        if (const auto pSpec = GetWSSpec(iModel))
            names.insert(pSpec->GetClasses().begin(), pSpec->GetClasses().end());
    return static_cast<int>(names.size()) + 1;
}

std::shared_ptr<const LocalCenteringData> NCProject::GetLocalCenteringData() const
{
    if (!mpLocalCenteringData) {
        auto pData = std::make_shared<LocalCenteringData>();
        const std::string strStream = GetStreamName(31, 0);
        if (mpDataSource && mpDataSource->StreamExists(strStream) && !ReadObject(*pData, strStream))
            throw NCError(ExceptionMessage("Local centering data could not be read."));
        mpLocalCenteringData = std::move(pData);
    }
    return mpLocalCenteringData;
}

void NCProject::AddLocalCenteringData(const LocalCenteringData& data)
{
    (void)GetLocalCenteringData();
    if (&data != mpLocalCenteringData.get())
        mpLocalCenteringData->Add(data);
    const std::string strStream = GetStreamName(31, 0);
    if (mpLocalCenteringData->IsEmpty()) {
        if (mpDataSource)
            mpDataSource->DeleteSource(strStream);
        return;
    }
    if (!mpDataSource || !WriteObject(*mpLocalCenteringData, strStream))
        throw NCError(ExceptionMessage("Local centering data could not be saved."), NCError::Level2);
}

std::unique_ptr<AVGLocalCenteringInfo> NCProject::GetLocalCenteringInfo(int iNumber) const
{
    auto pInfo = std::make_unique<AVGLocalCenteringInfo>();
    if (iNumber < 1 || !mpDataSource || !ReadObject(*pInfo, GetStreamName(24, static_cast<unsigned int>(iNumber))))
        return nullptr;
    return pInfo;
}
