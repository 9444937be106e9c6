// Limit descriptors: immutable, comparable names of computed reference
// limits of a fitted model (the critical limit of a score at a confidence
// level, the mean of a variable, the average-batch trajectory of DModX ...).
//
// The family follows the data vector design (DataVector.h), with its own
// registry and a fourth parameter record, the confidence level:
// 1. each kind registers one factory under its type key while the library
//    loads, once;
// 2. every form is built from the decomposition: the type key, then the
//    kind's parameters (the level last);
// 3. reading a form never throws for bad content (an empty pointer); only
//    the stream errors of Write and Read pass on;
// 4. kinds are ordered by their run-time type identity, never stored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "nc/online/OnlineIdentity.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/json_value.h"

class LimitDescriptor;
class LimitDescriptorVisitor;

using LimitDescriptorPtr = std::shared_ptr<const LimitDescriptor>;

struct LimitDescriptorComponent
{
    std::int32_t component = 0;

    static json_value GetCompoundSummary();
    static json_value GetOrthogonalComponentCompoundSummary();
};

struct LimitDescriptorComponentRange
{
    std::int32_t from = 0;
    std::int32_t to = 0;

    static json_value GetCompoundSummary();
};

struct LimitDescriptorColumnTerm
{
    ColumnTerm term;

    static json_value GetCompoundSummary();
    static json_value GetYColumnTermCompoundSummary();
};

struct LimitDescriptorLevel
{
    float level = 0.0f;

    static json_value GetCompoundSummary();
};

class LimitDescriptorDecomposer
{
public:
    virtual ~LimitDescriptorDecomposer() = default;
    virtual void AddType(const std::string& strType) = 0;
    virtual void AddComponent(const LimitDescriptorComponent& component) = 0;
    virtual void AddComponentRange(const LimitDescriptorComponentRange& range) = 0;
    virtual void AddColumnTerm(const LimitDescriptorColumnTerm& term) = 0;
    virtual void AddLevel(const LimitDescriptorLevel& level) = 0;
};

class LimitDescriptorTranslator
{
public:
    virtual ~LimitDescriptorTranslator() = default;
    virtual std::string Translate(const ColumnTerm& term) const = 0;
};

class LimitDescriptorFactory
{
public:
    explicit LimitDescriptorFactory(const std::string& strType);
    virtual ~LimitDescriptorFactory() = default;
    LimitDescriptorFactory(const LimitDescriptorFactory&) = delete;
    LimitDescriptorFactory& operator=(const LimitDescriptorFactory&) = delete;

    const std::string& GetType() const noexcept { return mstrType; }
    LimitDescriptorPtr Create(const std::vector<boost::any>& args) const { return DoCreate(args); }
    static LimitDescriptorPtr Create(const std::string& strType, const std::vector<boost::any>& args);

    json_value GetFactorySummary() const;
    static json_value GetFactorySummaries();

protected:
    virtual LimitDescriptorPtr DoCreate(const std::vector<boost::any>& args) const = 0;
    virtual json_value DoGetFactorySummary() const = 0;

    std::string mstrType;
};

// The forms of OnlineIdentity (ToInvariantString, ParseInvariantString,
// Write, Read, Save, Load) and its equality and order apply.
class LimitDescriptor : public OnlineIdentity<LimitDescriptor>
{
public:
    static constexpr const char* kConfigKey = "LimitDescriptor";

    virtual ~LimitDescriptor() = default;
    virtual void Accept(LimitDescriptorVisitor& visitor) const = 0;
    virtual void Decompose(LimitDescriptorDecomposer& decomposer) const = 0;
    virtual const LimitDescriptorFactory& GetFactory() const = 0;
    // Called only with a descriptor of the same kind.
    virtual int Compare(const LimitDescriptor& other) const = 0;

    static json_value ToJson(const LimitDescriptorPtr& p);
    static LimitDescriptorPtr FromJson(const json_value& value);

    // The type key and the parameters: "TCrit[2](0.95)". A decomposition
    // without a type key is a PreconditionViolation "Invalid limit
    // descriptor." (source submodules/nc-lib/nc/online/LimitDescriptor).
    std::string GetName(const LimitDescriptorTranslator& translator) const;
};

extern template class OnlineIdentity<LimitDescriptor>;
