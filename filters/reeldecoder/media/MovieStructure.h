#pragma once
// What a movie file says about its movie and tracks, read from its moov atom and checked
// against the file: the movie's time line, and per track its kind, place, media time line,
// edits, sample table and sample descriptions.
#include <cstdint>
#include <string>
#include <vector>

#include "EditList.h"
#include "MovieFile.h"
#include "SampleTable.h"
#include "SoundChunkTable.h"

namespace ReelMedia {

struct TrackStructure {
    uint32_t mediaType = 0; // the media handler's subtype: 'vide', 'soun', ...
    int16_t layer = 0;
    int32_t left = 0, top = 0;     // translation of the track matrix, in whole pixels
    int32_t width = 0, height = 0; // track dimensions, in whole pixels
    uint32_t mediaTimeScale = 0;
    int64_t mediaDuration = 0;
    EditList edits;
    SampleTable samples;          // every track but sound
    SoundChunkTable soundChunks;  // sound tracks, kept by chunks
    std::vector<std::vector<uint8_t>> descriptions; // stsd entries, in order
};

struct MovieStructure {
    uint32_t timeScale = 0;
    int64_t duration = 0;
    int32_t left = 0, top = 0; // translation of the movie matrix
    std::vector<TrackStructure> tracks;
};

// Reads the structure of the movie in `file`. False when the file is not a movie or does not
// add up: an atom that reaches past its parent or the file, a missing or zero time scale, a
// sample table whose counts disagree or that points outside the file.
bool ReadMovieStructure(const MovieFile& file, MovieStructure& movie);

} // namespace ReelMedia
