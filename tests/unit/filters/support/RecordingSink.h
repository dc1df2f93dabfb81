#pragma once
// A renderer of the tests, on our base layer: one input pin that takes one media type and
// records what arrives (samples, end of stream, flushes, new segments). Its EndOfStream
// tells the graph the stream completed, as a renderer does.
#include "dshow/BaseFilter.h"
#include "dshow/BaseInputPin.h"

#include <atomic>
#include <vector>

namespace FilterTests {

class RecordingSink : public DShow::BaseFilter {
public:
    // `requirements`: what the pin asks of the allocator (count 0: no requirements).
    RecordingSink(const DShow::MediaType& accepted, ALLOCATOR_PROPERTIES requirements = {});

    ~RecordingSink() override;

    int PinCount() override { return 1; }
    DShow::BasePin* PinAt(int index) override;
    IPin* Input();

    std::atomic<int> received{0};
    std::atomic<int> endOfStreams{0};
    std::atomic<int> beginFlushes{0};
    std::atomic<int> endFlushes{0};
    std::atomic<int> newSegments{0};
    std::vector<std::vector<BYTE>> samples;  // written on the streaming thread only
    IMemAllocator* notifiedAllocator = nullptr;  // not owned: only compared
    IMemAllocator* offeredAllocator = nullptr;

private:
    class Pin;
    DShow::CriticalSection lock_;
    Pin* pin_;
};

} // namespace FilterTests
