#pragma once
// Copies what a transform passes on from an input sample to its output sample.
#include <windows.h>
#include <dshow.h>

namespace DShow {

// In this order: the time stamps (when the input has them), the media times (when it has
// them), the sync point, the media type (when the input carries a new one), preroll,
// discontinuity and the actual data length. A flag query that answers anything but S_OK or
// S_FALSE gives E_UNEXPECTED.
HRESULT CopySampleProperties(IMediaSample* input, IMediaSample* output);

} // namespace DShow
