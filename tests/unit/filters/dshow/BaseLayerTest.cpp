// The DirectShow base layer: connection and refusal, allocator negotiation, state changes,
// streaming, flushing, end of stream, streaming errors, class factory and reference counts.
#include "support/FrameSource.h"
#include "support/PlatformFilters.h"
#include "support/RecordingSink.h"
#include "support/WaitFor.h"

#include "dshow/ClassFactory.h"
#include "dshow/ModuleLock.h"
#include "dshow/TransformFilter.h"
#include "dshow/TransformInputPin.h"
#include "dshow/TransformOutputPin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace FilterTests;
using DShow::ComPtr;
using DShow::MediaType;

namespace {

// The same class id is given to the transform's constructor and to copyTemplate, so the factory
// test can find it in the table and read it back through GetClassID.
const CLSID copyTransformClsid = {0x2d4b6f80, 0x93a1, 0x4c55, {0xa0, 0x1e, 0x77, 0x3b, 0x5c, 0x90, 0x12, 0xe4}};

// The smallest transform: RGB24 in, the same type out, bytes copied.
class CopyTransform : public DShow::TransformFilter {
public:
    // The outer unknown goes straight to the base. It is null when a test creates the filter
    // directly, and it is the caller's outer when the factory creates it.
    explicit CopyTransform(IUnknown* outer = nullptr) : TransformFilter(L"Copy", outer, copyTransformClsid) {}

    HRESULT CheckInputType(const MediaType& input) override
    {
        // Only the subtype is checked, so RGB24 of any size or format block is accepted.
        return input.subtype == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
    }
    HRESULT CheckTransform(const MediaType& input, const MediaType& output) override
    {
        // The output type must equal the input type exactly, so this transform never converts.
        return input.Equals(output) ? S_OK : E_FAIL;
    }
    HRESULT GetMediaType(int position, MediaType& type) override
    {
        // Exactly one type is offered, the input pin's current one. Position 1 and beyond end the
        // enumeration.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        type = InputPin()->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override
    {
        // Asks for a single buffer sized to the input type's sample size. The properties actually
        // granted are not examined, and only the SetProperties result is returned.
        requested->cBuffers = 1;
        requested->cbBuffer = static_cast<long>(InputPin()->CurrentMediaType().lSampleSize);
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(requested, &actual);
    }
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override
    {
        // exchange reads and clears the flag in one step, so setting failNext fails exactly one
        // sample with E_ABORT. That is the code the failing-transform test looks for in the abort
        // event.
        if (failNext.exchange(false))
            return E_ABORT;
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        input->GetPointer(&from);
        output->GetPointer(&to);
        std::memcpy(to, from, static_cast<size_t>(input->GetActualDataLength()));
        // The output length is set to the length copied, so the sink records exactly the input's
        // bytes.
        output->SetActualDataLength(input->GetActualDataLength());
        return S_OK;
    }

    // Atomic because the test thread sets it and Transform reads it while samples stream.
    std::atomic<bool> failNext{false};
};

// Creation function for copyTemplate. It reports success for every call.
DShow::UnknownBase* CreateCopyTransform(IUnknown* outer, HRESULT* result)
{
    *result = S_OK;
    return new CopyTransform(outer);
}

const DShow::FilterTemplate copyTemplate = {L"Copy", &copyTransformClsid, CreateCopyTransform, nullptr};

template <typename T>
ComPtr<T> Own(T* created)
{
    // TearDown expects no live objects after each test, so the ComPtr returned here must be the
    // only reference the test keeps to the new object.
    return ComPtr<T>::Share(created);
}

// Frames, rgb24 and the sample-size checks all use this 8 by 4 size at 24 bits per pixel.
const int width = 8;
const int height = 4;

// Each frame is filled with the byte 10 + index, so the frames can be told apart. Frames are
// 400000 units apart, which is 40 ms in DirectShow's 100 ns units. For example, frame 2 is filled
// with 12 and runs from 800000 to 1200000.
std::vector<TestFrame> Frames(int count)
{
    std::vector<TestFrame> frames;
    for (int index = 0; index < count; ++index) {
        TestFrame frame;
        frame.bytes.assign(FrameBytes(width, height, 24), static_cast<BYTE>(10 + index));
        frame.start = index * 400000;
        frame.stop = frame.start + 400000;
        frames.push_back(frame);
    }
    return frames;
}

class BaseLayerTest : public ::testing::Test {
protected:
    // COM is initialized per test in the multithreaded apartment before any filter is made, and
    // uninitialized only after TearDown's count.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override
    {
        // Every object of ours that a test made is gone once the test let go of it.
        EXPECT_EQ(0, DShow::ModuleLock::LiveObjects());
        CoUninitialize();
    }

