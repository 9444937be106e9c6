#include "nc/mat/SystemMemory.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace NCSystemMemory
{
std::uint64_t AvailableBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string strLine;
    while (std::getline(meminfo, strLine)) {
        if (strLine.rfind("MemAvailable:", 0) == 0) {
            std::istringstream line(strLine.substr(13));
            std::uint64_t nKiB = 0;
            if (line >> nKiB)
                return nKiB * 1024;
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
}
} // namespace NCSystemMemory
