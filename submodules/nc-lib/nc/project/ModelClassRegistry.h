// The model classes a project can load, by the combined model type code of
// the descriptor. Each model class registers its factory when its module is
// loaded; the project dispatches through this table, so that the project
// core does not depend on the model classes.
//
// A factory makes the model object of one model number for the project
// (options and any class-specific set-up, such as the PCA on residuals of
// OPLS models, are its own business); it does not read the model's streams.
// Thread-safe: registration and lookup lock one mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ModelBase;
class ModelProject;

namespace ModelClassRegistry
{
using Factory = std::function<std::shared_ptr<ModelBase>(int iModel, const std::shared_ptr<ModelProject>& project)>;

// Replaces any factory registered for the code; an empty factory removes it.
void Register(std::uint16_t uTypeCode, Factory factory);
// The factory of the code, empty when none is registered.
Factory Find(std::uint16_t uTypeCode);
} // namespace ModelClassRegistry
