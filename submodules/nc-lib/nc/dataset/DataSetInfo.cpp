/*
 * Keeps a summary of a dataset in step with the dataset itself, the project and a stream. Update
 * copies the fields from a live dataset, UStreamableWrite and ReadStreamDirectory carry them
 * through a directory of numbered entries, and Store and Load keep that directory in the project's
 * source. Observations are held as the project's infos but streamed as IDs, so reading needs a
 * live project. Some getters first call FillFromDataSet, which runs the whole of Update when the
 * part asked for is missing, so a const call can change the other fields too.
 */
#include "nc/dataset/DataSetInfo.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "utl/DvStdString.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(NCDataSetInfo, 3, 3, "NCDSI");

namespace
{
using PhaseList = std::vector<std::shared_ptr<ClassInfo>>;

// A new phase list holding the same phase records.
std::shared_ptr<ClassInfoVector> SharePhases(const ClassInfoVector& phases)
{
    // The list is new but the records are shared: adding or removing a phase in the source list
    // later leaves this one alone, while a change inside a record shows in both.
    auto p = std::make_shared<ClassInfoVector>();
    p->assign(phases.begin(), phases.end());
    return p;
}

// Checks the dataset before the base class is built from its project; the check in Update would
// come too late, as the constructor body runs after the base. The returned reference does not keep
// the project alive.
DatasetProjectServices& ProjectOf(const std::shared_ptr<const NCDataSet>& dataset)
{
    DV_PRECONDITION(dataset != nullptr);
    const auto pProject = dataset->GetProject();
    DV_PRECONDITION_MSG(pProject != nullptr, "the dataset's project is alive");
    return *pProject;
}

// The text of an info in the shown series at position iSeries; the empty
// text for a position outside the shown series.
const std::string& ShownID(const VarObsInfo& info, const std::vector<int>& shown, int iSeries)
{
    // Positions count from 1, the vector from 0. With shown = {1, 3}, position 2 reads shown[1]
    // and gives series 3; positions 0 and 3 give the empty text.
    if (iSeries < 1 || iSeries > static_cast<int>(shown.size()))
        return DvStdString::Empty();
    const int s = shown[static_cast<size_t>(iSeries - 1)];
    return s < 1 ? DvStdString::Empty() : info.GetUserID(s);
}
} // namespace

NCDataSetInfo::NCDataSetInfo(const std::shared_ptr<DatasetProjectServices>& project) : NCDataContainerBase(*project) {}

NCDataSetInfo::NCDataSetInfo(const std::shared_ptr<const NCDataSet>& dataset) : NCDataContainerBase(ProjectOf(dataset))
{
    Update(dataset);
}

// The members are listed by hand, so a new member must be added here too, or copies will silently
// hold its default value.
NCDataSetInfo::NCDataSetInfo(const NCDataSetInfo& other)
    : UStreamBase(other),
      NCDataContainerBase(other),
      miNumObservations(other.miNumObservations),
      miNumVariables(other.miNumVariables),
      miNumber(other.miNumber),
      mstrName(other.mstrName),
      miNumYVariables(other.miNumYVariables),
      miDataType(other.miDataType),
      mstrSpectralIDName(other.mstrSpectralIDName),
      miDatasetVersion(other.miDatasetVersion),
      muSourceID(other.muSourceID),
      mvecObservationInfos(other.mvecObservationInfos),
      mVarIDs(other.mVarIDs),
      mvecUsedObsAliases(other.mvecUsedObsAliases),
      mvecUsedVarAliases(other.mvecUsedVarAliases),
      mpBatchInfoVector(other.mpBatchInfoVector),
      mpPhaseInfoVector(other.mpPhaseInfoVector)
{}

NCDataSetInfo::~NCDataSetInfo() = default;

