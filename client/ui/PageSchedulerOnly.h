#pragma once
// The wizard's frame with the single schedule page.
#include "PageManagerLayout.h"
#include "SchedulerPage.h"

class PageSchedulerOnly : public PageManagerLayout {
public:
    PageSchedulerOnly();

private:
    SchedulerPage schedulerPage_;
};
