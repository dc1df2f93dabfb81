/*
 * Reads the movie atom into a MovieStructure. ReadMovieStructure loads the first moov among the
 * file's top-level atoms into memory, with its offsets rebased to 0, and MoovReader walks it.
 * MoovReader reads the movie header first, because each track's edit list needs the movie time
 * scale. It then reads each trak: the track header, the media (header, handler type, sample
 * tables, descriptions) and the edit list. A missing or malformed required atom in any track fails
 * the whole movie.
 */
#include "MovieStructure.h"

#include <cstdint>
#include <new>

#include "ByteReader.h"
#include "FourCC.h"

namespace ReelMedia {
namespace {

// Time scales fit 31 bits, as the pins and the toolbox count them.
constexpr uint32_t kLargestTimeScale = 0x7FFFFFFF;
// Durations must fit 32 unsigned bits, even when a version 1 header stores them in 64.
constexpr int64_t kLongestDuration = 0xFFFFFFFFll;

// Every atom offset is relative to data_, which points into the moov buffer. That buffer must
// outlive the reader.
class MoovReader {
public:
    MoovReader(const std::vector<uint8_t>& moov, uint64_t fileSize)
        : data_(moov.data()), fileSize_(fileSize)
    {
    }

    bool Read(const Atom& moov, MovieStructure& movie) const
    {
        AtomWalker walker(data_, moov);
        Atom child;
        bool haveHeader = false;
        // The first pass only looks for mvhd, and a second mvhd fails the movie.
        while (walker.Next(child)) {
            if (child.type == FourCC("mvhd")) {
                if (haveHeader || !ReadMovieHeader(child, movie))
                    return false;
                haveHeader = true;
            }
        }
        if (walker.Faulty() || !haveHeader)
            return false;
        // A second walk over moov reads the tracks after the header, wherever mvhd sits among the
        // children.
        AtomWalker tracks(data_, moov);
        while (tracks.Next(child)) {
            if (child.type != FourCC("trak"))
                continue;
            // The track is appended before it is read. On failure the partly filled entry stays,
            // but Read returns false.
            movie.tracks.emplace_back();
            if (!ReadTrack(child, movie.timeScale, movie.tracks.back()))
                return false;
        }
        return !tracks.Faulty();
    }

private:
    ByteReader Payload(const Atom& atom) const
    {
        return ByteReader(data_ + atom.payload, static_cast<size_t>(atom.PayloadSize()));
    }

    // Version 0 stores times in 32 bits, version 1 in 64.
    static int64_t ReadTime(ByteReader& reader, uint8_t version)
    {
        // Version 0 values are zero-extended. Versions above 1 are read as 32 bits here and
        // rejected by the callers' checks.
        return version == 1 ? static_cast<int64_t>(reader.U64()) : reader.U32();
    }

    static void ReadTranslation(ByteReader& reader, int32_t& left, int32_t& top)
    {
        // The matrix has nine 4-byte entries; the translation is the 16.16 pair that follows the
        // first six. Division truncates toward zero, so 1.5 gives 1 and -1.5 gives -1.
        reader.Skip(6 * 4); // the matrix's scale, rotation and perspective entries
        left = reader.S32() / 65536;
        top = reader.S32() / 65536;
        reader.Skip(4);
    }

    bool ReadMovieHeader(const Atom& mvhd, MovieStructure& movie) const
    {
        ByteReader reader = Payload(mvhd);
        const uint8_t version = reader.U8();
        reader.Skip(3);
        ReadTime(reader, version); // creation
        ReadTime(reader, version); // modification
        movie.timeScale = reader.U32();
        movie.duration = ReadTime(reader, version);
        reader.Skip(4 + 2 + 10); // rate, volume, reserved
        ReadTranslation(reader, movie.left, movie.top);
        // All fields are read first and checked once at the end. A zero time scale is refused
        // because the edit list divides by these scales.
        return !reader.Failed() && version <= 1 && movie.timeScale != 0 &&
               movie.timeScale <= kLargestTimeScale && movie.duration >= 0 &&
               movie.duration <= kLongestDuration;
    }

    bool ReadTrackHeader(const Atom& tkhd, TrackStructure& track) const
    {
        ByteReader reader = Payload(tkhd);
        const uint8_t version = reader.U8();
        reader.Skip(3); // flags
        ReadTime(reader, version); // creation
        ReadTime(reader, version); // modification
        reader.Skip(4 + 4);        // track id, reserved
        ReadTime(reader, version); // duration
        reader.Skip(8);
        track.layer = reader.S16();
        reader.Skip(2 + 2 + 2); // alternate group, volume, reserved
        ReadTranslation(reader, track.left, track.top);
        // Width and height are 16.16 values and the shift drops the fraction, so 0x01400000 gives
        // 320.
        track.width = static_cast<int32_t>(reader.U32() >> 16);
        track.height = static_cast<int32_t>(reader.U32() >> 16);
        return !reader.Failed() && version <= 1;
    }

