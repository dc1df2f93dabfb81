#pragma once
// A track's edit list (edts/elst): which stretch of the media plays at which movie time.
//
// A track without one plays its whole media from movie time 0. Edits at a rate of 0 hold one
// media time for their length (a still); other rates are played at 1.0.
#include <cstdint>
#include <vector>

#include "Atom.h"

namespace ReelMedia {

class SampleTable;

class EditList {
public:
    // The one edit of a track without an edit list.
    void PlayWholeMedia(int64_t mediaDuration, uint32_t movieScale, uint32_t mediaScale);
    // Reads an elst atom; false when it is malformed.
    bool Read(const uint8_t* data, const Atom& elst, uint32_t movieScale, uint32_t mediaScale);

    // The media time shown at `movieTime`; -1 when the track shows nothing then (an empty edit,
    // or a time past the last edit).
    int64_t MediaTimeAt(int64_t movieTime) const;

    // The first movie time at or after `movieTime` at which a sample of `samples` starts to
    // show; -1 when there is none.
    int64_t NextSampleMovieTime(const SampleTable& samples, int64_t movieTime) const;

private:
    struct Edit {
        int64_t movieStart;    // movie units
        int64_t movieDuration; // movie units
        int64_t mediaTime;     // media units; -1 for an empty edit
        bool dwell;            // rate 0: mediaTime is held for the whole edit
    };
    int64_t MovieToMedia(int64_t movieUnits) const;
    int64_t MediaToMovieRoundedUp(int64_t mediaUnits) const;

    std::vector<Edit> edits_;
    uint32_t movieScale_ = 1;
    uint32_t mediaScale_ = 1;
};

} // namespace ReelMedia
