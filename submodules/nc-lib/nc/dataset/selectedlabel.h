// Which identifier series a container shows in short and in long labels.
// Selections hold series identifiers (elements of the caller's series list)
// and are never empty: an emptied selection becomes [1].
#pragma once

#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class SelectedLabelChangeSignal; // nc/dataset/SelectedLabelSignal.h

class SelectedLabel : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    SelectedLabel();

    NCIntegralVector<int, NCMissing::kMisInt> GetSelectedShortLabel(const std::vector<int>& series) const;
    NCIntegralVector<int, NCMissing::kMisInt> GetSelectedLongLabel(const std::vector<int>& series) const;
    void AddSelectedID(int iPosition, const std::vector<int>& series, bool bShortLabel);
    void SetOrRemoveSelected(int iPosition, const std::vector<int>& series, bool bShortLabel);
    void ClearIDs(bool bShortLabel);
    unsigned int GetVersionCount() const;

    // Raised, under the change-counter lock, after every change of a selection
    // (connecting to it needs nc/dataset/SelectedLabelSignal.h).
    static SelectedLabelChangeSignal msSelectedlabelChange;

private:
    static NCIntegralVector<int, NCMissing::kMisInt>
    MakeSelectedLabel(const NCIntegralVector<int, NCMissing::kMisInt>& selection, const std::vector<int>& series);
    NCIntegralVector<int, NCMissing::kMisInt>& Selection(bool bShortLabel) { return bShortLabel ? mShort : mLong; }
    void Notify();

    NCIntegralVector<int, NCMissing::kMisInt> mLong;
    NCIntegralVector<int, NCMissing::kMisInt> mShort;
};
