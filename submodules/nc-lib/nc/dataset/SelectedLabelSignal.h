// The signal raised after every change of a label selection. It lives in a
// header of its own, so that the many users of the selection class do not
// compile the signal library; only those that connect to it or raise it
// include this header.
#pragma once

#include <boost/signals2/signal.hpp>

#include "nc/dataset/selectedlabel.h"

class SelectedLabelChangeSignal : public boost::signals2::signal<void(SelectedLabel*)>
{};
