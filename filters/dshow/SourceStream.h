#pragma once
// An output pin of a source filter that produces samples on a worker thread of its own.
//
// When the filter leaves Stopped (Active), the allocator is committed and the worker starts:
// it calls OnThreadCreate, OnThreadStartPlay, then repeatedly takes a buffer, has the
// derived pin fill it (FillBuffer) and delivers it, until FillBuffer answers S_FALSE (the
// end of the stream: EndOfStream is delivered), fails (EC_ERRORABORT is sent and the stream
// ended), delivery is refused, or a stop is asked. Inactive asks the worker to stop,
// decommits the allocator so that a worker waiting for a buffer wakes up, and waits for it.
// A seek in a derived pin uses RestartWorker: stop the worker, flush downstream, start again
// (OnThreadStartPlay is the place to deliver the new segment).
#include "BaseOutputPin.h"

#include <atomic>
#include <thread>

namespace DShow {

class SourceFilter;

class SourceStream : public BaseOutputPin {
public:
    // Registers the pin with `filter`, which owns it from then on.
    SourceStream(const wchar_t* name, SourceFilter& filter);
    ~SourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    // Fills one sample: S_OK to deliver it, S_FALSE at the end of the stream, a failure to
    // abort the stream.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Worker thread hooks.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // For seeking while active: stops the worker, flushes downstream, starts the worker again.
    HRESULT RestartWorker();
    bool StopRequested() const noexcept { return stopRequested_; }

private:
    void StartWorker();
    void StopWorker();
    void WorkerMain();
    void DeliverLoop();

    std::thread worker_;
    std::atomic<bool> stopRequested_;
};

} // namespace DShow
