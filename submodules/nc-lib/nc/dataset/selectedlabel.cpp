/*
 * Keeps two selections of identifier series, one for long and one for short labels, and translates
 * between them and positions in a series list that the caller passes in. Changes store the series
 * identifier, while the getters compute positions afresh, so a selection survives a reordered
 * list. A change made through the public methods ends in Notify, which raises a counter and a
 * signal shared by all objects of the class. Streaming stores the counter with both selections,
 * and reading does not raise the signal.
 */
#include "nc/dataset/selectedlabel.h"

#include <atomic>
#include <mutex>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/SelectedLabelSignal.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(SelectedLabel, 2, 2, "SELECTED_LABLE");

SelectedLabelChangeSignal SelectedLabel::msSelectedlabelChange;

namespace
{
// Atomic, so GetVersionCount can read it without taking the lock.
std::atomic<unsigned int> uiVersionCount{1};

// Recursive because a receiver of the signal may itself change a selection, which enters Notify
// again on the same thread; a plain mutex would block there. The local static is built on first
// use, independent of the order in which other statics start up.
std::recursive_mutex& VersionMutex()
{
    static std::recursive_mutex m;
    return m;
}

NCIntegralVector<int, kMisInt> One()
{
    return NCIntegralVector<int, kMisInt>{1};
}
} // namespace

SelectedLabel::SelectedLabel() : mLong(One()), mShort(One()) {}

// Turns identifiers into 1-based positions, in the order of the selection. With the series {1, 4,
// 7} the selection [7, 1] gives [3, 1]. Identifiers missing from the series are dropped, and if
// nothing is left, as for [5], the result is [1].
NCIntegralVector<int, kMisInt> SelectedLabel::MakeSelectedLabel(const NCIntegralVector<int, kMisInt>& selection,
                                                                const std::vector<int>& series)
{
    NCIntegralVector<int, kMisInt> result;
    result.reserve(selection.Size());
    for (const int id : selection) {
        for (size_t k = 0; k < series.size(); ++k) {
            if (series[k] == id) {
                result.resize(result.Size() + 1, static_cast<int>(k + 1));
                break;
            }
        }
    }
    return result.Size() == 0 ? One() : result;
}

NCIntegralVector<int, kMisInt> SelectedLabel::GetSelectedShortLabel(const std::vector<int>& series) const
{
    return MakeSelectedLabel(mShort, series);
}

NCIntegralVector<int, kMisInt> SelectedLabel::GetSelectedLongLabel(const std::vector<int>& series) const
{
    return MakeSelectedLabel(mLong, series);
}

// Stores the identifier found at the 1-based position: position 2 of {1, 4, 7} adds 4. An
// identifier already selected changes nothing and sends no signal.
void SelectedLabel::AddSelectedID(int iPosition, const std::vector<int>& series, bool bShortLabel)
{
    DV_PRECONDITION(iPosition >= 1 && iPosition <= static_cast<int>(series.size()));
    const int v = series[static_cast<size_t>(iPosition - 1)];
    auto& sel = Selection(bShortLabel);
    if (sel.Find(v) > 0)
        return;
    sel.resize(sel.Size() + 1, v);
    Notify();
}

// Switches the identifier at the position on or off. Removing the last one falls back to [1], so
// switching 1 off in [1] leaves [1] and still notifies.
void SelectedLabel::SetOrRemoveSelected(int iPosition, const std::vector<int>& series, bool bShortLabel)
{
    DV_PRECONDITION(iPosition >= 1 && iPosition <= static_cast<int>(series.size()));
    const int v = series[static_cast<size_t>(iPosition - 1)];
    auto& sel = Selection(bShortLabel);
    const int at = sel.Find(v);
    if (at > 0)
        sel.RemoveValues(at, 1);
    else
        sel.resize(sel.Size() + 1, v);
    if (sel.Size() == 0)
        sel = One();
    Notify();
}

void SelectedLabel::ClearIDs(bool bShortLabel)
{
    auto& sel = Selection(bShortLabel);
    // Already in the cleared state: receivers are not called for nothing.
    if (sel.Size() == 1 && sel[1] == 1)
        return;
    sel = One();
    Notify();
}

unsigned int SelectedLabel::GetVersionCount() const
{
    return uiVersionCount.load();
}

// The counter rises before the signal, so receivers already see the new count. They run while the
// lock is held and must not wait for another thread that changes a selection.
void SelectedLabel::Notify()
{
    std::lock_guard<std::recursive_mutex> lock(VersionMutex());
    ++uiVersionCount;
    msSelectedlabelChange(this);
}

// Writes three entries, the counter, the long and the short selection; UStreamableRead relies on
// these indices. The directory is closed before the stream state is tested, so that a failure
// during closing shows in the result.
bool SelectedLabel::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 3);
    const std::uint32_t count = uiVersionCount.load();
    WriteToStream(count, dir.GetOutput(0));
    dir.GetOutput(1) << mLong;
    dir.GetOutput(2) << mShort;
    dir.Close();
    return os.good();
}

bool SelectedLabel::UStreamableRead(std::istream& is, unsigned short)
{
    InputStreamDirectory dir(is);
    scope_exit close([&dir] { dir.Close(); });
    try {
        std::uint32_t count = 0;
        ReadFromStreamDir(count, dir, 0, true);
        {
            // Takes the lock of Notify, so the counter is not replaced between another thread's
            // increment and its signal.
            std::lock_guard<std::recursive_mutex> lock(VersionMutex());
            uiVersionCount = count;
        }
        // Read into locals first: if either read throws, both selections keep their former
        // content.
        NCIntegralVector<int, kMisInt> longSel;
        NCIntegralVector<int, kMisInt> shortSel;
        ReadFromStreamDir(longSel, dir, 1, true);
        ReadFromStreamDir(shortSel, dir, 2, true);
        // A damaged record never leaves an empty selection behind.
        mLong = longSel.Size() == 0 ? One() : longSel;
        mShort = shortSel.Size() == 0 ? One() : shortSel;
    } catch (const Exception&) {
        return false;
    }
    dir.Close();
    return is.good();
}
