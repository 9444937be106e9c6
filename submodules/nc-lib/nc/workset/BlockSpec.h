// One block (X or Y) of a workset.
//
// Invariants:
//  1. The model terms are always sorted by the block's TermSorter; term
//     index i (1-based) is position i.
//  2. Scale and transform entries are keyed by the 0-based term index and
//     move with their terms when terms are inserted or removed; a neutral
//     scale is never stored, so a term without an entry is neither centred
//     nor scaled. Transforms are only set on terms of order 1.
//  3. Batch Y-variable treatments are keyed by variable identifier and exist
//     exactly when the data container has batch information.
//  4. The class counters count the explicit classes (except 0) of the terms,
//     the scaling-block counters the block numbers of the scale entries; no
//     counter is ever zero.
//  5. The dataset view (DSData) is a cache: the container's matrix copied,
//     with local centring subtracted from the copy; it is dropped on every
//     dataset signal, on a model-number or container change and on Clear.
//
// Errors: callers' broken preconditions (indexes outside the block, a
// transform on an expanded term) are internal errors; stream readers return
// false on damaged data and throw NCError for stored keys out of range.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/transform.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockSpecSup.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/WSOptions.h"

class BlockData;
class BlockPipe;
class ColumnTerm;
class DefaultCenterValues;
class ExcludeStruct;
class ExpandSegment;
class FullCompoundDataset;
class NCProgress;
class NCVariables;
class ScaleSegment;
class TransformSegment;
template <typename T>
class NCDataVector;

// The exclusion rules of a workset grouped by variable.
using VariableExcludeStructVecMap = std::map<unsigned int, std::vector<ExcludeStruct>>;

// Storage of per-term values in a vector of (key, value) pairs sorted by key.
template <class Vec, class T>
struct IndexPairManager
{
    static auto Lower(Vec& v, int key)
    {
        return std::lower_bound(v.begin(), v.end(), key, [](const auto& e, int k) { return e.first < k; });
    }
    static const T* FindData(const Vec& v, int key)
    {
        const auto it = std::lower_bound(v.begin(), v.end(), key, [](const auto& e, int k) { return e.first < k; });
        return it != v.end() && it->first == key ? &it->second : nullptr;
    }
    static void NewTerm(int key, Vec& v)
    {
        for (auto& e : v)
            if (e.first >= key)
                ++e.first;
    }
    static void RemoveTerm(int key, Vec& v)
    {
        Erase(key, v);
        for (auto& e : v)
            if (e.first >= key)
                --e.first;
    }
    static void Erase(int key, Vec& v)
    {
        const auto it = Lower(v, key);
        if (it != v.end() && it->first == key)
            v.erase(it);
    }
    static void InsertData(Vec& v, int key, const T& value)
    {
        const auto it = Lower(v, key);
        if (it != v.end() && it->first == key)
            it->second = value;
        else
            v.insert(it, std::make_pair(key, value));
    }
};

