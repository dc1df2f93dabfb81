#pragma once
// A small source filter of the tests, on our base layer: one output pin that offers one
// video type and delivers the given frames, each with its own times and flags, then ends
// the stream. `repeat` delivers the whole list that many times (the benchmark's long run).
#include "dshow/MediaType.h"
#include "dshow/SourceFilter.h"
#include "dshow/SourceStream.h"

#include <vector>

namespace FilterTests {

struct TestFrame {
    std::vector<BYTE> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool hasTime = true;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool hasMediaTime = false;
    bool syncPoint = true;
    bool discontinuity = false;
    bool preroll = false;
};

// A VIDEOINFOHEADER type: `height` negative for a top-down frame.
DShow::MediaType VideoType(const GUID& subtype, int width, int height, WORD bitCount);
// The bytes of one frame of that format (rows padded to 4 bytes).
size_t FrameBytes(int width, int height, WORD bitCount);

class FrameSource : public DShow::SourceFilter {
public:
    FrameSource(const DShow::MediaType& type, std::vector<TestFrame> frames, int repeat = 1);
    IPin* Output();

private:
    class Stream;
    Stream* stream_;
};

} // namespace FilterTests
