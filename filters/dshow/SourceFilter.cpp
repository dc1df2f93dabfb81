/*
 * Keeps the source filter's output streams in registration order under stateLock_, the same lock
 * that is handed to BaseFilter as the filter lock. Every registered stream is deleted when the
 * filter is destroyed.
 */
#include "SourceFilter.h"

#include "SourceStream.h"

namespace DShow {

SourceFilter::SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : BaseFilter(name, outer, stateLock_, clsid)
{
}

SourceFilter::~SourceFilter()
{
    for (SourceStream* stream : streams_)
        delete stream;
}

int SourceFilter::PinCount()
{
    Lock lock(stateLock_);
    return static_cast<int>(streams_.size());
}

BasePin* SourceFilter::PinAt(int index)
{
    Lock lock(stateLock_);
    if (index < 0 || index >= static_cast<int>(streams_.size()))
        return nullptr;
    return streams_[static_cast<size_t>(index)];
}

void SourceFilter::AddStream(SourceStream* stream)
{
    Lock lock(stateLock_);
    streams_.push_back(stream);
}

} // namespace DShow
