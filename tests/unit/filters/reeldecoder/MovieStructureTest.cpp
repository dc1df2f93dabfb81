// Opening movies made by ffmpeg: the movie's and tracks' time lines, the box, sample lookups.
#include <gtest/gtest.h>

#include "Movie.h"
#include "MovieFixtures.h"

using namespace ReelMedia;

namespace {

// The tests ASSERT the returned pointer before using it, since a movie that cannot be opened gives
// null.
std::unique_ptr<Movie> OpenFixture(const std::string& name)
{
    return Movie::Open(MovieFixtures::Path(name));
}

} // namespace

class MovieLayout : public ::testing::TestWithParam<const char*> {};

// Duration 1200 at a 600 time scale is 2 s, and 30 samples over it means one sample every 40
// units, or 15 a second.
TEST_P(MovieLayout, ReadsTheTimeLineTracksAndBox)
{
    auto movie = OpenFixture(GetParam());
    ASSERT_TRUE(movie);
    EXPECT_EQ(1, movie->TrackCount());
    EXPECT_EQ(600, movie->TimeScale());
    EXPECT_EQ(1200, movie->Duration());
    Track* video = movie->IndexedTrackOfType(1, kVideoMediaType);
    ASSERT_NE(nullptr, video);
    ASSERT_NE(nullptr, video->GetMedia());
    EXPECT_EQ(30, video->GetMedia()->SampleCount());
    EXPECT_EQ(600, video->GetMedia()->TimeScale());
    // Track indexes start at 1 and count per media type, so index 2, index 0 and a sound lookup
    // all find nothing in this one-video-track movie.
    EXPECT_EQ(nullptr, movie->IndexedTrackOfType(2, kVideoMediaType));
    EXPECT_EQ(nullptr, movie->IndexedTrackOfType(1, kSoundMediaType));
    EXPECT_EQ(nullptr, movie->IndexedTrackOfType(0, kVideoMediaType));
    const MovieBox box = movie->GetBox();
    EXPECT_EQ(0, box.top);
    EXPECT_EQ(0, box.left);
    EXPECT_EQ(240, box.bottom);
    EXPECT_EQ(320, box.right);
}

// Two formats of the same movie: one uncompressed, one of whole still images.
INSTANTIATE_TEST_SUITE_P(Formats, MovieLayout, ::testing::Values("raw24.mov", "png.mov"));

// The movie atom comes ahead of the media data here; the box of this fixture is 32 by 24.
TEST(MovieStructure, ReadsAMovieWhoseMovieAtomComesFirst)
{
    auto movie = OpenFixture("faststart.mov");
    ASSERT_TRUE(movie);
    EXPECT_EQ(30, movie->IndexedTrackOfType(1, kVideoMediaType)->GetMedia()->SampleCount());
    EXPECT_EQ(32, movie->GetBox().right);
    EXPECT_EQ(24, movie->GetBox().bottom);
}

TEST(MovieStructure, FindsTheNextSampleOnTheMovieTimeLine)
{
    auto movie = OpenFixture("raw24.mov");
    ASSERT_TRUE(movie);
    Track* video = movie->IndexedTrackOfType(1, kVideoMediaType);
    const struct {
        long time, next;
    } cases[] = {{0, 0}, {1, 40}, {39, 40}, {40, 40}, {41, 80}, {1160, 1160}, {1161, -1}, {5000, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.next, video->NextSampleMovieTime(c.time)) << "at " << c.time;
    // The media's own lookup gives the same 80 for 41, as the movie and media time scales are both
    // 600.
    EXPECT_EQ(80, video->GetMedia()->NextSampleTime(41));
}

TEST(MovieStructure, ListsVideoAndSoundTracksWithTheirOwnTimeScales)
{
    auto movie = OpenFixture("soundvideo.mov");
    ASSERT_TRUE(movie);
    EXPECT_EQ(2, movie->TrackCount());
    Track* sound = movie->IndexedTrackOfType(1, kSoundMediaType);
    ASSERT_NE(nullptr, sound);
    ASSERT_NE(nullptr, sound->GetMedia());
    EXPECT_EQ(44100, sound->GetMedia()->TimeScale());
    // Sample descriptions are numbered from 1; this sound track has only one.
    ASSERT_NE(nullptr, sound->GetMedia()->SampleDescription(1));
    EXPECT_EQ(nullptr, sound->GetMedia()->SampleDescription(2));
    EXPECT_NE(nullptr, movie->IndexedTrackOfType(1, kVideoMediaType));
}

TEST(MovieStructure, TwoVideoTracksAreListedInOrderWithTheirSampleCounts)
{
    auto movie = OpenFixture("twovideo.mov");
    ASSERT_TRUE(movie);
    EXPECT_EQ(6000, movie->Duration());
    // Tracks come back in order: the first video track holds one sample, the second 150.
    EXPECT_EQ(1, movie->IndexedTrackOfType(1, kVideoMediaType)->GetMedia()->SampleCount());
    EXPECT_EQ(150, movie->IndexedTrackOfType(2, kVideoMediaType)->GetMedia()->SampleCount());
}

TEST(MovieStructure, TheBoxFollowsTheTrackMatrixTranslation)
{
    auto movie = OpenFixture("offset.mov");
    ASSERT_TRUE(movie);
    const MovieBox box = movie->GetBox();
    // The matrix translates by (40, 30), so the 320 by 240 box becomes top 30, left 40, bottom 30
    // + 240 = 270 and right 40 + 320 = 360.
    EXPECT_EQ(30, box.top);
    EXPECT_EQ(40, box.left);
    EXPECT_EQ(270, box.bottom);
    EXPECT_EQ(360, box.right);
}

TEST(FixedPoint, RoundsRatesAsTheToolboxDoes)
{
    const struct {
        double value;
        int16_t rounded;
    } cases[] = {{15.0, 15}, {14.5, 15}, {14.49, 14}, {0.1, 0}, {0.5, 1}, {0.0, 0}, {29.97, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(c.rounded, FixedRound(DoubleToFixed(c.value))) << c.value;
    // A value too large for a Fixed saturates at INT32_MAX rather than wrapping.
    EXPECT_EQ(INT32_MAX, DoubleToFixed(1e12));
}
