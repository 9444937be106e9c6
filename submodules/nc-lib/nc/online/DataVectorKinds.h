// The fourteen data vector kinds and the visitor over them.
//
// A kind is a small immutable class with at most one parameter record; its
// factory, a static object of the kind's own source unit, registers it under
// its type key while the library loads. A factory creates a vector only from
// an argument list of exactly the kind's arity whose element holds exactly
// the kind's record type. Programs that link the module archives instead of
// the shared library keep a kind only when they reference its
// GetClassFactory (RegisterOnlineDataVectors and the tests do).
#pragma once

#include <type_traits>
#include <typeinfo>

#include "nc/online/DataVector.h"

class DModXDataVector;
class DModXPlusDataVector;
class PModXDataVector;
class PModXPlusDataVector;
class ScoreDataVector;
class OrthogonalScoreDataVector;
class T2RangeDataVector;
class XVarDataVector;
class YVarDataVector;
class YPredDataVector;
class YPredConfIntPlusDataVector;
class YPredConfIntMinusDataVector;
class MaturityDataVector;
class ObsNumDataVector;

// Double dispatch over the kinds, for hosts.
class DataVectorVisitor
{
public:
    virtual ~DataVectorVisitor() = default;
    virtual void Visit(const DModXDataVector& v) = 0;
    virtual void Visit(const DModXPlusDataVector& v) = 0;
    virtual void Visit(const PModXDataVector& v) = 0;
    virtual void Visit(const PModXPlusDataVector& v) = 0;
    virtual void Visit(const ScoreDataVector& v) = 0;
    virtual void Visit(const OrthogonalScoreDataVector& v) = 0;
    virtual void Visit(const T2RangeDataVector& v) = 0;
    virtual void Visit(const XVarDataVector& v) = 0;
    virtual void Visit(const YVarDataVector& v) = 0;
    virtual void Visit(const YPredDataVector& v) = 0;
    virtual void Visit(const YPredConfIntPlusDataVector& v) = 0;
    virtual void Visit(const YPredConfIntMinusDataVector& v) = 0;
    virtual void Visit(const MaturityDataVector& v) = 0;
    virtual void Visit(const ObsNumDataVector& v) = 0;
};

// The record of the kinds without a parameter.
struct NoDataVectorRecord
{};

namespace DataVectorRecords
{
void Add(DataVectorDecomposer&, const NoDataVectorRecord&);
void Add(DataVectorDecomposer& d, const DataVectorComponent& r);
void Add(DataVectorDecomposer& d, const DataVectorComponentRange& r);
void Add(DataVectorDecomposer& d, const DataVectorColumnTerm& r);
// -1, 0 or 1.
int Compare(const NoDataVectorRecord&, const NoDataVectorRecord&);
int Compare(const DataVectorComponent& a, const DataVectorComponent& b);
int Compare(const DataVectorComponentRange& a, const DataVectorComponentRange& b);
int Compare(const DataVectorColumnTerm& a, const DataVectorColumnTerm& b);
} // namespace DataVectorRecords

// What every kind does, given its record type.
template <class Kind, class Record>
class DataVectorOf : public DataVector
{
public:
    using RecordType = Record;

    explicit DataVectorOf(Record record) : mRecord(std::move(record)) {}
    static std::shared_ptr<const Kind> CreateFrom(const Record& record) { return std::make_shared<const Kind>(record); }
    const Record& GetRecord() const noexcept { return mRecord; }

    void Accept(DataVectorVisitor& visitor) const override { visitor.Visit(static_cast<const Kind&>(*this)); }
    void Decompose(DataVectorDecomposer& decomposer) const override
    {
        decomposer.AddType(GetFactory().GetType());
        DataVectorRecords::Add(decomposer, mRecord);
    }
    const DataVectorFactory& GetFactory() const override { return Kind::GetClassFactory(); }
    int Compare(const DataVector& other) const override
    {
        return DataVectorRecords::Compare(mRecord, static_cast<const DataVectorOf&>(other).mRecord);
    }

private:
    Record mRecord;
};

template <class Kind>
class PlainDataVector : public DataVectorOf<Kind, NoDataVectorRecord>
{
public:
    using DataVectorOf<Kind, NoDataVectorRecord>::DataVectorOf;
    static std::shared_ptr<const Kind> Create() { return std::make_shared<const Kind>(NoDataVectorRecord{}); }
};

template <class Kind>
class ComponentDataVector : public DataVectorOf<Kind, DataVectorComponent>
{
public:
    using DataVectorOf<Kind, DataVectorComponent>::DataVectorOf;
    static std::shared_ptr<const Kind> Create(int iComponent)
    {
        return std::make_shared<const Kind>(DataVectorComponent{iComponent});
    }
    int GetComponent() const noexcept { return this->GetRecord().component; }
};

