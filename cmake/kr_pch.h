// Heavy headers compiled once per module.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <boost/locale.hpp>
#include <boost/filesystem.hpp>
