/*
 * Copies a transform's per-sample properties from the input sample to the output. AsFlag turns
 * each yes/no query into a BOOL and clears `valid` on any answer that is neither S_OK nor S_FALSE.
 */
#include "SampleProperties.h"

#include "MediaType.h"

namespace DShow {

namespace {

// The answer of a yes/no query as a flag; false in `valid` for any other answer.
BOOL AsFlag(HRESULT answer, bool& valid)
{
    if (answer != S_OK && answer != S_FALSE)
        valid = false;
    return answer == S_OK ? TRUE : FALSE;
}

} // namespace

HRESULT CopySampleProperties(IMediaSample* input, IMediaSample* output)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Time stamps are copied on any success code, but media times only on S_OK.
    if (SUCCEEDED(input->GetTime(&start, &stop)))
        output->SetTime(&start, &stop);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    if (input->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        output->SetMediaTime(&mediaStart, &mediaStop);

    bool valid = true;
    output->SetSyncPoint(AsFlag(input->IsSyncPoint(), valid));
    if (!valid)
        return E_UNEXPECTED;

    AM_MEDIA_TYPE* type = nullptr;
    if (input->GetMediaType(&type) == S_OK && type != nullptr) {
        output->SetMediaType(type);
        // GetMediaType hands out a task-memory copy that this function now owns, so it is freed
        // once it has been set on the output.
        MediaType::DeleteTaskMemType(type);
    }

    output->SetPreroll(AsFlag(input->IsPreroll(), valid));
    if (!valid)
        return E_UNEXPECTED;
    output->SetDiscontinuity(AsFlag(input->IsDiscontinuity(), valid));
    if (!valid)
        return E_UNEXPECTED;
    return output->SetActualDataLength(input->GetActualDataLength());
}

} // namespace DShow