    // The type that each RecordingSink in these tests is constructed to accept.
    MediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, width, height, 24);
};

TEST_F(BaseLayerTest, PinsConnectWithTheOfferedTypeAndDisconnect)
{
    {
        auto source = Own(new FrameSource(rgb24, Frames(1)));
        auto sink = Own(new RecordingSink(rgb24));
        // A null type makes the pins agree on a type themselves.
        ASSERT_EQ(S_OK, source->Output()->Connect(sink->Input(), nullptr));

        ComPtr<IPin> other;
        ASSERT_EQ(S_OK, source->Output()->ConnectedTo(other.Address()));
        EXPECT_EQ(sink->Input(), other.Get());
        ASSERT_EQ(S_OK, sink->Input()->ConnectedTo(other.Address()));
        EXPECT_EQ(source->Output(), other.Get());
        AM_MEDIA_TYPE agreed;
        ASSERT_EQ(S_OK, sink->Input()->ConnectionMediaType(&agreed));
        EXPECT_TRUE(rgb24.Equals(agreed));
        MediaType::FreeContents(agreed);
        // A pin that is already connected refuses a second connection.
        EXPECT_EQ(VFW_E_ALREADY_CONNECTED, source->Output()->Connect(sink->Input(), nullptr));

        // Each side is disconnected separately. A second Disconnect on the sink returns S_FALSE
        // because nothing is left to undo.
        EXPECT_EQ(S_OK, source->Output()->Disconnect());
        EXPECT_EQ(S_OK, sink->Input()->Disconnect());
        EXPECT_EQ(S_FALSE, sink->Input()->Disconnect());
        EXPECT_EQ(VFW_E_NOT_CONNECTED, source->Output()->ConnectedTo(other.Address()));
    }
}

struct RefusalCase {
    const char* name;
    GUID offered;
    bool giveType;  // Connect with the offered type instead of letting the pins agree
    HRESULT expected;
};

TEST_F(BaseLayerTest, RefusedConnectionsLeaveBothPinsUnconnected)
{
    // Without a given type, the RGB32 source and the RGB24-only sink have no type in common. With
    // the RGB32 type given, the sink refuses it outright. Both cases give a different code, and
    // both must leave the pins unconnected.
    const RefusalCase cases[] = {
        {"no common type", MEDIASUBTYPE_RGB32, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"given type refused downstream", MEDIASUBTYPE_RGB32, true, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const RefusalCase& refusal : cases) {
        // Tags any failure with the case's name.
        SCOPED_TRACE(refusal.name);
        MediaType offered = VideoType(refusal.offered, width, height, 32);
        auto source = Own(new FrameSource(offered, Frames(1)));
        auto sink = Own(new RecordingSink(rgb24));
        EXPECT_EQ(refusal.expected, source->Output()->Connect(sink->Input(), refusal.giveType ? &offered : nullptr));
        ComPtr<IPin> other;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, source->Output()->ConnectedTo(other.Address()));
        EXPECT_EQ(VFW_E_NOT_CONNECTED, sink->Input()->ConnectedTo(other.Address()));
    }
}

TEST_F(BaseLayerTest, OutputPinsDoNotConnectToOutputPins)
{
    auto first = Own(new FrameSource(rgb24, Frames(1)));
    auto second = Own(new FrameSource(rgb24, Frames(1)));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, first->Output()->Connect(second->Output(), &rgb24));
}

