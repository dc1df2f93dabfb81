#pragma once
// The movies and reference frames that tests/fixtures/make_movies.py makes before the tests run,
// in the folder named by NORVANE_MOVIE_FIXTURES.
#include <cstdint>
#include <string>
#include <vector>

namespace MovieFixtures {

std::wstring Path(const std::string& name);
// The whole file; empty when it is missing.
std::string Read(const std::string& name);

// One frame of a reference file of frames of `frameBytes` bytes each.
class References {
public:
    References(const std::string& name, size_t frameBytes);
    size_t Count() const { return frameBytes_ == 0 ? 0 : bytes_.size() / frameBytes_; }
    const uint8_t* Frame(size_t index) const
    {
        return reinterpret_cast<const uint8_t*>(bytes_.data()) + index * frameBytes_;
    }

private:
    std::string bytes_;
    size_t frameBytes_;
};

// The hostile files and what must happen to each: "refused" or "any".
std::vector<std::pair<std::string, std::string>> HostileFiles();

} // namespace MovieFixtures
