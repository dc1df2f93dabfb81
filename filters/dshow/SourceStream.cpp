#include "SourceStream.h"

#include "SourceFilter.h"

#include <objbase.h>

namespace DShow {

SourceStream::SourceStream(const wchar_t* name, SourceFilter& filter)
    : BaseOutputPin(name, filter, filter.StateLock()), stopRequested_(false)
{
    filter.AddStream(this);
}

SourceStream::~SourceStream() { StopWorker(); }

HRESULT SourceStream::Active()
{
    HRESULT result = BaseOutputPin::Active();
    if (FAILED(result))
        return result;
    StartWorker();
    return S_OK;
}

HRESULT SourceStream::Inactive()
{
    stopRequested_ = true;
    // Decommitting wakes a worker that waits in GetBuffer; it then sees the stop.
    HRESULT result = BaseOutputPin::Inactive();
    StopWorker();
    return result;
}

HRESULT SourceStream::RestartWorker()
{
    stopRequested_ = true;
    // Flushing first releases a worker blocked downstream in Deliver.
    DeliverBeginFlush();
    if (Allocator() != nullptr)
        Allocator()->Decommit();
    StopWorker();
    DeliverEndFlush();
    if (Filter().IsStopped())
        return S_OK;
    HRESULT result = Allocator() != nullptr ? Allocator()->Commit() : VFW_E_NO_ALLOCATOR;
    if (FAILED(result))
        return result;
    StartWorker();
    return S_OK;
}

void SourceStream::StartWorker()
{
    StopWorker();
    stopRequested_ = false;
    worker_ = std::thread([this] { WorkerMain(); });
}

void SourceStream::StopWorker()
{
    stopRequested_ = true;
    if (worker_.joinable())
        worker_.join();
}

void SourceStream::WorkerMain()
{
    // Samples and allocators are free-threaded; the worker joins the multithreaded apartment.
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(OnThreadCreate())) {
        if (SUCCEEDED(OnThreadStartPlay()))
            DeliverLoop();
        OnThreadDestroy();
    }
    if (SUCCEEDED(apartment))
        CoUninitialize();
}

void SourceStream::DeliverLoop()
{
    while (!stopRequested_) {
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)))
            return;  // decommitted: the filter is stopping
        HRESULT filled = FillBuffer(sample);
        if (filled == S_OK) {
            HRESULT delivered = Deliver(sample);
            sample->Release();
            // Downstream refused (stopping, flushing or an error of its own): stop quietly.
            if (delivered != S_OK)
                return;
            continue;
        }
        sample->Release();
        if (stopRequested_)
            return;
        DeliverEndOfStream();
        if (FAILED(filled))
            Filter().NotifyEvent(EC_ERRORABORT, filled, 0);
        return;
    }
}

} // namespace DShow
