// The full set of services a project of a whole program is handed: the
// prediction engine (nc/predict), the formula language's reader of model
// vectors (nc/results) and the upgrade of old batch-level recipes
// (nc/batchlevel). The C interface's open and new roads, the test fixtures
// and the tools make their projects with it.
#pragma once

#include "nc/project/NCProjectServices.h"

// A new set; the services keep nothing between calls, so one set may serve
// any number of projects.
NCProjectServices FullProjectServices();
