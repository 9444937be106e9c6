// Scope guard holding a type-erased callable. The destructor runs it unless
// the guard was released, and swallows anything the callable throws.
#pragma once

#include <functional>
#include <utility>

class scope_exit
{
public:
    scope_exit() = default;
    explicit scope_exit(std::function<void()> f) : mf(std::move(f)) {}
    scope_exit(scope_exit&& o) noexcept : mf(std::move(o.mf)) { o.mf = nullptr; }
    scope_exit& operator=(scope_exit&& o) noexcept
    {
        if (this != &o) {
            run();
            mf = std::move(o.mf);
            o.mf = nullptr;
        }
        return *this;
    }
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;
    ~scope_exit() { run(); }

    void release() noexcept { mf = nullptr; }

private:
    void run() noexcept
    {
        if (mf) {
            try {
                mf();
            } catch (...) {
            }
            mf = nullptr;
        }
    }
    std::function<void()> mf;
};
