// TriState: the three-valued switch with which callers ask for a variant of a
// result (unscaled, normalised, wavelet-reconstructed ...). Default means "what
// the model's (or the project's) options say".
#pragma once

struct TriState
{
    enum State
    {
        No = 0,
        Yes = 1,
        Default = 2
    };

    // The switch resolved against the default the caller's options give.
    static bool Resolve(State e, bool bDefault) noexcept { return e == Yes || (e == Default && bDefault); }
};
