// ReelDecoder.dll's class table: one filter, its COM class name and its registration data.
#include "MovieSourceFilter.h"
#include "ReelDecoderIds.h"
#include "dshow/FilterTemplate.h"

namespace {

const REGPINTYPES anyType = {&GUID_NULL, &GUID_NULL};

// One output pin, not rendered, not zero, not many; it connects to any filter's "Input".
const REGFILTERPINS pins[] = {
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, &anyType},
};

// MERIT_DO_NOT_USE: graph building never picks the filter; hosts create it by its class id.
const DShow::FilterSetup setup = {L"Brenvik QuickTime Decoder", 0x00200000, 1, pins};

const DShow::FilterTemplate templates[] = {
    {L"ReelDecoder Filter", &CLSID_ReelDecoder, ReelDecoder::MovieSourceFilter::CreateInstance, &setup},
};

} // namespace

const DShow::TemplateTable& DShow::ModuleTemplates()
{
    static const TemplateTable table = {templates, sizeof(templates) / sizeof(templates[0])};
    return table;
}