void NCDataSetInfo::Update(const std::shared_ptr<const NCDataSet>& dataset)
{
    DV_PRECONDITION(dataset != nullptr);
    const NCDataSet& ds = *dataset;
    miNumObservations = ds.SizeObservations();
    miNumVariables = ds.SizeVariables();
    miNumber = ds.GetNumber();
    mstrName = ds.GetName();
    mstrSpectralIDName = ds.GetSpectralIDName();
    // Without a project the Y variables are not asked for and the count is 0.
    miNumYVariables = ds.GetProject() ? ds.GetYVariables(nullptr).Size() : 0;
    miDataType = ds.GetDataType();
    muSourceID = ds.GetSourceID();
    mvecObservationInfos = ds.GetObservationInfoVector();
    mVarIDs = ds.GetVarIDs();
    mvecUsedObsAliases = ds.GetUsedObsAliases();
    mvecUsedVarAliases = ds.GetUsedVarAliases();
    const auto pBatches = ds.GetBatchInfoVector();
    // The summary gets a batch vector of its own, so it does not hold on to the dataset's vector
    // object. Null stays null, which GetBatchInfoVector tells apart from a vector that is present.
    mpBatchInfoVector = pBatches ? std::make_shared<BatchInfoVector>(*pBatches) : nullptr;
    const auto pPhases = ds.GetPhaseInfoVector();
    mpPhaseInfoVector = pPhases ? SharePhases(*pPhases) : nullptr;
    miDatasetVersion = ds.GetDatasetVersion();
}

// Looks the dataset up by miNumber, so the number must already be right, from Update or from the
// stream. The getters pass their own test for a missing part; when it is false, neither project
// nor dataset is touched.
void NCDataSetInfo::FillFromDataSet(bool bNeeded) const
{
    if (!bNeeded)
        return;
    const auto pProject = GetProject();
    if (!pProject)
        return;
    // A project that no longer holds the dataset leaves the summary as it is.
    if (const auto pDataSet = pProject->GetDataSet(miNumber))
        const_cast<NCDataSetInfo*>(this)->Update(pDataSet);
}

const ObservationInfoVector& NCDataSetInfo::GetObservationInfoVector() const
{
    // An empty list counts as missing. A dataset that has no observations is therefore asked again
    // at each call.
    FillFromDataSet(mvecObservationInfos.empty());
    return mvecObservationInfos;
}

NCIntegralVector<unsigned int, 0u> NCDataSetInfo::GetVarIDs() const
{
    FillFromDataSet(mVarIDs.Size() == 0);
    return mVarIDs;
}

std::shared_ptr<const BatchInfoVector> NCDataSetInfo::GetBatchInfoVector() const
{
    // Missing variable IDs mark a summary that is not filled. A null batch vector alone is no such
    // sign, since a dataset without batches has none; it counts as missing only when the data type
    // has one of the batch bits set.
    FillFromDataSet(mVarIDs.Size() == 0 ||
                    (!mpBatchInfoVector && (miDataType & (eBatchLevel | eBatch | eBatchCondition)) != 0));
    return mpBatchInfoVector;
}

std::shared_ptr<const ClassInfoVector> NCDataSetInfo::GetPhaseInfoVector() const
{
    // A null phase list is accepted as "no phases" once variable IDs are there; only missing IDs
    // cause a refresh.
    FillFromDataSet(mVarIDs.Size() == 0);
    return mpPhaseInfoVector;
}

const std::string& NCDataSetInfo::GetObservationID(int row, int series) const
{
    // Turns away a row beyond both the held infos and the stored count before any refresh. With no
    // infos held and a count of 10, row 7 goes on and lets the getter below fill the list, while
    // row 11 ends here.
    if (row > mvecObservationInfos.Size() && row > miNumObservations)
        return DvStdString::Empty();
    const ObservationInfoVector& infos = GetObservationInfoVector();
    // The infos belong to the project, so this test has to come before an info is read: once the
    // project is gone, the pointers in the list must not be followed.
    if (row < 1 || row > infos.Size() || !GetProject())
        return DvStdString::Empty();
    const ObservationInfo* pInfo = infos[row];
    // A row inside the range without an info is an inconsistency and throws, unlike a row outside
    // the range, which gives the empty text.
    if (!pInfo)
        throw NCError(ExceptionMessage("An observation ID in the dataset {1} could not be found.") % mstrName,
                      NCError::Level4);
    // The shown series are read after the getter above, because a refresh may have replaced them.
    return ShownID(*pInfo, mvecUsedObsAliases, series);
}

const std::string& NCDataSetInfo::GetVariableID(int column, int series) const
{
    // Works on a copy of the IDs, taken after a possible refresh. The column counts from 1, and a
    // column outside the list breaks a precondition, where GetObservationID returns the empty text
    // for a bad row.
    const NCIntegralVector<unsigned int, 0u> ids = GetVarIDs();
    DV_PRECONDITION(column >= 1 && column <= ids.Size());
    const auto pProject = GetProject();
    if (!pProject)
        return DvStdString::Empty();
    const VariableInfo* pInfo = std::as_const(*pProject).GetVariables().GetVariableInfo(ids[column]);
    return pInfo ? ShownID(*pInfo, mvecUsedVarAliases, series) : DvStdString::Empty();
}

