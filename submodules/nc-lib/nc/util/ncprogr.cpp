/*
 * Forwards each progress call to the implementation that the current factory made in the
 * constructor, or gives a neutral answer when there is none.
 */
#include "nc/util/ncprogr.h"

#include "utl/Precondition.h"

namespace
{
// Initialised with a constant address, so handles made during static initialisation of other files
// already find a factory.
NCProgressFactory::FactoryFunction factory = &NCProgressFactory::Default;
} // namespace

namespace NCProgressFactory
{
ProgressPtr Default(const std::string&, float, float, bool, bool, bool, const std::string&)
{
    return ProgressPtr();
}

FactoryFunction SetFactory(FactoryFunction newFactory)
{
    // Null is refused here because the NCProgress constructor calls through the pointer unchecked.
    DV_PRECONDITION(newFactory);
    FactoryFunction previous = factory;
    factory = newFactory;
    // The caller can pass this back later to restore the earlier factory.
    return previous;
}
} // namespace NCProgressFactory

NCProgress::NCProgress(const std::string& strCaption, float fMin, float fMax, bool b1, bool b2, bool b3,
                       const std::string& strText)
    : mpImpl(factory(strCaption, fMin, fMax, b1, b2, b3, strText))
{}

NCProgress::~NCProgress() = default;

void NCProgress::Show()
{
    if (mpImpl)
        mpImpl->Show();
}

void NCProgress::Hide()
{
    if (mpImpl)
        mpImpl->Hide();
}

void NCProgress::SetText(const std::string& strText)
{
    if (mpImpl)
        mpImpl->SetText(strText);
}

void NCProgress::SetRangeInternal(float fMin, float fMax)
{
    if (mpImpl)
        mpImpl->SetRange(fMin, fMax);
}

bool NCProgress::SetValueInternal(float fValue)
{
    // Without an implementation true means carry on; IsBreakPressed answers false for the same
    // effect.
    return mpImpl ? mpImpl->SetValue(fValue) : true;
}

bool NCProgress::NextSpin()
{
    return mpImpl ? mpImpl->NextSpin() : true;
}

void NCProgress::SpinDone()
{
    if (mpImpl)
        mpImpl->SpinDone();
}

bool NCProgress::PushSubRangeInternal(float fFrom, float fTo, const std::string& strText)
{
    return mpImpl ? mpImpl->PushSubRange(fFrom, fTo, strText) : true;
}

bool NCProgress::PopSubRange()
{
    return mpImpl ? mpImpl->PopSubRange() : true;
}

bool NCProgress::IsBreakPressed() const
{
    return mpImpl ? mpImpl->IsBreakPressed() : false;
}
