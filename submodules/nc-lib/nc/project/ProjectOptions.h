// The project options (class "PO" 1): the default model options that every
// new model copies (the streamed base part), and a few project-level values, stored as item 10 of the
// project's state stream.
//
// Items 0-5, 7, 8, 10, 11 and 12 are values no operation of the project reads:
// they are kept, copied, compared and streamed as they are. Item 6 is the
// cache state, item 13 the batch default of cross-validation groups. An older
// stream without items 10-13 reads as 1, 1, 0, 0 (a new object has 1, 0, 1,
// 1): stored files rely on these defaults.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "dvstream/UStream.h"
#include "nc/model/ModelOptions.h"

// The class tag "PO" is also the prediction options' own: the stored
// version of each is kept apart, per class.
class NCProjectOptions : public NCModelOptions
{
    DV_USTREAMABLE_VERSIONED(NCModelOptions)

public:
    NCProjectOptions() = default;
    NCProjectOptions(const NCProjectOptions&) = default;
    NCProjectOptions& operator=(const NCProjectOptions&) = default;
    ~NCProjectOptions() override;

    // Equal model options and equal own values.
    bool operator==(const NCProjectOptions& other) const;
    bool operator!=(const NCProjectOptions& other) const { return !(*this == other); }

    bool GetCacheState() const { return mbCacheState; }
    bool GetBatchCVGroups() const { return mbBatchCVGroups; }

    std::int32_t mi0 = 1;
    std::int32_t mi1 = 1;
    std::int32_t mi2 = 40;
    std::int32_t mi3 = 1;
    std::int32_t mi4 = 1;
    std::int32_t mi5 = 40;
    bool mbCacheState = true;
    std::int32_t mi7 = 1;
    std::int32_t mi8 = 1;
    std::uint8_t mu10 = 1;
    std::uint8_t mu11 = 0;
    std::uint8_t mu12 = 1;
    bool mbBatchCVGroups = true;
};
