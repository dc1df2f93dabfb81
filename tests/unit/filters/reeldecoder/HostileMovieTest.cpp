// Files that do not add up: truncated movies, sizes past the end or the parent, zero time
// scales, tables that disagree, offsets past the end, empty and random files, and a fuzz loop of
// mutated movies. Each is refused, or plays what is valid, without crashing or hanging.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <fstream>
#include <iostream>
#include <random>

#include "Movie.h"
#include "MovieFixtures.h"

using namespace ReelMedia;

namespace {

// Draws every frame of every video track's time line, and a little past the end.
void PlayThrough(Movie& movie)
{
    std::vector<uint8_t> pixels(64 * 64 * 4);
    OffscreenPort port(pixels.data(), 64, 64, 32, 64 * 4);
    movie.SetDrawingPort(&port);
    const int64_t step = movie.TimeScale() / 15 > 0 ? movie.TimeScale() / 15 : 1;
    const int64_t last = int64_t(movie.Duration()) + step;
    for (int64_t time = 0, frames = 0; time <= last && time <= LONG_MAX && frames < 400; time += step, ++frames) {
        movie.SetTime(static_cast<long>(time));
        movie.Service();
    }
    for (long n = 1; n <= movie.TrackCount(); ++n) {
        if (Track* track = movie.IndexedTrackOfType(n, kVideoMediaType))
            track->NextSampleMovieTime(movie.Duration() / 2);
    }
}

std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

bool Write(const std::wstring& path, const std::string& bytes)
{
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.good();
}

} // namespace

TEST(HostileMovies, EachIsRefusedOrPlaysWithoutHarm)
{
    const auto files = MovieFixtures::HostileFiles();
    ASSERT_GT(files.size(), 60u); // every atom boundary of two layouts, and the named faults
    for (const auto& file : files) {
        auto movie = Movie::Open(MovieFixtures::Path(file.first));
        if (file.second == "refused") {
            EXPECT_FALSE(movie) << file.first;
        } else {
            ASSERT_TRUE(movie) << file.first;
            PlayThrough(*movie);
        }
    }
}

TEST(HostileMovies, AMissingFileIsRefused)
{
    EXPECT_FALSE(Movie::Open(MovieFixtures::Path("no such movie.mov")));
}

// Mutations of a small Animation movie with a fixed seed: bytes overwritten with random values,
// with values that make sizes and counts large, and cuts. The loop has a fixed number of rounds.
TEST(HostileMovies, MutatedMoviesNeverCrashOrHang)
{
    const std::string original = MovieFixtures::Read("tiny.mov");
    ASSERT_GT(original.size(), 1000u);
    ASSERT_TRUE(Movie::Open(MovieFixtures::Path("tiny.mov")));
    const size_t moov = original.rfind("moov") - 4;
    std::mt19937 random(20261212);
    const std::wstring path = TempFile(L"reeldecoder-fuzz.mov");
    int opened = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        std::string mutated = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes && mutated.size() > 1; ++i) {
            // Most changes land in the movie atom, where the structure is.
            const size_t from = (random() % 4 != 0 && moov < mutated.size()) ? moov : 0;
            const size_t at = from + random() % (mutated.size() - from);
            switch (random() % 4) {
            case 0: mutated[at] = static_cast<char>(random()); break;
            case 1: mutated[at] = static_cast<char>(0xFF); break;
            case 2: mutated[at] = 0; break;
            default: mutated.resize(at); break;
            }
        }
        ASSERT_TRUE(Write(path, mutated));
        if (auto movie = Movie::Open(path)) {
            ++opened;
            PlayThrough(*movie);
        }
    }
    ::DeleteFileW(path.c_str());
    std::cout << "[ fuzz ] " << opened << " of " << rounds << " mutated movies opened and played\n";
    EXPECT_GT(opened, 0); // the loop reached playing, not only refusals
}
