// DatasetComponents: the parts a dataset is made from before it exists: a
// value matrix, owned variable and observation infos, the labels of their
// identifier series, the name, the spectral identifier and, in batch
// projects, the batch import settings with the batch and phase information.
// Producers fill a bundle (from an import or from a data container), may
// edit it, and hand it to the project, which builds the dataset from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/DataMatrix.h"

class NCDataContainerBase;

class DatasetComponents
{
public:
    using VariableInfoList = std::vector<std::unique_ptr<VariableInfo>>;
    using ObservationInfoList = std::vector<std::unique_ptr<ObservationInfo>>;
    using LabelList = std::vector<std::string>;

    // Every part absent.
    DatasetComponents() = default;
    // The series labels, spectral series and batch settings of a container
    // (every series of the project with bAllAliases, else those the container
    // shows); matrix and infos stay absent. The container's project must be alive.
    DatasetComponents(const NCDataContainerBase& container, bool bAllAliases, const std::string& strName);
    // A deep copy; the phase list holds the same phase records as the source's.
    DatasetComponents(const DatasetComponents& other);
    DatasetComponents& operator=(const DatasetComponents&) = delete;
    ~DatasetComponents();

    // Creates the parts still absent among the matrix, the info and label
    // lists and the batch import settings; batch and phase information stay.
    void Allocate();

    std::unique_ptr<NCDataMatrix<float>> mpDataMatrix;
    std::unique_ptr<VariableInfoList> mpVariableInfos;
    std::unique_ptr<ObservationInfoList> mpObservationInfos;
    std::unique_ptr<LabelList> mpVariableLabels;
    std::unique_ptr<LabelList> mpObservationLabels;
    std::string mstrName;
    std::string mstrSpectralIDName;
    // The log of the import these parts come from: the new dataset's own.
    std::string mstrImportLog;
    std::unique_ptr<BatchImportSettings> mpBatchImportSettings;
    std::unique_ptr<BatchInfoVector> mpBatchInfoVector;
    std::unique_ptr<ClassInfoVector> mpPhaseInfoVector;
    std::uint16_t mnFlags = 0;
    std::int32_t miSpectralSeries = -1;
};
