/*
 * Keeps one track's picture current. ShowFrameAt maps movie time to media time and then to a
 * sample, and decodes forward into picture_ through DecodeSample, which reads each sample's bytes
 * from the file.
 */
#include "VideoTrackPlayer.h"

#include <new>

namespace ReelMedia {

VideoTrackPlayer::VideoTrackPlayer(const TrackStructure& track, const MovieFile& file,
                                   const VideoDescription& description,
                                   std::unique_ptr<VideoDecoder> decoder)
    : track_(track), file_(file), decoder_(std::move(decoder)),
      picture_(description.width, description.height)
{
}

bool VideoTrackPlayer::ShowFrameAt(int64_t movieTime)
{
    const int64_t mediaTime = track_.edits.MediaTimeAt(movieTime);
    if (mediaTime < 0 || track_.samples.SampleCount() == 0)
        return false;
    const uint32_t target = track_.samples.SampleAtTime(mediaTime);
    if (lastDecoded_ == target)
        return true;
    const uint32_t key = track_.samples.SyncSampleAtOrBefore(target);
    // With key 10, last decoded 12 and target 15, samples 13 to 15 are decoded. With last decoded
    // 20, or -1 when nothing has been decoded yet, decoding restarts at 10.
    const bool onTheWay = lastDecoded_ >= key && lastDecoded_ < target;
    const uint32_t first = onTheWay ? static_cast<uint32_t>(lastDecoded_ + 1) : key;
    for (uint32_t index = first; index <= target; ++index)
        DecodeSample(index);
    lastDecoded_ = target;
    return true;
}

void VideoTrackPlayer::DecodeSample(uint32_t index)
{
    const SampleLocation& sample = track_.samples.Sample(index);
    // Samples of another description than the first are not drawn: the decoder reads the first.
    if (sample.descriptionIndex != 1)
        return;
    try {
        // A sample too large to allocate is skipped and not counted, and the picture keeps its
        // previous content.
        sampleBytes_.resize(sample.size);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!file_.ReadAt(sample.offset, sampleBytes_.data(), sampleBytes_.size()))
        return;
    ++decodedSamples_;
    // The decoder's result is not checked, so a faulty sample leaves whatever it changed in the
    // picture.
    decoder_->Decode(sampleBytes_.data(), sampleBytes_.size(), track_.samples.IsSync(index), picture_);
}

} // namespace ReelMedia
