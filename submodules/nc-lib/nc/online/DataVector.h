// Data vectors: immutable, comparable names of the per-observation
// quantities a fitted model delivers to an online monitoring host (a score,
// DModX, T2 over a range of components, a variable, a prediction ...).
//
// 1. Each kind registers one factory under its type key while the library
//    loads; a type key is registered once. The registry is only read after
//    loading.
// 2. Every form (JSON object, invariant text, stream, configuration key) is
//    built from the kind's decomposition: the type key first, then at most
//    one parameter record.
// 3. Reading a form never throws for bad content: it gives an empty pointer.
//    Only the stream errors of Write and Read pass on.
// 4. Vectors of different kinds are never equal; kinds are ordered by their
//    run-time type identity, which differs between builds and is never stored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "nc/online/OnlineIdentity.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/json_value.h"

class DataVector;
class DataVectorVisitor;

using DataVectorPtr = std::shared_ptr<const DataVector>;

// Parameter records: arguments of DataVectorFactory::Create (in boost::any)
// and of the decomposer.
struct DataVectorComponent
{
    std::int32_t component = 0;
};

struct DataVectorComponentRange
{
    std::int32_t from = 0;
    std::int32_t to = 0;
};

struct DataVectorColumnTerm
{
    ColumnTerm term;
};

class DataVectorDecomposer
{
public:
    virtual ~DataVectorDecomposer() = default;
    virtual void AddType(const std::string& strType) = 0;
    virtual void AddComponent(const DataVectorComponent& component) = 0;
    virtual void AddComponentRange(const DataVectorComponentRange& range) = 0;
    virtual void AddColumnTerm(const DataVectorColumnTerm& term) = 0;
};

// The display text of a column term.
class DataVectorTranslator
{
public:
    virtual ~DataVectorTranslator() = default;
    virtual std::string Translate(const ColumnTerm& term) const = 0;
};

class DataVectorFactory
{
public:
    // Registers the factory under the key; a key registered twice is a
    // PreconditionViolation (source submodules/nc-lib/nc/online/DataVector)
    // that stops the load.
    explicit DataVectorFactory(const std::string& strType);
    virtual ~DataVectorFactory() = default;
    DataVectorFactory(const DataVectorFactory&) = delete;
    DataVectorFactory& operator=(const DataVectorFactory&) = delete;

    const std::string& GetType() const noexcept { return mstrType; }
    DataVectorPtr Create(const std::vector<boost::any>& args) const { return DoCreate(args); }
    // Creation by type key; empty for an unknown key or unfitting arguments.
    static DataVectorPtr Create(const std::string& strType, const std::vector<boost::any>& args);

    // The kind's description for a user interface, and all of them in the
    // byte order of their keys (built once).
    json_value GetFactorySummary() const;
    static json_value GetFactorySummaries();

protected:
    virtual DataVectorPtr DoCreate(const std::vector<boost::any>& args) const = 0;
    virtual json_value DoGetFactorySummary() const = 0;

    std::string mstrType;
};

// The forms of OnlineIdentity (ToInvariantString, ParseInvariantString,
// Write, Read, Save, Load) and its equality and order apply.
class DataVector : public OnlineIdentity<DataVector>
{
public:
    static constexpr const char* kConfigKey = "DataVector";

    virtual ~DataVector() = default;
    virtual void Accept(DataVectorVisitor& visitor) const = 0;
    virtual void Decompose(DataVectorDecomposer& decomposer) const = 0;
    virtual const DataVectorFactory& GetFactory() const = 0;
    // Called only with a vector of the same kind.
    virtual int Compare(const DataVector& other) const = 0;

    static json_value ToJson(const DataVectorPtr& p);
    static DataVectorPtr FromJson(const json_value& value);
    // The column term the vector holds, or null; valid while the vector lives.
    static const DataVectorColumnTerm* GetColumnTermCompound(const DataVectorPtr& p);

    std::string GetName(const DataVectorTranslator& translator) const;
};

extern template class OnlineIdentity<DataVector>;

// Builds the display name: the type key, "[c]", "[from-to]" or "(term)".
class DefaultDataVectorNameDecomposer : public DataVectorDecomposer
{
public:
    explicit DefaultDataVectorNameDecomposer(const DataVectorTranslator& translator) : mrTranslator(translator) {}
    void AddType(const std::string& strType) override;
    void AddComponent(const DataVectorComponent& component) override;
    void AddComponentRange(const DataVectorComponentRange& range) override;
    void AddColumnTerm(const DataVectorColumnTerm& term) override;
    // PreconditionViolation "Invalid data vector." (source
    // submodules/nc-lib/nc/online/DataVectorDecomposer) when no type key was
    // added.
    std::string GetName() const;

private:
    const DataVectorTranslator& mrTranslator;
    std::string mstrName;
    bool mbHasType = false;
};
