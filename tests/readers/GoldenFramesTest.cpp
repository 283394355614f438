// Every tests/data/<format>/<fixture>.frames is the golden frame list of the
// fixture next to it; the reader must still produce exactly that list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FrameList.h"

namespace fs = std::filesystem;

namespace {

// A data folder that cannot be opened sets ec and yields no entries, so the result is empty
// instead of an exception. The sort is needed because directory iteration has no defined order; it
// keeps the order of the test cases stable.
std::vector<std::string> goldenFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(VANTREL_TEST_DATA, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".frames") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Drops empty lines and '#' comments, so the comment header of a committed list may differ from
// the generated one without failing the test.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

class GoldenFrames : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenFrames, MatchesFixture)
{
    const std::string golden = GetParam();
    // Cuts only the last suffix: "a.mp3.frames" belongs to the fixture "a.mp3".
    const std::string fixture = golden.substr(0, golden.size() - std::string(".frames").size());
    ASSERT_TRUE(fs::exists(fixture)) << "no fixture next to " << golden;

    std::ifstream in(golden);
    std::stringstream expectedText;
    expectedText << in.rdbuf();

    std::string list;
    std::string error;
    ASSERT_TRUE(describeFrames(fixture, &list, &error)) << error;

    const std::vector<std::string> expected = linesOf(expectedText.str());
    const std::vector<std::string> actual = linesOf(list);
    ASSERT_FALSE(expected.empty()) << golden << " holds no list";
    // Compares the common part first, so the message names the first differing line; the size
    // check below then catches a list that is merely longer or shorter.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        ASSERT_EQ(expected[i], actual[i]) << "first difference at list line " << i << " of " << golden;
    }
    EXPECT_EQ(expected.size(), actual.size()) << golden;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    // gtest accepts only letters, digits and underscores and needs unique names. Only ".frames" is
    // removed, so mp3/a.mp3.frames becomes mp3_a_mp3; "a-b" and "a_b" in one folder would collide.
    std::string name = fs::relative(info.param, VANTREL_TEST_DATA).replace_extension().string();
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// With no list at all the suite above has no case, which gtest reports as a
// failure of its own; a format folder without lists fails here.
INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenFrames, ::testing::ValuesIn(goldenFiles()), testName);

TEST(GoldenFrameLists, EveryFormatFolderHoldsSome)
{
    const std::vector<std::string> files = goldenFiles();
    for (const char* format : {"aac", "ac3", "alac", "ape", "flac", "mp3", "mp4", "ogg", "opus", "ra", "wav", "wma"}) {
        const std::string folder = std::string(VANTREL_TEST_DATA) + "/" + format + "/";
        // rfind at position 0 is a prefix test; the trailing slash in folder keeps a longer folder
        // name from matching.
        const auto lists = std::count_if(files.begin(), files.end(),
                                         [&](const std::string& file) { return file.rfind(folder, 0) == 0; });
        EXPECT_GT(lists, 0) << "no golden frame list under " << folder;
    }
}

}  // namespace