TEST_F(BaseLayerTest, TheInputPinsAllocatorIsTakenWithItsRequirements)
{
    // Fields in order are count, size, alignment and prefix: three buffers with 16-byte alignment.
    // The test expects the alignment kept and the size raised to at least one frame, while the
    // count granted is two.
    ALLOCATOR_PROPERTIES requirements = {3, 0, 16, 0};
    auto source = Own(new FrameSource(rgb24, Frames(1)));
    auto sink = Own(new RecordingSink(rgb24, requirements));
    ASSERT_EQ(S_OK, source->Output()->Connect(sink->Input(), nullptr));

    ASSERT_NE(nullptr, sink->notifiedAllocator);
    // The output pin must notify the sink of the very allocator the sink's input pin offered.
    EXPECT_EQ(sink->offeredAllocator, sink->notifiedAllocator);
    ALLOCATOR_PROPERTIES granted;
    ASSERT_EQ(S_OK, sink->notifiedAllocator->GetProperties(&granted));
    EXPECT_EQ(16, granted.cbAlign);
    EXPECT_GE(granted.cbBuffer, static_cast<long>(FrameBytes(width, height, 24)));
    EXPECT_EQ(2, granted.cBuffers);
    source->Output()->Disconnect();
    sink->Input()->Disconnect();
}

TEST_F(BaseLayerTest, FramesStreamThroughATransformAndTheStreamEnds)
{
    auto source = Own(new FrameSource(rgb24, Frames(3)));
    auto copy = Own(new CopyTransform());
    auto sink = Own(new RecordingSink(rgb24));
    TestGraph graph;
    graph.Add(source.Get(), L"source");
    graph.Add(copy.Get(), L"copy");
    graph.Add(sink.Get(), L"sink");
    ASSERT_EQ(S_OK, graph.ConnectDirect(source->Output(), copy->InputPin()));
    ASSERT_EQ(S_OK, graph.ConnectDirect(copy->OutputPin(), sink->Input()));

    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, ComPtr<IGraphBuilder>::Share(graph.Builder()).QueryInterface(IID_IMediaControl, control));
    ComPtr<IMediaFilter> media;
    ComPtr<IGraphBuilder>::Share(graph.Builder()).QueryInterface(IID_IMediaFilter, media);
    // Removes the graph's reference clock, so the run has no clock for the stream times.
    media->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The end of stream marks that the source has delivered its three frames.
    ASSERT_TRUE(WaitFor([&] { return sink->endOfStreams > 0; }));
    FILTER_STATE state;
    EXPECT_EQ(S_OK, copy->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    // A running filter refuses to disconnect its pins.
    EXPECT_EQ(VFW_E_NOT_STOPPED, copy->InputPin()->Disconnect());

    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_EQ(S_OK, copy->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // The frames arrive in order with their fill bytes intact, which shows that the copy moved
    // each whole frame.
    ASSERT_EQ(3, sink->received.load());
    EXPECT_EQ(1, sink->endOfStreams.load());
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(Frames(3)[static_cast<size_t>(index)].bytes, sink->samples[static_cast<size_t>(index)]);
}

TEST_F(BaseLayerTest, StopEndsAStreamThatWouldRunOnAndStreamingStartsAgain)
{
    auto source = Own(new FrameSource(rgb24, Frames(2), 1000000));
    auto sink = Own(new RecordingSink(rgb24));
    TestGraph graph;
    graph.Add(source.Get(), L"source");
    graph.Add(sink.Get(), L"sink");
    ASSERT_EQ(S_OK, graph.ConnectDirect(source->Output(), sink->Input()));
    for (int round = 0; round < 2; ++round) {
        // The count at the start of each round shows that new samples arrive after a restart and
        // are not left over from the earlier run.
        int before = sink->received;
        ComPtr<IMediaControl> control;
        ComPtr<IGraphBuilder>::Share(graph.Builder()).QueryInterface(IID_IMediaControl, control);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // More than five new samples proves that streaming really began in this round.
        ASSERT_TRUE(WaitFor([&] { return sink->received > before + 5; }));
        EXPECT_EQ(S_OK, control->Stop());
        // The worker has ended: the pins are free to disconnect at once.
        int stopped = sink->received;
        // Stop ends the stream without sending end of stream, and no sample arrives after Stop has
        // returned.
        EXPECT_EQ(0, sink->endOfStreams.load());
        EXPECT_EQ(stopped, sink->received.load());
    }
    EXPECT_EQ(S_OK, source->Output()->Disconnect());
}

TEST_F(BaseLayerTest, FlushAndNewSegmentPassThroughAndSamplesAreRefusedWhileFlushing)
{
    auto source = Own(new FrameSource(rgb24, Frames(1)));
    auto copy = Own(new CopyTransform());
    auto sink = Own(new RecordingSink(rgb24));
    ASSERT_EQ(S_OK, source->Output()->Connect(copy->InputPin(), nullptr));
    ASSERT_EQ(S_OK, copy->OutputPin()->Connect(sink->Input(), nullptr));
    // Downstream first, as a graph pauses; the source stays stopped so the test feeds samples.
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, copy->Pause());
    // The source stays stopped, so the transform input's allocator is committed by hand to get a
    // buffer the test can feed in.
    IMemAllocator* upstream = copy->InputPin()->Allocator();
    ASSERT_NE(nullptr, upstream);
    ASSERT_EQ(S_OK, upstream->Commit());
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, upstream->GetBuffer(sample.Address(), nullptr, nullptr, 0));
    sample->SetActualDataLength(static_cast<long>(FrameBytes(width, height, 24)));

    // Flushing passes downstream once, and a sample received while flushing is refused with
    // S_FALSE and never delivered.
    EXPECT_EQ(S_OK, copy->InputPin()->BeginFlush());
    EXPECT_EQ(1, sink->beginFlushes.load());
    EXPECT_EQ(S_FALSE, copy->InputPin()->Receive(sample.Get()));
    EXPECT_EQ(S_OK, copy->InputPin()->EndFlush());
    EXPECT_EQ(1, sink->endFlushes.load());
    EXPECT_EQ(S_OK, copy->InputPin()->NewSegment(0, 1000, 1.0));
    EXPECT_EQ(1, sink->newSegments.load());
    // Once EndFlush and NewSegment have passed downstream, the same sample is accepted and
    // delivered.
    EXPECT_EQ(S_OK, copy->InputPin()->Receive(sample.Get()));
    EXPECT_EQ(1, sink->received.load());
    EXPECT_EQ(S_OK, copy->InputPin()->EndOfStream());
    EXPECT_EQ(1, sink->endOfStreams.load());

    // The buffer goes back to the allocator before the filters stop and the allocator is
    // decommitted.
    sample.Reset();
    ASSERT_EQ(S_OK, copy->Stop());
    ASSERT_EQ(S_OK, sink->Stop());
    // A stopped filter refuses end of stream.
    EXPECT_EQ(VFW_E_WRONG_STATE, copy->InputPin()->EndOfStream());
    upstream->Decommit();
    source->Output()->Disconnect();
    copy->InputPin()->Disconnect();
    copy->OutputPin()->Disconnect();
    sink->Input()->Disconnect();
}

