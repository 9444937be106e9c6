// The model classes of the model layer, entered into the model class
// registry when its table is first used (so that every program that links
// the project finds them, whatever the linker keeps of static libraries).
#pragma once

#include <cstdint>
#include <map>

#include "nc/project/ModelClassRegistry.h"

namespace ModelClassRegistry
{
void AddBuiltInModelClasses(std::map<std::uint16_t, Factory>& rFactories);
} // namespace ModelClassRegistry
