// Writes the seeds of the stream fuzz targets into the corpus folder given
// as the argument (tests/fuzz/make_stream_seeds.sh runs it), all written by
// the library's own writers:
// - filter_stream/: a chain of one filter of each kind the definitions fit
//   without a response or a wavelet calculator, fitted on the first 20
//   gasoline spectra (64 wavelengths) as a project fits them, each as the
//   chain record a project stores and its member by class name; the chain
//   [SNV, Savitzky-Golay, derivative]; a wavelet compression keeping
//   chosen coefficients; and every chain stream of the project file they
//   were written to;
// - model_stream/: every target stream of StreamSplice.h, its selector byte
//   followed by the stream as the base holds it;
// - import_spec/: import specifications of a plain table, a batch table
//   with date-time columns and nested defaults, and a transposed layout.
// Exits 0 when every seed was written.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StreamSplice.h"
#include "dvstream/Factory.h"
#include "dvstream/StreamSourceInPlace.h"
#include "handles/KRProject.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/ncimport/ImportSpec.h"
#include "tests/submodules/nc-lib/nc/project/GasolineChain.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
using D = SpectralFilterDefines;
constexpr int kRows = 20;
constexpr int kCols = 64;

bool Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::fprintf(stderr, "%s cannot be written\n", path.c_str());
        return false;
    }
    return true;
}

