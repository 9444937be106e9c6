// What the data vector and limit descriptor families share, for their two
// framework units only: the registry of a family's factories, the frame of
// the summaries, the reading of "comp" and "term", the JSON builder, and the
// members of OnlineIdentity (instantiated once per family).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/any.hpp>

#include "dvstream/TypedStream.h"
#include "nc/online/OnlineIdentity.h"
#include "nc/online/OnlineUtilities.h"
#include "nc/util/NCError.h"
#include "utl/ConfigurationSection.h"
#include "utl/Precondition.h"
#include "utl/json_value.h"

namespace OnlineForms
{
// A family's registry by type key, byte order, made by the first registration.
template <class Factory>
std::map<std::string, const Factory*>& Registry()
{
    // Never destroyed: calls made while the process exits use it.
    static std::map<std::string, const Factory*>& smapFactories = *new std::map<std::string, const Factory*>();
    return smapFactories;
}

// Enters a factory; a key registered twice is a broken precondition reported
// from the family's source (during static initialisation it ends the process
// with its message) and leaves the registry as it was.
template <class Factory>
void Register(const std::string& strType, const Factory* pFactory, const char* szSource)
{
    const bool bNew = Registry<Factory>().emplace(strType, pFactory).second;
    DV_PRECONDITION_AT(bNew, "GetFactoryMap().find(mstrType) == GetFactoryMap().end()", szSource);
}

// Creation by exact key; empty for an unknown key.
template <class Factory>
auto CreateByKey(const std::string& strType, const std::vector<boost::any>& args)
{
    const auto& map = Registry<Factory>();
    const auto it = map.find(strType);
    return it == map.end() ? decltype(it->second->Create(args)){} : it->second->Create(args);
}

// The kind's own summary with "type": "object" and the type-key property.
json_value FactorySummary(json_value summary, const std::string& strType);

// Every kind's full summary in the byte order of the keys.
template <class Factory>
json_value AllSummaries()
{
    json_value all;
    all.put_array();
    for (const auto& entry : Registry<Factory>())
        all.put_array().push_back(entry.second->GetFactorySummary());
    return all;
}

int ToComponent(const json_value& number);
bool IsNumber(const json_value& value);
json_value RangeJson(int iFrom, int iTo);

// The type key and the "comp" and "term" records of a JSON object; null
// when it is no object with a string "type" or its term does not parse.
template <class Component, class Range, class Term>
const std::string* ReadArguments(const json_value& value, std::vector<boost::any>& args)
{
    if (!value.is_object() || !value.get_child("type").is_string())
        return nullptr;
    const json_value& comp = value.get_child("comp");
    if (IsNumber(comp)) {
        args.emplace_back(Component{ToComponent(comp)});
    } else if (comp.is_object() && IsNumber(comp.get_child("from")) && IsNumber(comp.get_child("to"))) {
        args.emplace_back(Range{ToComponent(comp.get_child("from")), ToComponent(comp.get_child("to"))});
    }
    if (const json_value& term = value.get_child("term"); term.is_string()) {
        Term record;
        if (!OnlineUtilities::ParseInvariantString(term.get_string(), record.term))
            return nullptr;
        args.emplace_back(std::move(record));
    }
    return &value.get_child("type").get_string();
}

// The JSON form of a decomposition, one member per call.
template <class Decomposer, class Component, class Range, class Term>
class JsonBuilderOf : public Decomposer
{
public:
    void AddType(const std::string& strType) override { mValue.put_child("type") = strType; }
    void AddComponent(const Component& r) override { mValue.put_child("comp") = r.component; }
    void AddComponentRange(const Range& r) override { mValue.put_child("comp") = RangeJson(r.from, r.to); }
    void AddColumnTerm(const Term& r) override
    {
        mValue.put_child("term") = OnlineUtilities::ToInvariantString(r.term);
    }
    json_value mValue;
};

inline int CompareInts(int a, int b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace OnlineForms

// ---- OnlineIdentity ----------------------------------------------------------------------

template <class T>
std::string OnlineIdentity<T>::ToInvariantString(const Ptr& p)
{
    return p ? T::ToJson(p).to_string() : std::string();
}

template <class T>
typename OnlineIdentity<T>::Ptr OnlineIdentity<T>::ParseInvariantString(const std::string& strText)
{
    json_value value;
    if (strText.empty() || !OnlineUtilities::TryParseJsonText(strText, value))
        return nullptr;
    return T::FromJson(value);
}

template <class T>
void OnlineIdentity<T>::Write(const Ptr& p, StreamWriter& writer)
{
    writer.WriteStdString(ToInvariantString(p));
}

template <class T>
typename OnlineIdentity<T>::Ptr OnlineIdentity<T>::Read(StreamReader& reader)
{
    return ParseInvariantString(OnlineUtilities::ReadFormText(reader));
}

template <class T>
bool OnlineIdentity<T>::Save(const Ptr& p, ConfigurationSection& section)
{
    return section.WriteKey(T::kConfigKey, ToInvariantString(p).c_str());
}

template <class T>
typename OnlineIdentity<T>::Ptr OnlineIdentity<T>::Load(ConfigurationSection& section)
{
    std::string strText;
    section.ReadKey(T::kConfigKey, strText);
    return ParseInvariantString(strText);
}

template <class T>
bool OnlineIdentity<T>::Equal(const T& a, const T& b)
{
    return typeid(a) == typeid(b) && a.Compare(b) == 0;
}

template <class T>
bool OnlineIdentity<T>::operator<(const T& o) const
{
    const std::type_info& a = typeid(Self());
    const std::type_info& b = typeid(o);
    if (a != b)
        return a.before(b);
    return Self().Compare(o) < 0;
}
