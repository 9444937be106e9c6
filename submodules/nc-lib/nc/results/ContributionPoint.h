// The point of a batch contribution request lives with the contribution
// algorithms (nc/model/ContributionPoint.h); project code includes it here.
#pragma once

#include "nc/model/ContributionPoint.h"