class BlockSpec : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using ScaleVector = std::vector<std::pair<int, ScaleStruct>>;
    using TransformVector = std::vector<std::pair<int, TransformStruct>>;
    using TreatmentVector = std::vector<std::pair<int, BatchYVarTreatment>>;

    // The block's cache of its container's values.
    class DSData
    {
    public:
        DSData() = default;
        explicit DSData(BlockSpec& block);
        std::shared_ptr<const NCUIntVector> GetDSVariableIDs() const;
        // The container's matrix with local centring subtracted from a copy.
        std::shared_ptr<const NCDataMatrix<float>> GetDSData() const;
        std::shared_ptr<const DefaultCenterValues> GetDefaultCenterValues() const;
        std::shared_ptr<const std::map<unsigned int, int>> GetVariableLockupMap() const;
        void Clear();
        void ShareFrom(const DSData& other);

    private:
        mutable std::shared_ptr<NCDataMatrix<float>> mpDSData;
        mutable std::shared_ptr<NCUIntVector> mpDSVariableIDs;
        mutable std::shared_ptr<std::map<unsigned int, int>> mpVariableLookupMap;
        mutable std::shared_ptr<const DefaultCenterValues> mpDefaultCenterValues;
        BlockSpec* mpBlockSpec = nullptr;
    };

    explicit BlockSpec(std::shared_ptr<const FullCompoundDataset> pContainer);
    BlockSpec(const BlockSpec& other);
    BlockSpec& operator=(const BlockSpec&) = delete;
    ~BlockSpec() override;

    void Init();
    void OnBCDatasetChanged() { mDSData.Clear(); }
    void Clear();
    void SetModelNumber(int iModel);
    int GetModelNumber() const noexcept { return miModelNumber; }
    void UpdateDataConteinerWithoutReset(std::shared_ptr<const FullCompoundDataset> pContainer);
    const std::shared_ptr<const FullCompoundDataset>& GetDataContainer() const noexcept { return mpDataSet; }
    void SetObservations(const NCIntVector* pObservations);
    const NCIntVector* GetObservations() const noexcept { return mpObservations.get(); }
    void Concat(const BlockSpec& other);
    void CopyDSData(const BlockSpec& other);
    const DSData& GetDSData() const noexcept { return mDSData; }
    const TermSorter& GetTermSorter() const noexcept { return *mpTermSorter; }

    // ---- terms ---------------------------------------------------------------------------
    int AddModelTerm(ModelTerm* pTerm);
    void ModelTermAdded(int iPos0);
    void RemoveTerm(int ix);
    const ModelTerm* GetModelTerm(int ix) const;
    std::vector<std::shared_ptr<const ModelTerm>> GetModelTerms(int iClass) const;
    int GetIndex(const ModelTerm* pTerm) const;
    int GetIndex(const ColumnTerm* pTerm) const;
    int GetIndex(const ColumnTerm* pTerm, int iStart) const;
    int GetSimpleNonLaggedTermIndex(int iColumn) const;
    std::vector<int> FindExpandedTerms(const ModelTerm* pTerm) const;
    NCIntVector FindMatchingLaggedTerms(const ModelTerm* pTerm) const;

    int SizeTerms() const { return static_cast<int>(mpModelTerms.size()); }
    int SizeSimpleTermsNonLagged() const;
    int SizeSimpleTermsLagged() const;
    int SizeExpanded() const;
    int TranslateIndexSimpleTermNonLaggedToModelTerm(int i) const { return i; }
    int TranslateIndexSimpleTermLaggedToModelTerm(int i) const { return i + SizeSimpleTermsNonLagged(); }
    int TranslateIndexExpandedToModelTerm(int i) const { return i + SizeTerms() - SizeExpanded(); }
    int SizeModelTerms(int iClass) const;
    int SizeClassVars(int iClass) const;
    int SizeNonClassVars() const;
    bool HasClassSpecificVariables() const { return !mpClassCounters.empty(); }
    int GetMaxClassNum() const { return mpClassCounters.empty() ? 0 : mpClassCounters.rbegin()->first; }
    void ChangeClassVar(int iClass, int iChange);

    // ---- per-term settings -------------------------------------------------------------------
    const ScaleStruct* GetScale(int ix) const;
    void SetScale(int ix, const ScaleStruct* pScale);
    const TransformStruct* GetTransform(int ix) const;
    void SetTransform(int ix, const TransformStruct* pTransform);
    int GetHighestScaleBlockNum() const;
    bool UsesBlockScaleBlockNo(int iBlock) const { return mpBlockScaleCounters.count(iBlock) != 0; }
    void ChangeBlockScaleCounter(int iBlock, int iChange);
    void UpdateScalingBlockList(const ScaleStruct* pNew, const ScaleStruct* pOld);
    const BatchYVarTreatment* GetBatchYVarTreatment(unsigned int uVarID) const;
    void SetBatchYVarTreatment(unsigned int uVarID, const BatchYVarTreatment* pTreatment);
    bool HasBatchYVarTreatments() const noexcept { return mpBatchYVarTreatment != nullptr; }
    const ScaleVector& GetScales() const noexcept { return mpScales; }
    const TransformVector& GetTransforms() const noexcept { return mpTransforms; }
    const std::map<int, int>& GetClassCounters() const noexcept { return mpClassCounters; }
    const std::map<int, int>& GetBlockScaleCounters() const noexcept { return mpBlockScaleCounters; }

    // ---- defaults --------------------------------------------------------------------------
    void MakeDefaultWorkset(NCWSOptions::ScaleTypes eScale);
    std::pair<int, int> SetAutoTransform(bool bAll, const std::vector<int>* pTerms);

    static bool IsNeutral(const ScaleStruct& s);

    // ---- pipe building ---------------------------------------------------------------------
    // The block's pipe and (into *ppData, when given) the block data of its
    // observations. Empty when the build failed or was refused: the user has
    // been told, *ppData is untouched. A cancel at a progress value leaves as
    // CancelException. Although const, the build gives expanded terms their
    // classes and derived scalings. With pClasses the block is built as the
    // class-membership Y block of a discriminant model.
    std::unique_ptr<BlockPipe> GetPipe(std::unique_ptr<BlockData>* ppData,
                                       const VariableExcludeStructVecMap* pExclusions, bool bScale, bool bTransform,
                                       const NCIntVector* pClasses, const std::vector<std::string>* pClassNames,
                                       int iClass, bool bNoBatchPreprocessing, NCProgress* pProgress) const;
    std::unique_ptr<TransformSegment> BuildTransformSegment(NCProgress* pProgress) const;
    // Gives each expanded term the classes common to its class-specific
    // variables (recounting the class counters) and removes those no class
    // allows; the number removed.
    int CheckExpandedClassTerms();
    // The values of the variable over the align-by batch of the treatment
    // (in the class's phase), or null; std::out_of_range when the variable is not
    // in the container (it leaves GetPipe unreported).
    std::unique_ptr<NCDataVector<float>> GetMasterMaturity(unsigned int uVarID, int iClass,
                                                           const BatchYVarTreatment& treatment,
                                                           const ObservationInfoVector& infos) const;

    // Centres and weights column ix of the data as s asks (for the Lagged
    // base scaling the weight is computed but not applied).
    void CaclulateWeightAndOffset(const ScaleStruct& s, int ix, BlockData* pData, long double* pOffset,
                                  long double* pWeight) const;
    std::unique_ptr<ScaleSegment> BuildScaleSegment(BlockData* pData, NCProgress* pProgress) const;
    // Also stores the derived scalings of the expanded terms in the block.
    std::unique_ptr<ScaleSegment> BuildPostExpandScaleSegment(BlockData* pData, const ExpandSegment* pExpand,
                                                              NCProgress* pProgress) const;
    void AddBlockScaling(BlockData* pData, ScaleSegment* pScale, ScaleSegment* pPostExpand,
                         NCProgress* pProgress) const;

    // The discriminant-analysis Y block: a dataset of one 0/1 variable per
    // class of the block's observations; its variable identifiers.
    NCUIntVector CreatePLSDADataset(const NCIntVector* pClasses, const std::vector<std::string>* pClassNames) const;
    std::unique_ptr<BlockPipe> GenerateDAPipe(std::unique_ptr<BlockData>* ppData,
                                              const VariableExcludeStructVecMap* pExclusions, bool bScale,
                                              bool bTransform, const NCIntVector* pClasses,
                                              const std::vector<std::string>* pClassNames) const;

private:
    struct Connections;
    void Construct(std::shared_ptr<const FullCompoundDataset> pContainer);
    const NCVariables* Variables() const;

    std::unique_ptr<Connections> mpConnections;
    std::vector<std::unique_ptr<ModelTerm>> mpModelTerms;
    ScaleVector mpScales;
    std::unique_ptr<TreatmentVector> mpBatchYVarTreatment;
    TransformVector mpTransforms;
    std::map<int, int> mpBlockScaleCounters;
    std::map<int, int> mpClassCounters;
    std::unique_ptr<NCIntVector> mpObservations;
    std::unique_ptr<TermSorter> mpTermSorter;
    std::shared_ptr<const FullCompoundDataset> mpDataSet;
    int miModelNumber = 0;
    DSData mDSData;
};