TEST_F(BaseLayerTest, AFailingTransformEndsTheStreamAndRefusesLaterSamples)
{
    auto source = Own(new FrameSource(rgb24, Frames(3)));
    auto copy = Own(new CopyTransform());
    auto sink = Own(new RecordingSink(rgb24));
    TestGraph graph;
    graph.Add(source.Get(), L"source");
    graph.Add(copy.Get(), L"copy");
    graph.Add(sink.Get(), L"sink");
    ASSERT_EQ(S_OK, graph.ConnectDirect(source->Output(), copy->InputPin()));
    ASSERT_EQ(S_OK, graph.ConnectDirect(copy->OutputPin(), sink->Input()));
    // Set before Run so that the very first sample fails.
    copy->failNext = true;
    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>::Share(graph.Builder()).QueryInterface(IID_IMediaControl, control);
    ComPtr<IMediaEvent> events;
    ComPtr<IGraphBuilder>::Share(graph.Builder()).QueryInterface(IID_IMediaEvent, events);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitFor([&] { return sink->endOfStreams > 0; }));
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    bool aborted = false;
    // Reads events, waiting up to 5000 ms for each, and frees each event's parameters, until the
    // abort event appears. Its first parameter carries the failing HRESULT.
    while (events->GetEvent(&code, &first, &second, 5000) == S_OK) {
        events->FreeEventParams(code, first, second);
        if (code == EC_ERRORABORT) {
            aborted = true;
            EXPECT_EQ(E_ABORT, static_cast<HRESULT>(first));
            break;
        }
    }
    EXPECT_TRUE(aborted);
    // The stream still ended (the wait above), yet no frame reached the sink: none of the three
    // was delivered after the failure.
    EXPECT_EQ(0, sink->received.load());
    control->Stop();
}

