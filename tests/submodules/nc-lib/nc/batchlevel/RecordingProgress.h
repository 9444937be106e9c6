// Progress handles that record what they are told while a recorder is
// installed: the caption, range, switches and sub-title each handle is made
// with, and its ranges, values, sub-ranges, texts and hiding in call order.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nc/util/ncprogr.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"

namespace BatchLevelTest
{
// What one handle was told.
struct ProgressRecord
{
    std::string mstrMade; // "caption min max b1 b2 b3 text"
    std::vector<std::string> mCalls;

    // The sub-ranges pushed at the outermost level, in order, each as
    // "from to text"; the inner ones (pushed inside another) are left out.
    // Every push must be popped: an unbalanced record gives "unbalanced".
    std::vector<std::string> OuterSubRanges() const
    {
        std::vector<std::string> outer;
        int depth = 0;
        for (const std::string& c : mCalls) {
            if (c.rfind("push ", 0) == 0) {
                if (depth == 0)
                    outer.push_back(c.substr(5));
                ++depth;
            } else if (c == "pop") {
                if (--depth < 0)
                    return {"unbalanced"};
            }
        }
        if (depth != 0)
            outer.push_back("unbalanced");
        return outer;
    }
    // The calls made inside the k-th (0-based) outermost sub-range; an empty
    // record when there is no such sub-range.
    ProgressRecord Inside(std::size_t k) const
    {
        ProgressRecord inner;
        int depth = 0;
        std::size_t n = 0;
        for (const std::string& c : mCalls) {
            const bool bPush = c.rfind("push ", 0) == 0;
            if (c == "pop" && --depth == 0)
                ++n;
            else if (depth > 0 && n == k)
                inner.mCalls.push_back(c);
            if (bPush)
                ++depth;
        }
        return inner;
    }
    // The calls of the outermost level (range, value, text, hide, show),
    // those made inside a sub-range left out.
    std::vector<std::string> OuterCalls() const
    {
        std::vector<std::string> outer;
        int depth = 0;
        for (const std::string& c : mCalls) {
            if (c.rfind("push ", 0) == 0)
                ++depth;
            else if (c == "pop")
                --depth;
            else if (depth == 0)
                outer.push_back(c);
        }
        return outer;
    }
};

inline std::string Number(float f)
{
    std::ostringstream os;
    os << f;
    return os.str();
}

class RecordingProgress : public QuietProgress
{
public:
    explicit RecordingProgress(ProgressRecord& rRecord) : mrRecord(rRecord) {}
    void SetText(const std::string& s) override { mrRecord.mCalls.push_back("text " + s); }
    void SetRange(float a, float b) override { mrRecord.mCalls.push_back("range " + Number(a) + " " + Number(b)); }
    bool SetValue(float v) override
    {
        mrRecord.mCalls.push_back("value " + Number(v));
        return true;
    }
    void Hide() override { mrRecord.mCalls.push_back("hide"); }
    void Show() override { mrRecord.mCalls.push_back("show"); }
    bool PushSubRange(float a, float b, const std::string& s) override
    {
        mrRecord.mCalls.push_back("push " + Number(a) + " " + Number(b) + " " + s);
        return true;
    }
    bool PopSubRange() override
    {
        mrRecord.mCalls.push_back("pop");
        return true;
    }

private:
    ProgressRecord& mrRecord;
};

// Installs the recording factory for its lifetime; every handle made
// meanwhile gets a record of its own, in the order the handles were made.
class ProgressRecorder
{
public:
    ProgressRecorder() : mPrevious(NCProgressFactory::SetFactory(&Make)) { Records().clear(); }
    ~ProgressRecorder() { NCProgressFactory::SetFactory(mPrevious); }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    // The records of the handles made with the caption.
    static std::vector<ProgressRecord> WithCaption(const std::string& strCaption)
    {
        std::vector<ProgressRecord> found;
        for (const ProgressRecord& r : Records())
            if (r.mstrMade.rfind(strCaption + " ", 0) == 0)
                found.push_back(r);
        return found;
    }
    static std::vector<ProgressRecord>& Records()
    {
        // Stable addresses: a handle keeps a reference to its record.
        static std::vector<ProgressRecord> records;
        records.reserve(4096);
        return records;
    }

private:
    static NCProgressFactory::ProgressPtr Make(const std::string& strCaption, float fMin, float fMax, bool b1, bool b2,
                                               bool b3, const std::string& strText)
    {
        auto& records = Records();
        if (records.size() == records.capacity())
            return nullptr; // no room without moving the records
        records.push_back({strCaption + " " + Number(fMin) + " " + Number(fMax) + " " + std::to_string(b1) +
                               std::to_string(b2) + std::to_string(b3) + " " + strText,
                           {}});
        return std::make_unique<RecordingProgress>(records.back());
    }

    NCProgressFactory::FactoryFunction mPrevious;
};
} // namespace BatchLevelTest
