// The stored form of a project's batch import settings (class "WSINFO" 4),
// item 5 of the project's state stream: the series, the project type, the map
// from generated variables to their source variables and the default phase
// list, kept so that a project writes back what it read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dvstream/UStream.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/BatchInfo.h"

class BatchSettingsRecord : public virtual UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    BatchSettingsRecord() = default;
    BatchSettingsRecord(const BatchSettingsRecord& other);
    BatchSettingsRecord& operator=(const BatchSettingsRecord& other);
    ~BatchSettingsRecord() override;

    bool operator==(const BatchSettingsRecord& other) const;

    BatchImportSettings mSettings;
};
