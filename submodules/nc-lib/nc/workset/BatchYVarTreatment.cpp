/*
 * Chooses how a batch Y variable is treated, completes that choice with numbers taken from the
 * data, names it for display and streams it. The default lookup yields either bare bits or a whole
 * treatment that may also name a batch to align by. Such an object still holds missing points and
 * length -1 until Initialize derives them from the alignment values or from the runs. Writing and
 * reading share one numbered layout, so their entries must change together.
 */
#include "nc/workset/BatchYVarTreatment.h"

#include <algorithm>
#include <istream>
#include <map>
#include <ostream>
#include <vector>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/BatchUtilities.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "utl/DvStdString.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_DATA(BatchYVarTreatment, 1, "BYPPS");

BatchYVarTreatment::BatchYVarTreatment(int iTreatment) : miTreatment(iTreatment) {}
BatchYVarTreatment::~BatchYVarTreatment() = default;

bool BatchYVarTreatment::operator==(const BatchYVarTreatment& o) const
{
    // Floats are compared exactly, so two treatments with the same bits can differ once one of
    // them has been initialised.
    return miTreatment == o.miTreatment && mfTargetStart == o.mfTargetStart && mfTargetRange == o.mfTargetRange &&
           mfStartPoint == o.mfStartPoint && mfEndPoint == o.mfEndPoint && miLength == o.miLength &&
           mstrAlignByBatch == o.mstrAlignByBatch;
}

void BatchYVarTreatment::Initialize(const NCDataVector<float>& values, const NCIntVector& phaseBeginnings,
                                    const NCDataVector<float>* pAlignValues)
{
    // Indices are 1-based, and at least two alignment values are needed to span a range. Values 2,
    // 5, 9 give start 2, end 9 and length 3.
    if (pAlignValues && pAlignValues->Size() > 1) {
        mfStartPoint = (*pAlignValues)[1];
        mfEndPoint = (*pAlignValues)[pAlignValues->Size()];
        miLength = pAlignValues->Size();
    } else {
        // Without usable alignment values, the medians over the runs and an estimated length take
        // their place.
        mfStartPoint = BatchAligner::GetMedianStartPoint(&values, &phaseBeginnings);
        mfEndPoint = BatchAligner::GetMedianEndPoint(&values, &phaseBeginnings);
        miLength = BatchAligner::EstimateTimeMaturityVectorSize(&values, &phaseBeginnings);
    }
    // Must follow the choice of start and end above. With start 2 and end 9 the range is 7 either
    // way, while the target start is 0 if shifted and 2 otherwise.
    mfTargetStart = (miTreatment & SHIFTED) ? 0.0f : mfStartPoint;
    mfTargetRange = mfEndPoint - mfStartPoint;
}

int BatchYVarTreatment::GetDefaultTreatment(unsigned int uVarID, std::shared_ptr<const NCDataContainerBase> pContainer)
{
    if (!pContainer)
        return 0;
    const auto pProject = pContainer->GetProject();
    if (!pProject)
        return 0;
    const VariableInfo* p = std::as_const(*pProject).GetVariables().GetVariableInfo(uVarID);
    if (!p)
        return 0;
    const int s = p->GetTreatment();
    // DEFAULT_PREPROCESSING means that no treatment was chosen for the variable. Any other stored
    // value wins over the name rules below, even 0.
    if (s != DEFAULT_PREPROCESSING)
        return s;
    const std::string& name = p->GetUserID(1);
    if (DvStdString::CompareNoCase(name, BatchInfo::GetGeneratedTimeVariableName()) == 0 || p->AsDateTimeVariableInfo())
        return SHIFTED;
    // Tested before the '$' rule, so a name such as "$MyTime" is shifted, while "$Other" gets no
    // treatment.
    if (DvStdString::ContainsNoCase(name, "time"))
        return SHIFTED;
    if (!name.empty() && name[0] == '$')
        return 0;
    return SMOOTHED | SHIFTED;
}

