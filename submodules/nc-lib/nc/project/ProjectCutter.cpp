#include "nc/project/ProjectCutter.h"
#include "nc/project/ProjectFileSession.h"
#include "utl/FileOps.h"

#include <cstdio>
#include <filesystem>
#include <istream>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "utl/Exception.h"

#include "nc/mat/DataVector.h"
#include "nc/model/ProjectionModel.h"
#include "nc/project/Project.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"

using NCMissing::kMis;

namespace
{
constexpr std::size_t kChunk = 10240;

bool IsDendrogram(const std::string& strName)
{
    return strName.rfind("Dendro_", 0) == 0;
}

// The mean of each column over its present values (the matrix's own column
// mean); -99 for a column without one.
NCDataVector<float> ColumnMeans(const NCDataMatrix<float>& x)
{
    NCDataVector<float> means(x.SizeColumns());
    for (int c = 1; c <= x.SizeColumns(); ++c)
        means(c, static_cast<float>(x.GetColumnMean(c)));
    return means;
}

void CutInPlace(NCProject& project, bool bRemoveResiduals, bool bRemoveDatasets, bool bRemoveDendrograms,
                bool bRequireNewFile)
{
    if (bRemoveResiduals && bRequireNewFile)
        throw Exception(ExceptionMessage("Internal error.\nWhen model residuals are removed from a project, the "
                                         "result must be saved to a new project file."));
    if (bRemoveDatasets && bRequireNewFile)
        throw Exception(ExceptionMessage("Internal error.\nWhen the primary dataset is removed from a project,the "
                                         "result must be saved to a new project file."));
    auto* pSource = ProjectFileSession(project.GetDataSource()).GetFolder();
    if (!pSource)
        throw Exception(ExceptionMessage("Internal error.\nThe project that is to be compacted does not use the "
                                         "correct type of stream source."));
    if (bRemoveDatasets)
        for (const int n : project.GetDataSets())
            project.DeleteDataSet(n, false, false);
    if (bRemoveDendrograms)
        if (const auto pNames = pSource->GetFileNames())
            for (const std::string& strName : std::set<std::string>(*pNames))
                if (IsDendrogram(strName))
                    pSource->DeleteSource(strName);
    if (!project.Save())
        throw Exception(ExceptionMessage("The project could not be saved."));
    pSource->CompactCompoundFile();
}

std::string PartPath(const std::string& strOutput)
{
    std::random_device rd;
    return strOutput + ".part" + std::to_string(rd());
}
} // namespace

void ProjectCutter::CutProject(NCProject& project, const char* szOutputPath, bool bRemoveResiduals,
                               bool bRemoveDatasets, bool bRemoveDendrograms, bool bRequireNewFile)
{
    if (!szOutputPath || !*szOutputPath) {
        CutInPlace(project, bRemoveResiduals, bRemoveDatasets, bRemoveDendrograms, bRequireNewFile);
        return;
    }
    const std::string strOutput = szOutputPath;
    DvStreamSource* pSource = project.GetDataSource();
    // Without a source there is no file to take the name from.
    if (!pSource)
        throw Exception(ExceptionMessage("Could not read from the project '{1}'.") % project.GetStoredName());

    std::set<std::string> left;
    if (bRemoveDatasets)
        for (const int n : project.GetDataSets()) {
            left.insert(project.GetStreamName(2, static_cast<unsigned int>(n)));
            left.insert(project.GetStreamName(12, static_cast<unsigned int>(n)));
        }
    std::vector<std::pair<int, NCDataVector<float>>> averages;
    if (bRemoveResiduals)
        for (int k = 1; k <= project.GetNumModels(); ++k) {
            const int n = project.GetModelNumber(k);
            left.insert(project.GetStreamName(8, static_cast<unsigned int>(n)));
            const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(project.GetModel(n));
            if (pModel)
                averages.emplace_back(n,
                                      ColumnMeans(pModel->GetXResiduals(0, false, false, TriState::No, TriState::No)));
        }

    const auto pNames = pSource->GetFileNames();
    std::vector<std::string> names;
    if (pNames)
        for (const std::string& strName : *pNames) {
            if (left.count(strName) || (bRemoveDendrograms && IsDendrogram(strName)))
                continue;
            // Every name is copied as it is: the new file's streams are
            // entries of its own directory, never paths.
            names.push_back(strName);
        }

    // Written beside the output and renamed at the end: a failure leaves no
    // partial file behind.
    const std::string strPart = PartPath(strOutput);
    std::error_code ec;
    const auto discard = [&] { std::filesystem::remove(strPart, ec); };
    try {
        PureCompoundFileStreamSource output;
        if (!output.Open(strPart, false))
            throw Exception(ExceptionMessage("The output file could not be opened."));
        const auto readError = [&] {
            return Exception(ExceptionMessage("Could not read from the project '{1}'.") % project.GetName());
        };
        const auto writeError = [&] { return Exception(ExceptionMessage("Could not write to '{1}'.") % strOutput); };
        std::vector<char> buffer(kChunk);
        for (const std::string& strName : names) {
            const auto pIn = pSource->GetIStream(strName);
            if (!pIn)
                throw readError();
            const auto pOut = output.GetOStream(strName);
            if (!pOut)
                throw writeError();
            while (true) {
                pIn->read(buffer.data(), static_cast<std::streamsize>(kChunk));
                const std::streamsize n = pIn->gcount();
                if (pIn->bad())
                    throw readError();
                pOut->write(buffer.data(), n);
                if (!pOut->good())
                    throw writeError();
                if (n < static_cast<std::streamsize>(kChunk))
                    break;
            }
            pOut->flush();
            if (!pOut->good())
                throw writeError();
        }
        for (auto& [n, means] : averages) {
            const auto pOut = output.GetOStream(project.GetStreamName(27, static_cast<unsigned int>(n)));
            if (!pOut)
                throw NCError(ExceptionMessage("Could not remove model residuals."), NCError::Level2);
            *pOut << means;
            pOut->flush();
            if (!pOut->good())
                throw NCError(ExceptionMessage("Could not remove model residuals."), NCError::Level2);
        }
        if (!output.Close())
            throw Exception(ExceptionMessage("Could not write to '{1}'.") % strOutput);
    } catch (...) {
        discard();
        throw;
    }
    if (DvFileOps::Rename(strPart.c_str(), strOutput.c_str()) != 0) {
        discard();
        throw Exception(ExceptionMessage("Could not write to '{1}'.") % strOutput);
    }
}