bool NCDataSetInfo::operator!=(const NCDataSetInfo& other) const
{
    return miNumObservations != other.miNumObservations || miNumVariables != other.miNumVariables ||
           miNumber != other.miNumber || mstrName != other.mstrName || miDataType != other.miDataType ||
           muSourceID != other.muSourceID || mvecUsedObsAliases != other.mvecUsedObsAliases ||
           mvecUsedVarAliases != other.mvecUsedVarAliases || miDatasetVersion != other.miDatasetVersion;
}

// ---- streaming -----------------------------------------------------------------------------

bool NCDataSetInfo::UStreamableWrite(std::ostream& os)
{
    // The entry numbers are the format: ReadStreamDirectory finds each value by the same number,
    // so an entry must keep its number and its type.
    OutputStreamDirectory dir(os, 16);
    WriteToStream(miNumYVariables, dir.GetOutput(0));
    WriteToStream(miNumObservations, dir.GetOutput(1));
    WriteToStream(miNumVariables, dir.GetOutput(2));
    WriteToStream(miNumber, dir.GetOutput(3));
    WriteToStream(mstrName, dir.GetOutput(4));
    // The reader does not use entry 5. The fixed byte keeps the place filled, and the entries
    // after it keep their numbers.
    WriteToStream(std::uint8_t{0}, dir.GetOutput(5));
    WriteToStream(miDataType, dir.GetOutput(6));
    WriteToStream(muSourceID, dir.GetOutput(7));
    // Only the unique IDs are written, not the infos; the reader turns them back into infos
    // through the project's observations.
    dir.GetOutput(8) << mvecObservationInfos.ToUniqueIDVector();
    dir.GetOutput(9) << mVarIDs;
    WriteToStream(mvecUsedObsAliases, dir.GetOutput(10));
    WriteToStream(mvecUsedVarAliases, dir.GetOutput(11));
    SafeWritePointerToStreamDir(mpBatchInfoVector, dir, 12);
    // Without phases entry 13 is not written, and the reader takes its absence as a null list. The
    // cast selects the plain vector of phase pointers as the streamed type, and the reader uses
    // the same cast.
    if (mpPhaseInfoVector)
        WriteToStream(static_cast<const PhaseList&>(*mpPhaseInfoVector), dir.GetOutput(13));
    WriteToStream(miDatasetVersion, dir.GetOutput(14));
    WriteToStream(mstrSpectralIDName, dir.GetOutput(15));
    // The directory is closed before the state is tested, so that a failure while closing is part
    // of the result.
    dir.Close();
    return os.good();
}

bool NCDataSetInfo::UStreamableRead(std::istream& is, unsigned short)
{
    // Only a stream error becomes a false result; other exceptions pass on to the caller.
    try {
        return ReadStreamDirectory(is);
    } catch (const DvStreamError&) {
        return false;
    }
}

