#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace demo
{
Json::Json(double v) : kind_(std::isfinite(v) ? Kind::Number : Kind::Null), number_(v) {}

Json::Json(int v) : kind_(Kind::Integer), integer_(v) {}

Json::Json(const char* text) : kind_(Kind::Text), text_(text) {}

Json::Json(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}

Json Json::Array()
{
    Json j;
    j.kind_ = Kind::Array;
    return j;
}

Json Json::Object()
{
    Json j;
    j.kind_ = Kind::Object;
    return j;
}

Json& Json::Set(const std::string& key, Json value)
{
    for (auto& [name, member] : members_)
        if (name == key) {
            member = std::move(value);
            return *this;
        }
    members_.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::Push(Json value)
{
    elements_.push_back(std::move(value));
    return *this;
}

bool Json::IsFlat() const
{
    for (const auto& e : elements_)
        if (!e.IsPlain())
            return false;
    return kind_ == Kind::Array;
}

void WriteJsonString(std::ostream& os, const std::string& text)
{
    os << '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            os << "\\\"";
            break;
        case '\\':
            os << "\\\\";
            break;
        case '\n':
            os << "\\n";
            break;
        case '\r':
            os << "\\r";
            break;
        case '\t':
            os << "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                os << escaped;
            } else
                os << c;
        }
    }
    os << '"';
}

void Json::Write(std::ostream& os) const
{
    Write(os, "");
}

void Json::Write(std::ostream& os, const std::string& indent) const
{
    const std::string inner = indent + "  ";
    switch (kind_) {
    case Kind::Null:
        os << "null";
        return;
    case Kind::Integer:
        os << integer_;
        return;
    case Kind::Number: {
        // The shortest text that reads back as the same number; the
        // library's results are floats and are written as floats.
        char digits[32];
        const float single = static_cast<float>(number_);
        const auto result = static_cast<double>(single) == number_
                                ? std::to_chars(digits, digits + sizeof digits, single)
                                : std::to_chars(digits, digits + sizeof digits, number_);
        os.write(digits, result.ptr - digits);
        return;
    }
    case Kind::Text:
        WriteJsonString(os, text_);
        return;
    case Kind::Object: {
        if (members_.empty()) {
            os << "{}";
            return;
        }
        os << "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            os << (i ? ",\n" : "") << inner;
            WriteJsonString(os, members_[i].first);
            os << ": ";
            members_[i].second.Write(os, inner);
        }
        os << "\n" << indent << "}";
        return;
    }
    case Kind::Array: {
        if (IsFlat()) {
            os << "[";
            for (std::size_t i = 0; i < elements_.size(); ++i) {
                os << (i ? ", " : "");
                elements_[i].Write(os, inner);
            }
            os << "]";
            return;
        }
        os << "[\n";
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            os << (i ? ",\n" : "") << inner;
            elements_[i].Write(os, inner);
        }
        os << "\n" << indent << "]";
        return;
    }
    }
}
} // namespace demo
