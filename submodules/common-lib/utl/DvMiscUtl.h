// Small numeric helpers.
#pragma once

namespace DvMiscUtl
{
// The nearest integer, ties to the even one (2.5 gives 2, -2.5 gives -2).
// NaN gives 0; values beyond the int range give the nearest int limit.
int RoundFloat(float x);
} // namespace DvMiscUtl
