/*
 * Sets up the frame with one schedule page that has no header band, titled like the window.
 */
#include "PageSchedulerOnly.h"

#include "UiResources.h"
#include "items/Variables.h"

PageSchedulerOnly::PageSchedulerOnly()
{
    schedulerPage_.SetTitle(LoadMessageText(IDS_WINDOW_TITLE));
    schedulerPage_.HideHeader();
    AddPage(schedulerPage_);
}
