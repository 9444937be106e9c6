// Progress and cancel handle of long calculations.
//
// A handle asks the process-wide factory for an implementation when it is made
// and forwards every call to it. The library's own factory makes none, so every
// call is then a no-op that lets the calculation continue. A host may install
// another factory to receive progress reports and answer cancel checks.
#pragma once

#include <memory>
#include <string>

// Implemented by whoever installs a factory. IsBreakPressed may be called from
// several threads at once, concurrently with the other operations.
class NCProgressImpl
{
public:
    virtual ~NCProgressImpl() = default;
    virtual bool IsBreakPressed() = 0;
    virtual void SetText(const std::string& strText) = 0;
    virtual void SetRange(float fMin, float fMax) = 0;
    // false asks the caller to stop.
    virtual bool SetValue(float fValue) = 0;
    virtual bool NextSpin() = 0;
    virtual void SpinDone() = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    virtual bool PushSubRange(float fFrom, float fTo, const std::string& strText) = 0;
    virtual bool PopSubRange() = 0;
};

namespace NCProgressFactory
{
using ProgressPtr = std::unique_ptr<NCProgressImpl>;
using FactoryFunction = ProgressPtr (*)(const std::string& strCaption, float fMin, float fMax, bool b1, bool b2,
                                        bool b3, const std::string& strText);

// Makes no implementation.
ProgressPtr Default(const std::string& strCaption, float fMin, float fMax, bool b1, bool b2, bool b3,
                    const std::string& strText);

// Installs newFactory (not null) for handles made from now on; returns the
// factory it replaced. Not locked: install before calculations start.
FactoryFunction SetFactory(FactoryFunction newFactory);
} // namespace NCProgressFactory

class NCProgress
{
public:
    NCProgress(const std::string& strCaption, float fMin, float fMax, bool b1, bool b2, bool b3,
               const std::string& strText);
    NCProgress(const NCProgress&) = delete;
    NCProgress& operator=(const NCProgress&) = delete;
    ~NCProgress();

    void Show();
    void Hide();
    void SetText(const std::string& strText);
    void SetRangeInternal(float fMin, float fMax);
    bool SetValueInternal(float fValue);
    bool NextSpin();
    void SpinDone();
    bool PushSubRangeInternal(float fFrom, float fTo, const std::string& strText);
    bool PopSubRange();
    bool IsBreakPressed() const;

    bool HasImplementation() const noexcept { return static_cast<bool>(mpImpl); }

private:
    NCProgressFactory::ProgressPtr mpImpl;
};