TEST_F(BaseLayerTest, FiltersListAndFindTheirPins)
{
    auto copy = Own(new CopyTransform());
    ComPtr<IPin> pin;
    // The pins are found by the ids "In" and "Out".
    ASSERT_EQ(S_OK, copy->FindPin(L"In", pin.Address()));
    EXPECT_EQ(static_cast<IPin*>(copy->InputPin()), pin.Get());
    EXPECT_EQ(VFW_E_NOT_FOUND, copy->FindPin(L"Nothing", pin.Address()));
    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, copy->OutputPin()->QueryId(&id));
    EXPECT_STREQ(L"Out", id);
    CoTaskMemFree(id);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, copy->EnumPins(pins.Address()));
    // Asking for three with only two pins gives S_FALSE and a count of two. Each pin returned
    // carries a reference, which is released below.
    IPin* listed[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, pins->Next(3, listed, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(static_cast<IPin*>(copy->InputPin()), listed[0]);
    EXPECT_EQ(static_cast<IPin*>(copy->OutputPin()), listed[1]);
    listed[0]->Release();
    listed[1]->Release();
    // An output pin offers no type before its input is connected.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, copy->OutputPin()->EnumMediaTypes(types.Address()));
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(S_FALSE, types->Next(1, &type, &fetched));
}

TEST_F(BaseLayerTest, TheClassFactoryCreatesFromTheTableAndHoldsTheModule)
{
    // A table holding only the copy transform's template.
    const DShow::TemplateTable table = {&copyTemplate, 1};
    ComPtr<IClassFactory> factory;
    // A class id missing from the table gets no class object.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              DShow::GetClassObjectFromTable(table, CLSID_FilterGraph, IID_IClassFactory,
                                             reinterpret_cast<void**>(factory.Address())));
    ASSERT_EQ(S_OK, DShow::GetClassObjectFromTable(table, copyTransformClsid, IID_IClassFactory,
                                                   reinterpret_cast<void**>(factory.Address())));
    // A live factory keeps the module from unloading.
    EXPECT_EQ(S_FALSE, DShow::CanUnloadModule());

    ComPtr<IBaseFilter> filter;
    IUnknown* someOuter = factory.Get();
    // With an outer unknown given, any interface other than IUnknown is refused with
    // E_NOINTERFACE.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(someOuter, IID_IBaseFilter,
                                                     reinterpret_cast<void**>(filter.Address())));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Address())));
    CLSID clsid;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(copyTransformClsid, clsid);
    filter.Reset();

    // The server lock outlives the released factory. Only the matching unlock through ModuleLock
    // lets the module unload.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_EQ(S_FALSE, DShow::CanUnloadModule());
    DShow::ModuleLock::LockServer(false);
    EXPECT_EQ(S_OK, DShow::CanUnloadModule());
}

TEST_F(BaseLayerTest, MediaTypesCompareByTypesAndFormatAndMatchWildcards)
{
    MediaType same = VideoType(MEDIASUBTYPE_RGB24, width, height, 24);
    MediaType taller = VideoType(MEDIASUBTYPE_RGB24, width, height + 1, 24);
    EXPECT_TRUE(rgb24.Equals(same));
    // Equals compares the format block too, so a one-pixel-taller frame differs.
    EXPECT_FALSE(rgb24.Equals(taller));
    MediaType pattern;
    pattern.majortype = MEDIATYPE_Video;
    // A pattern with only the major type set matches any subtype. Setting a subtype narrows it.
    EXPECT_TRUE(rgb24.MatchesPattern(pattern));
    pattern.subtype = MEDIASUBTYPE_RGB32;
    EXPECT_FALSE(rgb24.MatchesPattern(pattern));
    MediaType copy(rgb24);
    // Copying duplicates the format block into a separate allocation, and the copy still compares
    // equal.
    EXPECT_NE(copy.pbFormat, rgb24.pbFormat);
    EXPECT_TRUE(copy.Equals(rgb24));
}

} // namespace
