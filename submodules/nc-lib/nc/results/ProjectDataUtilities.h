// Static helpers around result tables: names of adjusted rows, the display
// name of a result vector, the models behind hierarchical variable columns,
// moving a table's values onto another column list, and finding the
// observation of a batch trajectory at a maturity.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/results/ContributionPoint.h"
#include "nc/results/ProjectData.h"

class ProjectDataUtilities
{
public:
    // "name × scale + offset" with the parts that are not neutral; an empty
    // text for a null name.
    static std::string GetScaleOffsetName(double dScale, double dOffset, const char* szName);
    // The same for the recorded adjustment of a row; a null name is the row's name.
    static std::string GetScaleOffsetName(const ProjectData& data, int iRow, const char* szName);
    // The row's name, without the prefix and its separator when asked, with
    // its adjustment when it has one. A name that is the prefix alone throws
    // std::out_of_range (the substring past its end).
    static std::string GetProjectVectorName(const ProjectData& data, bool bStripPrefix, const std::string& strPrefix,
                                            int iRow, int iAlias);
    // Whether some column is a variable a model exported as hierarchical data;
    // the source models (0 for other columns) are added to pModels.
    static bool GetHierarchicalSourceModels(const TableProjectServices& project, const ColumnIDs& columns,
                                            std::vector<int>* pModels, bool bKeepOrder);
    // The table's values spread over the runs of equal names of the target.
    static std::unique_ptr<ProjectData> ExpandProjectData(const ProjectData& data, int iDataAlias,
                                                          const ColumnIDs& target, int iTargetAlias);
    // The table's values placed on the matching target columns (-99 elsewhere).
    static std::unique_ptr<ProjectData> UseDataFrom(const ColumnIDs& target, const ProjectData& data);
    // The position among the observations of the point's batch run whose
    // maturity is near the point's; -1 when no run is the point's.
    static int GetMaturityIndex(const std::shared_ptr<const TableProjectServices>& pProject,
                                const ObservationInfoVector& observations, const NCFloatVector& maturities,
                                const ContributionPoint& point);
};
