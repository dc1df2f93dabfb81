/*
 * Implements the tests' renderer: a filter that owns one input pin, built on BaseInputPin and
 * sharing the filter's lock. The pin accepts a single exact media type and states the allocator
 * requirements it was given. It writes what it sees into the filter's public fields: the allocator
 * it offered, the one it was told of, a copy of every accepted sample, and counts of
 * end-of-stream, flush and new-segment calls. Its end of stream posts EC_COMPLETE, which ends the
 * wait in TestGraph::RunToCompletion.
 */
#include "RecordingSink.h"

namespace FilterTests {

static const CLSID recordingSinkClsid = {0x7c0e51d2, 0x1b5a, 0x4f3c, {0x8a, 0x60, 0x2d, 0x93, 0x0e, 0x55, 0x41, 0xb7}};

class RecordingSink::Pin : public DShow::BaseInputPin {
public:
    Pin(RecordingSink& sink, const DShow::MediaType& accepted, ALLOCATOR_PROPERTIES requirements)
        : BaseInputPin(L"In", sink, sink.lock_), sink_(sink), accepted_(accepted), requirements_(requirements)
    {
    }

    // Only a type equal to the accepted one answers S_OK; any other type gets S_FALSE.
    HRESULT CheckMediaType(const DShow::MediaType& type) override { return accepted_.Equals(type) ? S_OK : S_FALSE; }

    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override
    {
        // A buffer count of 0 means no requirements. E_NOTIMPL then leaves the choice of allocator
        // properties to the output pin.
        if (requirements_.cBuffers == 0)
            return E_NOTIMPL;
        *properties = requirements_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override
    {
        // Records the allocator this pin hands out, so a test can compare it with the one the
        // upstream pin finally chooses.
        HRESULT result = BaseInputPin::GetAllocator(allocator);
        if (SUCCEEDED(result))
            sink_.offeredAllocator = *allocator;
        return result;
    }

    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override
    {
        // Recorded before the base call, so a test sees the allocator even if the base then
        // refuses it.
        sink_.notifiedAllocator = allocator;
        return BaseInputPin::NotifyAllocator(allocator, readOnly);
    }

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override
    {
        HRESULT result = BaseInputPin::Receive(sample);
        // Samples the base refuses are passed back, neither copied nor counted.
        if (result != S_OK)
            return result;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        sink_.samples.emplace_back(data, data + sample->GetActualDataLength());
        // The count rises only after the copy is stored, so a thread that waits for received to
        // reach n finds n entries in samples.
        ++sink_.received;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EndOfStream() override
    {
        ++sink_.endOfStreams;
        // Posting EC_COMPLETE is what lets a graph run end once this pin's stream is done.
        sink_.NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE BeginFlush() override
    {
        ++sink_.beginFlushes;
        return BaseInputPin::BeginFlush();
    }

    HRESULT STDMETHODCALLTYPE EndFlush() override
    {
        ++sink_.endFlushes;
        return BaseInputPin::EndFlush();
    }

    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        ++sink_.newSegments;
        return BaseInputPin::NewSegment(start, stop, rate);
    }

private:
    RecordingSink& sink_;
    DShow::MediaType accepted_;
    ALLOCATOR_PROPERTIES requirements_;
};

RecordingSink::RecordingSink(const DShow::MediaType& accepted, ALLOCATOR_PROPERTIES requirements)
    : BaseFilter(L"Recording sink", nullptr, lock_, recordingSinkClsid), pin_(nullptr)
{
    // Created in the body, where lock_, which the pin locks with, has already been constructed.
    pin_ = new Pin(*this, accepted, requirements);
}

RecordingSink::~RecordingSink() { delete pin_; }

// Only index 0 names a pin, which matches PinCount's 1.
DShow::BasePin* RecordingSink::PinAt(int index) { return index == 0 ? pin_ : nullptr; }

IPin* RecordingSink::Input() { return pin_; }

} // namespace FilterTests
