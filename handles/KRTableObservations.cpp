/*
 * Looks up each item of a result table by its identifier among the project's own observations and
 * returns one number per item, in item order, so both results run parallel to the identifiers.
 */
#include "handles/KRTableObservations.h"

#include <string>

#include "nc/dataset/Observations.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/project/TableProjectServices.h"

namespace
{
// The project's own observation of that identifier.
const ObservationInfo* OwnObservation(const NCObservations& observations, unsigned int uID)
{
    // Null both for an unknown identifier and for an entry that is not an observation; callers
    // must test it.
    const VarObsInfo* p = observations.GetInfo(uID);
    return p ? p->AsObservationInfo() : nullptr;
}
} // namespace

std::vector<int> KRTableObservations::Classes(const TableProjectServices& project, const ItemIDs& ids)
{
    const NCObservations& observations = project.GetObservations();
    std::vector<int> classes;
    classes.reserve(static_cast<std::size_t>(ids.Size()));
    for (unsigned int uID : ids) {
        const ObservationInfo* pInfo = OwnObservation(observations, uID);
        classes.push_back(pInfo ? pInfo->GetObsInteger() : 0);
    }
    return classes;
}

std::vector<int> KRTableObservations::PhaseIterationRuns(const TableProjectServices& project, const ItemIDs& ids)
{
    const NCObservations& observations = project.GetObservations();
    const int iSeries = observations.GetRawPhaseIterationID();
    std::vector<int> runs;
    runs.reserve(static_cast<std::size_t>(ids.Size()));
    int k = 0;
    std::string strLast;
    for (unsigned int uID : ids) {
        const ObservationInfo* pInfo = OwnObservation(observations, uID);
        if (pInfo && iSeries >= 1) {
            const std::string& strID = pInfo->GetUserID(iSeries);
            // Without the k == 0 test, an empty first identifier would equal the fresh strLast and
            // start no run. Identifiers A, A, none, B, A give 1, 1, 1, 2, 3.
            if (k == 0 || strID != strLast) {
                strLast = strID;
                ++k;
            }
        }
        runs.push_back(k);
    }
    return runs;
}