template <class Kind>
class ComponentRangeDataVector : public DataVectorOf<Kind, DataVectorComponentRange>
{
public:
    using DataVectorOf<Kind, DataVectorComponentRange>::DataVectorOf;
    static std::shared_ptr<const Kind> Create(int iFrom, int iTo)
    {
        return std::make_shared<const Kind>(DataVectorComponentRange{iFrom, iTo});
    }
    int GetFrom() const noexcept { return this->GetRecord().from; }
    int GetTo() const noexcept { return this->GetRecord().to; }
};

template <class Kind>
class ColumnTermDataVector : public DataVectorOf<Kind, DataVectorColumnTerm>
{
public:
    using DataVectorOf<Kind, DataVectorColumnTerm>::DataVectorOf;
    static std::shared_ptr<const Kind> Create(const ColumnTerm& term)
    {
        return std::make_shared<const Kind>(DataVectorColumnTerm{term});
    }
    const ColumnTerm& GetTerm() const noexcept { return this->GetRecord().term; }
};

// The factory of a kind: exact arity and record type; the summary is the
// kind's description and, for kinds with a parameter, its compound summary.
template <class Kind>
class DataVectorFactoryOf : public DataVectorFactory
{
public:
    using Summary = json_value (*)(const char* szDescription);
    DataVectorFactoryOf(const char* szType, const char* szDescription, Summary summary)
        : DataVectorFactory(szType), mszDescription(szDescription), mSummary(summary)
    {}

protected:
    DataVectorPtr DoCreate(const std::vector<boost::any>& args) const override
    {
        using Record = typename Kind::RecordType;
        if constexpr (std::is_same_v<Record, NoDataVectorRecord>) {
            return args.empty() ? Kind::CreateFrom(Record{}) : nullptr;
        } else {
            if (args.size() != 1 || args.front().type() != typeid(Record))
                return nullptr;
            return Kind::CreateFrom(boost::any_cast<const Record&>(args.front()));
        }
    }
    json_value DoGetFactorySummary() const override { return mSummary(mszDescription); }

private:
    const char* mszDescription;
    Summary mSummary;
};

// The kind-specific parts of the summaries.
namespace DataVectorSummaries
{
json_value Plain(const char* szDescription);
json_value Component(const char* szDescription);
json_value OrthogonalComponent(const char* szDescription);
json_value ComponentRange(const char* szDescription);
json_value Term(const char* szDescription);
json_value YTerm(const char* szDescription);
} // namespace DataVectorSummaries

#define KR_DATA_VECTOR_KIND(Name, Shape)                                                                               \
    class Name final : public Shape<Name>                                                                              \
    {                                                                                                                  \
    public:                                                                                                            \
        using Shape<Name>::Shape;                                                                                      \
        static const DataVectorFactory& GetClassFactory();                                                             \
    }

KR_DATA_VECTOR_KIND(DModXDataVector, PlainDataVector);
KR_DATA_VECTOR_KIND(DModXPlusDataVector, PlainDataVector);
KR_DATA_VECTOR_KIND(PModXDataVector, PlainDataVector);
KR_DATA_VECTOR_KIND(PModXPlusDataVector, PlainDataVector);
KR_DATA_VECTOR_KIND(ScoreDataVector, ComponentDataVector);
KR_DATA_VECTOR_KIND(OrthogonalScoreDataVector, ComponentDataVector);
KR_DATA_VECTOR_KIND(T2RangeDataVector, ComponentRangeDataVector);
KR_DATA_VECTOR_KIND(XVarDataVector, ColumnTermDataVector);
KR_DATA_VECTOR_KIND(YVarDataVector, ColumnTermDataVector);
KR_DATA_VECTOR_KIND(YPredDataVector, ColumnTermDataVector);
KR_DATA_VECTOR_KIND(YPredConfIntPlusDataVector, ColumnTermDataVector);
KR_DATA_VECTOR_KIND(YPredConfIntMinusDataVector, ColumnTermDataVector);
KR_DATA_VECTOR_KIND(MaturityDataVector, PlainDataVector);
KR_DATA_VECTOR_KIND(ObsNumDataVector, PlainDataVector);

#undef KR_DATA_VECTOR_KIND

// References every kind's factory, so that a program linking the archives
// keeps them all; returns the number of kinds.
int ReferenceAllDataVectorKinds();

// Defines a kind's factory class, its static factory object (which
// registers the kind while the library loads) and GetClassFactory; used once
// per kind in the kind's source unit.
#define KR_DEFINE_DATA_VECTOR_KIND(Kind, szType, szDescription, Summary)                                               \
    namespace                                                                                                          \
    {                                                                                                                  \
    class Kind##Factory final : public DataVectorFactoryOf<Kind>                                                       \
    {                                                                                                                  \
    public:                                                                                                            \
        using DataVectorFactoryOf<Kind>::DataVectorFactoryOf;                                                          \
    };                                                                                                                 \
    const Kind##Factory s##Kind##Factory(szType, szDescription, DataVectorSummaries::Summary);                         \
    }                                                                                                                  \
    const DataVectorFactory& Kind::GetClassFactory()                                                                   \
    {                                                                                                                  \
        return s##Kind##Factory;                                                                                       \
    }