bool NCDataSetInfo::ReadStreamDirectory(std::istream& is)
{
    InputStreamDirectory dir(is);
    // Closes the directory on the early return and when a read throws, not just at the normal end.
    scope_exit close([&dir] { dir.Close(); });
    ReadFromStreamDir(miNumYVariables, dir, 0, true);
    ReadFromStreamDir(miNumObservations, dir, 1, true);
    ReadFromStreamDir(miNumVariables, dir, 2, true);
    ReadFromStreamDir(miNumber, dir, 3, true);
    mstrName.clear();
    ReadFromStreamDir(mstrName, dir, 4, true);
    // The type and the source ID may be absent; they then get the same values a newly built
    // summary starts with, not what the object held before.
    if (!ReadFromStreamDir(miDataType, dir, 6, false))
        miDataType = eRegular;
    if (!ReadFromStreamDir(muSourceID, dir, 7, false))
        muSourceID = UNIQUEID_UNKNOWN;

    // From here on IDs and series are resolved against the project, so reading stops without one.
    // The fields read above have been overwritten by then.
    const auto pProject = GetProject();
    if (!pProject)
        return false;
    mvecObservationInfos.clear();
    NCIntegralVector<unsigned int, 0u> obsIDs;
    // If the entry is absent the list stays empty, and GetObservationInfoVector later fills it
    // from the dataset. The variable IDs below work the same way with GetVarIDs.
    if (ReadFromStreamDir(obsIDs, dir, 8, false))
        mvecObservationInfos = std::as_const(*pProject).GetObservations().GetInfoVector(obsIDs);
    mVarIDs = NCIntegralVector<unsigned int, 0u>();
    ReadFromStreamDir(mVarIDs, dir, 9, false);

    mvecUsedObsAliases.clear();
    // A stream without stored series shows all the series of the project, for observations here
    // and for variables below.
    if (!ReadFromStreamDir(mvecUsedObsAliases, dir, 10, false))
        mvecUsedObsAliases = AliasAccess(pProject->GetObservations()).GetAliases();
    mvecUsedVarAliases.clear();
    if (!ReadFromStreamDir(mvecUsedVarAliases, dir, 11, false))
        mvecUsedVarAliases = AliasAccess(pProject->GetVariables()).GetAliases();

    SafeReadPointerFromStreamDir(mpBatchInfoVector, dir, 12, false);
    mpPhaseInfoVector.reset();
    // The list is created only if entry 13 exists, so "no phases" stays null and does not become
    // an empty list.
    if (dir.GetInput(13)) {
        auto pPhases = std::make_shared<ClassInfoVector>();
        ReadFromStreamDir(static_cast<PhaseList&>(*pPhases), dir, 13, false);
        mpPhaseInfoVector = pPhases;
    }
    if (!ReadFromStreamDir(miDatasetVersion, dir, 14, false))
        miDatasetVersion = 0;
    mstrSpectralIDName.clear();
    if (!ReadFromStreamDir(mstrSpectralIDName, dir, 15, false))
        mstrSpectralIDName = VarObs::mszSpectralIDString;
    dir.Close();
    return is.good();
}

// ---- the project's summary streams ---------------------------------------------------------

std::string NCDataSetInfo::GetStreamName(int iNumber)
{
    return "ncdsinfo" + std::to_string(iNumber);
}

// A false result covers a project without a source, an output stream that could not be had and a
// failed write.
bool NCDataSetInfo::Store(DatasetProjectServices& project, NCDataSetInfo& info)
{
    DvStreamSource* pSource = project.GetDataSource();
    if (!pSource)
        return false;
    const auto pStream = pSource->GetOStream(GetStreamName(info.GetNumber()));
    if (!pStream)
        return false;
    *pStream << info;
    // Flushing first pushes buffered data out, so that a late write error shows in good().
    pStream->flush();
    return pStream->good();
}

std::shared_ptr<NCDataSetInfo> NCDataSetInfo::Load(const std::shared_ptr<DatasetProjectServices>& project, int iNumber)
{
    DV_PRECONDITION(project != nullptr);
    DvStreamSource* pSource = project->GetDataSource();
    if (!pSource)
        return nullptr;
    const auto pStream = pSource->GetIStream(GetStreamName(iNumber));
    if (!pStream)
        return nullptr;
    // The summary must be tied to the project before it is read, because reading resolves
    // observation IDs through it.
    auto pInfo = std::make_shared<NCDataSetInfo>(project);
    *pStream >> *pInfo;
    // The number inside the stream must match the one in its name: asking for 5 and reading a
    // summary of 7 gives null.
    if (pStream->fail() || pInfo->GetNumber() != iNumber)
        return nullptr;
    return pInfo;
}

std::vector<std::shared_ptr<const NCDataContainerBase>>
NCDataSetInfo::ListDataSets(const std::shared_ptr<DatasetProjectServices>& project)
{
    DV_PRECONDITION(project != nullptr);
    std::vector<std::shared_ptr<const NCDataContainerBase>> list;
    const int n = project->GetNumDataSets();
    // The loop runs over list positions from 1 to n; the dataset number at a position can differ
    // from it, and both lookups go by number.
    for (int k = 1; k <= n; ++k) {
        const int number = project->GetDataSetNumber(k);
        std::shared_ptr<const NCDataContainerBase> pInfo = project->GetDataSetInfo(number);
        // The stream is read only when the project keeps no summary for this number. A summary
        // loaded here goes into the result and is not handed back to the project.
        if (!pInfo)
            pInfo = Load(project, number);
        if (pInfo)
            list.push_back(std::move(pInfo));
    }
    return list;
}