// Dataset 1: the first rows and wavelengths of the gasoline spectra.
bool AddSpectra(KRXProject& project)
{
    const auto X = GasolineChain::ReadRows("gasoline_nir.txt");
    if (X.size() < kRows || X.front().size() < kCols)
        return false;
    NCIntegralVector<unsigned int, 0u> ids(kCols);
    for (int c = 1; c <= kCols; ++c) {
        ids(c) = project.GenerateUniqueID();
        project.GetVariables().AddVariable(std::make_unique<QuantitativeVariableInfo>('w' + std::to_string(c), ids[c],
                                                                                      "", -1, -1,
                                                                                      VariableInfo::REGULAR_VARIABLE),
                                           nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(kRows, kCols);
    for (int r = 1; r <= kRows; ++r) {
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{'g' + std::to_string(r)},
                                              project.GenerateUniqueID()),
            nullptr));
        for (int c = 1; c <= kCols; ++c)
            values(r, c, X[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    }
    project.SaveDataSet(
        NCDataSet::Create(project.GetSelf(), "spectra", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    return project.Save();
}

D Points(D::EFilterType eType, int iPoints)
{
    D d(eType);
    d.SetSubModelPoints(iPoints);
    d.SetWindowSize(iPoints);
    return d;
}

// The chains of the filter seeds, by seed name.
std::map<std::string, SpectralFilterList::Chain> Chains()
{
    std::map<std::string, SpectralFilterList::Chain> chains = {
        {"snv", {D(D::SNV)}},
        {"msc", {D(D::MSC)}},
        {"derivative", {Points(D::Derivative, 7)}},
        {"savitzky_golay", {Points(D::SavitzkyGolay, 7)}},
        {"row_center", {D(D::RowCenter)}},
        {"ewma", {D(D::EWMA)}},
        {"moving_average", {Points(D::MovingAverage, 5)}},
        {"offset", {D(D::OffsetCorrection)}},
        {"linear", {D(D::LinearCorrection)}},
        {"peak_height", {D(D::PeakHeightNormalization)}},
        {"peak_area", {D(D::PeakAreaNormalization)}},
        {"asls_smoothing", {D(D::AsLSSmoothing)}},
        {"asls_correction", {D(D::AsLSCorrection)}},
        {"snv_sg_derivative", {D(D::SNV), Points(D::SavitzkyGolay, 7), Points(D::Derivative, 7)}},
    };
    D spaced(D::PeakHeightNormalization);
    spaced.SetSpectralIDIndices(10, 20);
    chains["peak_height_range"] = {spaced};
    return chains;
}

bool WriteFilterSeeds(const std::string& folder, const std::string& work)
{
    const std::string path = work + "/filters.dkp";
    {
        MemCompoundFileStreamSource empty;
        empty.Open();
        if (!empty.Save(path))
            return false;
    }
    auto pSource = std::make_shared<PureCompoundFileStreamSource>();
    if (!pSource->Open(path, false))
        return false;
    auto pProject = KRXProject::Create();
    if (!pProject->Init(pSource, true, {}) || !AddSpectra(*pProject))
        return false;
    bool bAll = true;
    for (const auto& [name, chain] : Chains()) {
        std::shared_ptr<SpectralModel> pFilter;
        try {
            GasolineChain::WriteFiltered(pProject->GetSelf(), name, kCols, kRows, chain, &pFilter);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.Why(std::locale::classic()).c_str());
        }
        const auto pChain = std::dynamic_pointer_cast<ChainedSModel>(pFilter);
        if (!pChain) {
            std::fprintf(stderr, "the chain %s cannot be fitted\n", name.c_str());
            bAll = false;
            continue;
        }
        std::ostringstream record(std::ios::out | std::ios::binary);
        record << *pChain;
        bAll = Write(folder + "/chain_" + name, record.str()) && bAll;
        if (pChain->GetNumberOfMembers() == 1) {
            std::ostringstream member(std::ios::out | std::ios::binary);
            WriteObjectToStream(pChain->GetChainedModel(1).get(), member);
            bAll = Write(folder + "/member_" + name, member.str()) && bAll;
        }
    }
    // The wavelet compression keeping chosen coefficients, alone in a chain.
    std::shared_ptr<WCSModel> pWCS;
    if (GasolineChain::WriteCompressed(pProject->GetSelf(), "wcs", 1, kCols, {1, 2, 3, 5, 8, 13, 21, 34}, kRows,
                                       &pWCS) < 1 ||
        !pWCS) {
        std::fprintf(stderr, "the wavelet compression cannot be made\n");
        bAll = false;
    } else {
        // Made without a fit: the rows it describes are the spectra's.
        pWCS->SetObservationInfos(pProject->GetDataSet(1)->GetObservationInfoVector(), {1});
        std::ostringstream member(std::ios::out | std::ios::binary);
        WriteObjectToStream(pWCS.get(), member);
        bAll = Write(folder + "/member_wcs", member.str()) && bAll;
    }
    // The chains as the project file holds them.
    bAll = pProject->Save() && bAll;
    pProject.reset();
    if (!pSource->Close())
        return false;
    const std::string file = StreamSplice::ReadFile(path);
    for (const std::string& name : StreamSplice::StreamNames(file))
        if (name.rfind("ncChainedModel", 0) == 0)
            bAll = Write(folder + "/stored_" + name, StreamSplice::StreamOf(file, name)) && bAll;
    return bAll;
}

bool WriteModelSeeds(const std::string& folder, const std::string& work, const std::string& corpus)
{
    const StreamSplice::Bases bases = StreamSplice::Make(work, corpus, KR_FUZZ_FIXTURES_DIR);
    if (bases.mTargets.empty() || bases.mTargets.size() > 256)
        return false;
    bool bAll = true;
    for (std::size_t i = 0; i < bases.mTargets.size(); ++i) {
        const StreamSplice::Target& target = bases.mTargets[i];
        const std::string bytes = StreamSplice::StreamOf(bases.mFiles[target.mBase], target.mStream);
        bAll = Write(folder + "/base" + std::to_string(target.mBase) + "_" + target.mStream,
                     std::string(1, static_cast<char>(i)) + bytes) &&
               bAll;
    }
    return bAll;
}

std::string Stored(const ImportSpec& spec)
{
    std::ostringstream os(std::ios::out | std::ios::binary);
    os << spec;
    return os.str();
}

bool WriteImportSpecSeeds(const std::string& folder)
{
    using E = ImportSpecEnum;
    ImportSpec plain(6, 4);
    plain.SetRow(1, E::PrimaryVarID, false);
    plain.SetCol(1, E::PrimaryObsID, false, false);
    plain.SetCol(4, E::QuantitativeY, false, false);

    ImportSpec batch(8, 7);
    batch.SetRow(1, E::PrimaryVarID, false);
    batch.SetRow(2, E::SecondaryVarID, false);
    batch.SetRow(8, E::Excluded, false);
    batch.SetCol(1, E::PrimaryObsID, false, false);
    batch.SetCol(2, E::BatchID, false, false);
    batch.SetCol(3, E::PhaseID, false, false);
    batch.SetCol(4, E::DateTime, false, false);
    batch.SetCol(5, E::Qualitative, false, false);
    batch.SetCol(6, E::BatchCondition, false, false);
    const DvTimeUtl::SimpDateTime offset(
        boost::posix_time::ptime(boost::gregorian::date(2024, 1, 5), boost::posix_time::time_duration(10, 11, 12)));
    batch.SetDateTimeInfo(4, ImportSpec::CreateDateTimeInfo(DvTimeUtl::ExactFormat, "yyyy-MM-dd HH:mm:ss",
                                                            "yyyy-MM-dd HH:mm", offset, DvTimeUtl::Minute));
    ImportSpec inner(2, 3);
    inner.SetCol(2, E::Qualitative, false, false);
    ImportSpec outer(3, 3);
    outer.SetRow(1, E::SpectralID, false);
    outer.SetDefaults(&inner);
    batch.SetDefaults(&outer);

    ImportSpec turned(plain);
    turned.Transpose();
    return Write(folder + "/plain", Stored(plain)) && Write(folder + "/batch", Stored(batch)) &&
           Write(folder + "/transposed", Stored(turned));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seed_writer <corpus folder> <work folder>\n");
        return 2;
    }
    const std::string corpus = argv[1];
    const std::string work = argv[2];
    UserComm::SetUserComm(new MuteUserComm);
    try {
        const bool bFilters = WriteFilterSeeds(corpus + "/filter_stream", work);
        const bool bModels = WriteModelSeeds(corpus + "/model_stream", work, corpus);
        const bool bSpecs = WriteImportSpecSeeds(corpus + "/import_spec");
        return bFilters && bModels && bSpecs ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Why(std::locale::classic()).c_str());
        return 1;
    }
}
