#pragma once
// The wizard frame's base over the property-sheet window: the frame class it serves reaches
// the sheet's operations as its own.
#include "WizardSheet.h"

template <class Frame>
class WizardBase : public WizardSheet {
public:
    Frame& Self() { return static_cast<Frame&>(*this); }
};
