// The interface every source of observation-by-variable data answers:
// sizes, infos and identifiers of its rows and columns, batch structure and
// values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/ProjectServices.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"

class VariableInfo;
class DefaultCenterValues;
class ClassInfoVector;

// Subclasses supply the pure virtual calls; sizes, single infos and observation identifiers have
// defaults built on them. Overriding one of those defaults must keep it consistent with the vector
// it is derived from.
class NCDataContainerBase
{
public:
    // Bit flags: GetDataType returns a combination, so test a kind with & and not with ==.
    enum EDataType : int
    {
        eRegular = 0x1,
        eSpectral = 0x2,
        eHierarchical = 0x4,
        ePLSDA = 0x8,
        eBatchLevel = 0x10,
        eBatch = 0x20,
        eBatchCondition = 0x40,
        eWhatIf = 0x80,
        eDynamicLag = 0x100,
        // A mask of two kinds, eDynamicLag (0x100) and ePLSDA (0x8); an & test against it is
        // nonzero when either bit is set.
        eForOneModelOnly = 0x108,
    };

    // The project must be held by a shared reference (std::bad_weak_ptr otherwise).
    explicit NCDataContainerBase(DatasetProjectServices& project);
    virtual ~NCDataContainerBase();

    virtual int GetNumber() const = 0;
    virtual int GetDataType() const = 0;
    virtual std::string GetName() const = 0;
    virtual const ObservationInfoVector& GetObservationInfoVector() const = 0;
    // Returned by value, so hold the result in a loop instead of calling this, or GetVarID, for
    // each column.
    virtual NCIntegralVector<unsigned int, 0u> GetVarIDs() const = 0;
    virtual int SizeObservations() const;
    virtual int SizeVariables() const;
    virtual const std::vector<int>& GetUsedObsAliases() const = 0;
    virtual const std::vector<int>& GetUsedVarAliases() const = 0;
    virtual unsigned int GetVarID(int ix) const;
    virtual const ObservationInfo* GetObservationInfo(int ix) const;
    virtual const VariableInfo* GetVariableInfo(int ix) const;
    virtual const std::string& GetObservationID(int ix, int column) const;
    virtual const std::string& GetVariableID(int ix, int column) const = 0;
    virtual std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const = 0;
    virtual NCStringVector GetBatchNames() const;
    // The default throws NCInternalError; a container that can be asked for this name must
    // override it.
    virtual std::string GetSpectralIDName() const;

    // Null once the project is gone. Keep the returned pointer for as long as references obtained
    // from the project are in use.
    std::shared_ptr<DatasetProjectServices> GetProject() const { return mpProject.lock(); }

private:
    // Weak, so a container does not prolong the project's life and no ownership cycle arises if
    // the project holds containers.
    std::weak_ptr<DatasetProjectServices> mpProject;
};

// Adds the values to the row and column descriptions; a subclass provides them through DoGetData.
class NCFullDataContainerBase : public NCDataContainerBase
{
public:
    using NCDataContainerBase::NCDataContainerBase;

    // The cell decoded by its column's variable info; empty when the column
    // has no info.
    virtual std::string GetStrValue(int row, int col) const;
    virtual NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                          std::shared_ptr<const DefaultCenterValues> pDefaults) const = 0;

    // Non-virtual entry point that only forwards to DoGetData; change behaviour in the override,
    // not here.
    NCDataMatrix<float> GetData(bool bLocalCentering, std::shared_ptr<const DefaultCenterValues> pDefaults) const
    {
        return DoGetData(bLocalCentering, std::move(pDefaults));
    }
};

class NCDataContainer : public NCFullDataContainerBase
{
public:
    using NCFullDataContainerBase::NCFullDataContainerBase;
    // Phases come as a class info vector, which a plain NCDataCollection does not offer since it
    // derives from the level above.
    virtual std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const = 0;
};

// A light container over its own copies of values, infos and identifiers
// (the matrix is shared copy-on-write): it may outlive what it was made from.
class NCDataCollection : public NCFullDataContainerBase
{
public:
    // The project is not copied: only a weak reference to it is kept, so the identifier and batch
    // lookups need it alive, while values, infos and sizes do not.
    NCDataCollection(const NCDataMatrix<float>& values, const ObservationInfoVector& obsInfos,
                     const NCIntegralVector<unsigned int, 0u>& varIDs, DatasetProjectServices& project, int iDataType,
                     int iNumber, const std::string& strName);

    int GetNumber() const override { return miNumber; }
    int GetDataType() const override { return miDataType; }
    std::string GetName() const override { return mstrName; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObsInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override { return mVarIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mvecUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mvecUsedVarAliases; }
    const std::string& GetVariableID(int ix, int column) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    // Both arguments are ignored: the stored values come back as they were given, whatever
    // centering is asked for.
    NCDataMatrix<float> DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const override { return mValues; }

private:
    NCDataMatrix<float> mValues;
    ObservationInfoVector mObsInfos;
    NCIntegralVector<unsigned int, 0u> mVarIDs;
    // Series numbers in display order; GetVariableID maps its 1-based column to an entry here.
    std::vector<int> mvecUsedVarAliases;
    std::vector<int> mvecUsedObsAliases;
    // A combination of EDataType bits; the eBatch bit decides whether GetBatchNames looks for
    // batches.
    int miDataType;
    int miNumber;
    std::string mstrName;
};