    bool ReadTrack(const Atom& trak, uint32_t movieScale, TrackStructure& track) const
    {
        Atom tkhd, mdia, edts, elst;
        // Each Find starts a fresh walker at the start of trak, so the order of trak's children
        // does not matter.
        if (!AtomWalker(data_, trak).Find(FourCC("tkhd"), tkhd) || !ReadTrackHeader(tkhd, track))
            return false;
        // The media is read before the edit list because the edit list needs mediaTimeScale and
        // mediaDuration from mdhd.
        if (!AtomWalker(data_, trak).Find(FourCC("mdia"), mdia) || !ReadMedia(mdia, track))
            return false;
        AtomWalker walker(data_, trak);
        // An edts without an elst falls through to playing the whole media, unless the walk over
        // edts was faulty.
        if (walker.Find(FourCC("edts"), edts)) {
            AtomWalker edits(data_, edts);
            if (edits.Find(FourCC("elst"), elst))
                return track.edits.Read(data_, elst, movieScale, track.mediaTimeScale);
            if (edits.Faulty())
                return false;
        } else if (walker.Faulty()) {
            return false;
        }
        // A track without an edit list plays its whole media.
        track.edits.PlayWholeMedia(track.mediaDuration, movieScale, track.mediaTimeScale);
        return true;
    }

    bool ReadMedia(const Atom& mdia, TrackStructure& track) const
    {
        Atom mdhd, hdlr, minf, stbl;
        if (!AtomWalker(data_, mdia).Find(FourCC("mdhd"), mdhd) || !ReadMediaHeader(mdhd, track))
            return false;
        if (!AtomWalker(data_, mdia).Find(FourCC("hdlr"), hdlr))
            return false;
        ByteReader handler = Payload(hdlr);
        // After version, flags and component type comes the subtype, which is the media type
        // compared with 'vide' and 'soun'.
        handler.Skip(4 + 4); // version and flags, component type
        track.mediaType = handler.U32();
        if (handler.Failed())
            return false;
        if (!AtomWalker(data_, mdia).Find(FourCC("minf"), minf) ||
            !AtomWalker(data_, minf).Find(FourCC("stbl"), stbl))
            return false;
        // Sound tracks are indexed by chunks, and every other type by samples.
        const bool tables = track.mediaType == kSoundMediaType ? track.soundChunks.Build(data_, stbl, fileSize_)
                                                               : track.samples.Build(data_, stbl, fileSize_);
        return tables && ReadDescriptions(stbl, track);
    }

    bool ReadMediaHeader(const Atom& mdhd, TrackStructure& track) const
    {
        ByteReader reader = Payload(mdhd);
        const uint8_t version = reader.U8();
        reader.Skip(3);
        ReadTime(reader, version);
        ReadTime(reader, version);
        track.mediaTimeScale = reader.U32();
        track.mediaDuration = ReadTime(reader, version);
        return !reader.Failed() && version <= 1 && track.mediaTimeScale != 0 &&
               track.mediaTimeScale <= kLargestTimeScale && track.mediaDuration >= 0 &&
               track.mediaDuration <= kLongestDuration;
    }

    bool ReadDescriptions(const Atom& stbl, TrackStructure& track) const
    {
        Atom stsd;
        if (!AtomWalker(data_, stbl).Find(FourCC("stsd"), stsd))
            return false;
        ByteReader reader = Payload(stsd);
        reader.Skip(4);
        const uint32_t count = reader.U32();
        // Each entry takes at least 8 bytes, so an impossible count is refused before the loop.
        // For example, 100 remaining bytes allow at most 12 entries.
        if (reader.Failed() || count > reader.Remaining() / 8)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            // This reads the entry's size without consuming it, so Take below copies the whole
            // entry, header included.
            ByteReader header(data_ + stsd.payload + reader.Position(), reader.Remaining());
            const uint32_t size = header.U32();
            if (header.Failed() || size < 8 || size > reader.Remaining())
                return false;
            const uint8_t* entry = reader.Take(size);
            track.descriptions.emplace_back(entry, entry + size);
        }
        return true;
    }

    const uint8_t* data_;
    uint64_t fileSize_;
};

} // namespace

bool ReadMovieStructure(const MovieFile& file, MovieStructure& movie)
{
    std::vector<Atom> atoms;
    if (!file.TopLevelAtoms(atoms))
        return false;
    for (const Atom& atom : atoms) {
        if (atom.type != FourCC("moov"))
            continue;
        // The size covers the whole moov, header included. It can exceed SIZE_MAX only on 32-bit
        // builds.
        const uint64_t size = atom.end - atom.start;
        if (size > SIZE_MAX)
            return false;
        try {
            std::vector<uint8_t> moov(static_cast<size_t>(size));
            if (!file.ReadAt(atom.start, moov.data(), moov.size()))
                return false;
            Atom inMemory = atom;
            // Offsets are rebased to the buffer. For example, a moov at 1000 with its payload at
            // 1008 and its end at 5000 becomes 0, 8 and 4000.
            inMemory.payload -= atom.start;
            inMemory.end -= atom.start;
            inMemory.start = 0;
            return MoovReader(moov, file.Size()).Read(inMemory, movie);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Only the first moov is read; a file without one is not a movie.
    return false; // no movie atom at all
}

} // namespace ReelMedia
