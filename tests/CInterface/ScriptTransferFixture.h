// The stored script calibration transfer of the test data.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "nc/spectral/CalibrationTransfer.h"

namespace capi_test
{
// The transfer, or null when it cannot be read.
inline std::unique_ptr<CalibrationTransfer> ScriptTransfer()
{
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/plugin/transfer_plugin_v1.bin", std::ios::binary);
    std::istringstream is(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    auto pTransfer = std::make_unique<CalibrationTransfer>();
    is >> *pTransfer;
    return is.fail() ? nullptr : std::move(pTransfer);
}
} // namespace capi_test