BatchYVarTreatment BatchYVarTreatment::GetDefaultTreatment2(unsigned int uVarID,
                                                            std::shared_ptr<const NCDataContainerBase> pContainer)
{
    // Every early return below hands back these default bits with no batch to align by.
    BatchYVarTreatment t(GetDefaultTreatment(uVarID, pContainer));
    if (!pContainer)
        return t;
    const auto pProject = pContainer->GetProject();
    if (!pProject)
        return t;
    const NCObservations& obs = std::as_const(*pProject).GetObservations();
    if (obs.GetRawPhaseIterationID() > 0)
        return t;
    const ObservationInfoVector& list = pContainer->GetObservationInfoVector();
    const auto pRuns = BatchUtilities::GetPhaseBeginnings(obs, list);
    const int n = list.Size();
    if (!pRuns || pRuns->Size() == 0 || n == 0)
        return t;
    const int r = pRuns->Size();
    // Integer division: 209 observations in 10 runs give 20 and go on, 210 give 21 and stop here.
    if (n / r > 20)
        return t;
    std::map<std::string, std::vector<int>> lengthsByPhase;
    std::map<std::string, std::map<std::string, int>> runsByBatch;
    for (int k = 1; k <= r; ++k) {
        const int first = (*pRuns)[k];
        // Runs are contiguous, so the next beginning ends this one. The last run ends at n + 1:
        // with n = 10 and a beginning at 8 its length is 3.
        const int next = k < r ? (*pRuns)[k + 1] : n + 1;
        // An entry outside 1..n, such as an end marker at n + 1, starts no run and must not index
        // the list.
        if (first < 1 || first > n)
            continue;
        const ObservationInfo* info = list[first];
        const std::string phase = info ? info->GetUserID(obs.GetRawPhaseID()) : std::string();
        const std::string batch = info ? info->GetUserID(obs.GetRawBatchID()) : std::string();
        lengthsByPhase[phase].push_back(next - first);
        // If a batch has several runs of one phase, the last length stays here, while the list for
        // the median keeps them all.
        runsByBatch[batch][phase] = next - first;
    }
    std::map<std::string, int> medians;
    for (auto& [phase, lengths] : lengthsByPhase) {
        std::sort(lengths.begin(), lengths.end());
        // For an even count this takes the upper middle value, so lengths 4 and 6 give 6. The
        // result is thus a length that really occurs, which the exact comparison below relies on.
        medians[phase] = lengths[lengths.size() / 2];
    }
    for (const auto& [batch, runs] : runsByBatch) {
        bool bAll = true;
        for (const auto& [phase, median] : medians) {
            const auto it = runs.find(phase);
            // A batch qualifies only if it has every phase, each at exactly the median length.
            if (it == runs.end() || it->second != median) {
                bAll = false;
                break;
            }
        }
        if (bAll) {
            // The map is sorted by batch name, so among several matches the first name in string
            // order wins, whatever the observation order. With no match the name stays empty.
            t.mstrAlignByBatch = batch;
            break;
        }
    }
    return t;
}

int BatchYVarTreatment::GetTreatmentFromVariableNameForBackwardsCompatibility(const std::string& strName)
{
    auto asciiLower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    if (DvStdString::CompareNoCase(strName, BatchInfo::GetGeneratedTimeVariableName()) == 0 ||
        asciiLower(strName) == "$timeb" || asciiLower(strName) == "$time")
        return 0;
    const std::string folded = DvStdString::ToFoldCase(strName);
    // The opening bracket is part of the search, so "[rel.smoothed]" does not match here and
    // reaches its own test below.
    if (folded.find("[smoothed]") != std::string::npos)
        return SMOOTHED;
    if (folded.find("[rel.smoothed]") != std::string::npos)
        return SMOOTHED | SHIFTED;
    return 0;
}

std::string BatchYVarTreatment::ToString(int iTreatment)
{
    DV_PRECONDITION(iTreatment != DEFAULT_PREPROCESSING);
    // An equality test, not a bit test: 16 combined with other bits falls through to the labels of
    // bits 1, 2 and 4.
    if (iTreatment == ORDINARY_Y)
        return dv3::gettext("Y-variable for PLS, OPLS or class models.");
    std::vector<std::string> labels;
    if (iTreatment & SMOOTHED)
        labels.push_back(dv3::pgettext("Yvariable treatment", "smoothed"));
    if (iTreatment & SHIFTED)
        labels.push_back(dv3::pgettext("Yvariable treatment - make batches and phases always start at 0", "shifted"));
    if (iTreatment & NORMALIZED)
        labels.push_back(dv3::pgettext("Yvariable treatment - make the same length", "normalized"));
    if (labels.empty())
        return {};
    return DvStdString::FormatStringVector(labels, ", ", " and ");
}

bool BatchYVarTreatment::UStreamableWrite(std::ostream& os)
{
    // The 7 entries are numbered 0 to 6, and the reader fetches them by these numbers.
    OutputStreamDirectory dir(os, 7);
    WriteToStreamDir(miTreatment, dir, 0);
    WriteToStreamDir(mfTargetStart, dir, 1);
    WriteToStreamDir(mfTargetRange, dir, 2);
    WriteToStreamDir(mfStartPoint, dir, 3);
    WriteToStreamDir(mfEndPoint, dir, 4);
    WriteToStreamDir(miLength, dir, 5);
    WriteToStreamDir(mstrAlignByBatch, dir, 6);
    dir.Close();
    return os.good();
}

bool BatchYVarTreatment::UStreamableRead(std::istream& is, unsigned short)
{
    try {
        InputStreamDirectory dir(is);
        scope_exit close([&dir] { dir.Close(); });
        ReadFromStreamDir(miTreatment, dir, 0, true);
        ReadFromStreamDir(mfTargetStart, dir, 1, true);
        ReadFromStreamDir(mfTargetRange, dir, 2, true);
        ReadFromStreamDir(mfStartPoint, dir, 3, true);
        ReadFromStreamDir(mfEndPoint, dir, 4, true);
        ReadFromStreamDir(miLength, dir, 5, true);
        // Entry 6 may be absent. Clearing first keeps a reused object from holding on to its
        // earlier batch name.
        mstrAlignByBatch.clear();
        if (dir.GetInput(6))
            ReadFromStreamDir(mstrAlignByBatch, dir, 6, true);
    } catch (const DvStreamError&) {
        // Entries read before the error have already replaced their members, so the object should
        // not be used after a false result.
        return false;
    }
    return is.good();
}
