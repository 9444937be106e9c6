// The project as models, their descriptors, pipes and the model utilities see
// it. Nothing in the model layer knows the project class itself: it talks to
// this interface, which the project core implements.
//
// Contracts kept by every implementation:
// 1. Numbers that name no object give an empty pointer (or -1 for indexes),
//    never an exception: GetModelInfo, GetWSSpec, GetPSPipe, GetPSData,
//    GetModel, GetModelDataContainer, GetSpectralFilter, GetModelNumber.
// 2. Descriptors handed out by GetModelInfo are shared and read-only; every
//    change goes through GetModelInfoCopy and SaveModelInfo, which replaces
//    the project's copy and raises the model-changed signal unless the change
//    bits hold ModelChangeInfo::Silent.
// 3. The project is owned by a shared pointer; objects that keep it hold a
//    weak reference taken from shared_from_this.
// 4. Calls come from the thread working on the project; the project's caches
//    and its identifier counter lock themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/ProjectServices.h"

class FullCompoundDataset;
class GenVarModelReader;
class ModelBase;
class ModelInfo;
class NCDataContainerBase;
class NCModelOptions;
class PSData;
class PSPipe;
class SpectralModel;
class WorksetSpec;

class ModelProject : public DatasetProjectServices
{
public:
    // Stream kinds of the objects of one model (the names carry the model
    // number): descriptor, workset, pipe, preprocessed data, fitted model and
    // the averages of the X variables kept when the data were removed.
    enum StreamTypes : int
    {
        ModelInfoStream = 5,
        WorksetSpecStream = 6,
        PSPipeStream = 7,
        WorksetDataStream = 8,
        ModelStream = 9,
        ModelXAveragesStream = 27,
    };

    // ---- project-level services --------------------------------------------------------------
    // The name of a project stream of the given kind and number. Hides the
    // dataset layer's static naming of its own few kinds: inside the model
    // layer every name comes from the project.
    virtual std::string GetStreamName(int iType, unsigned int uNumber) const = 0;
    // Forgets the cached predictions of the model (its prediction options changed).
    virtual void DumpCachedPredictions(int iModel) const = 0;
    // Whether the project keeps loaded objects cached; matrix caches keep
    // nothing when it is false.
    virtual bool GetCacheState() const = 0;
    // The number of the class or phase of that name (exact, case-sensitive),
    // or -1 when none.
    virtual int GetClassPhaseNumber(const std::string& strName) const = 0;
    // Called by a model after its number of components changed: the project
    // refreshes and saves the model's descriptor (change bit 1).
    virtual void ComponentsChanged(int iModel) = 0;
    // The spectral or time-series filter with that identifier, or null.
    virtual std::shared_ptr<const SpectralModel> GetSpectralFilter(unsigned int uID, bool bLoad) const = 0;
    virtual std::shared_ptr<const SpectralModel> GetTimeSeriesFilter(unsigned int uID) const = 0;
    // The reader of model vectors that formulas evaluated on this project
    // use, handed to the project when it was made (not owned; it lives as
    // long as the project); null for a project made without one, whose
    // formulas then refuse model vectors.
    virtual const GenVarModelReader* GetGenVarModelReader() const { return nullptr; }

    // ---- the models -----------------------------------------------------------------------------
    int GetNumModels() const override = 0;
    // The model number at a 1-based position of the project's model order;
    // -1 outside 1..GetNumModels().
    virtual int GetModelNumber(int iIndex) const = 0;
    // Whether the model's own stream exists in the project's storage.
    virtual bool ReadIsModelFitted(int iModel) const = 0;
    // The fitted state of the model's descriptor; false without a descriptor.
    virtual bool IsModelFitted(int iModel) const = 0;
    // True for a project whose preprocessed data were cut away.
    virtual bool IsReducedProject() const = 0;

    // The data container of the model's workset (a dataset or compound
    // dataset), and the full container with every variable of its datasets.
    virtual std::shared_ptr<const NCDataContainerBase> GetModelDataContainer(int iModel) const = 0;
    virtual std::shared_ptr<const FullCompoundDataset> GetFullModelDataContainer(int iModel) const = 0;

    // A new copy of the preprocessed data stored with the model, owned by the
    // caller; null when absent.
    virtual std::unique_ptr<PSData> GetPSData(int iModel) const = 0;
    // The model's pipe and workset, cached by the project; null when absent.
    virtual std::shared_ptr<const PSPipe> GetPSPipe(int iModel) const = 0;
    virtual std::shared_ptr<const WorksetSpec> GetWSSpec(int iModel) const = 0;

    // Stores the descriptor under its model number, replaces the project's
    // copy, then raises the model-changed signal with the change bits
    // (ModelChangeInfo::Changed) unless they hold the silent bit.
    virtual void SaveModelInfo(const ModelInfo* pInfo, int iChanged) = 0;
    // The project's descriptor of the model (shared, read-only), or null.
    virtual std::shared_ptr<const ModelInfo> GetModelInfo(int iModel) const = 0;
    // A new copy of the descriptor for the caller to change, or null.
    virtual std::unique_ptr<ModelInfo> GetModelInfoCopy(int iModel) const = 0;

    // The model object, read on first request and then cached; null when
    // the project has no such model.
    virtual std::shared_ptr<ModelBase> GetModel(int iModel) = 0;
    virtual std::shared_ptr<const ModelBase> GetModel(int iModel) const
    {
        return const_cast<ModelProject*>(this)->GetModel(iModel);
    }

    // The project's default options for new models, and a copy of them.
    virtual const NCModelOptions& GetModelOptions() const = 0;
    virtual void GetModelOptions(NCModelOptions* pOptions) const = 0;

    // The name under which result strName of a base model is a variable of a
    // hierarchical model: "$M<n>.<name>", followed by "(<description>)" when
    // bShortForm is false and the model has a description of its own.
    static std::string GetHierarchicalFormattedVarName(const ModelInfo& rInfo, bool bShortForm,
                                                       const std::string& strName);

protected:
    ModelProject() = default;
};
