// TextStamp.dll's class table: one filter, its COM class name and its registration data.
#include "OverlayTransformFilter.h"
#include "dshow/FilterTemplate.h"
#include "textstamp/IOverlaySettings.h"

namespace {

// Null major type and subtype, registered as the one media type of each pin below.
const REGPINTYPES anyType = {&GUID_NULL, &GUID_NULL};

// The input pin is not an output and the output pin is; each names the other as the pin it
// connects to.
const REGFILTERPINS pins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, &anyType},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, &anyType},
};

const DShow::FilterSetup setup = {L"Halvorn Text & Image Overlay Filter", 0x00200000, 2, pins};

const DShow::FilterTemplate templates[] = {
    {L"TextStamp Filter", &CLSID_TextStamp, TextStamp::OverlayTransformFilter::CreateInstance, &setup},
};

} // namespace

// The table lives in a function-local static, and its count comes from the array size, so adding a
// template needs no other change.
const DShow::TemplateTable& DShow::ModuleTemplates()
{
    static const TemplateTable table = {templates, sizeof(templates) / sizeof(templates[0])};
    return table;
}
