// Manifest parsing: accepted syntax, and each kind of bad manifest with the
// message that names the manifest, the line and the problem.
#include "media_manifest.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <map>

using namespace zorvel_media;

namespace {

class Manifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("a.bin", std::vector<uint8_t>(16, 0xaa));
        dir.write("b.bin", std::vector<uint8_t>(0x100, 0xbb));
        dir.write("my file.bin", std::vector<uint8_t>(4, 0xcc));
        dir.write("empty.bin", {});
        std::filesystem::create_directories(dir / "sub");
    }
    temp_dir dir;
};

TEST_F(Manifest, AcceptsCommentsBlankLinesPrefixesAndTabs)
{
    manifest_result m = parse_manifest("# media\n"
                                       "\n"
                                       "0x0c000000 a.bin   # first\n"
                                       "  0C000100\tb.bin\r\n"
                                       "0x0c7ffffc my file.bin\n",
                                       dir.path());
    ASSERT_TRUE(m.ok()) << m.error;
    ASSERT_EQ(m.entries.size(), 3u);
    EXPECT_EQ(m.entries[0].address, 0x0c000000u);
    EXPECT_EQ(m.entries[0].file, "a.bin");
    EXPECT_EQ(m.entries[0].size, 16u);
    EXPECT_EQ(m.entries[0].line, 3);
    EXPECT_EQ(m.entries[1].address, 0x0c000100u);
    EXPECT_EQ(m.entries[1].file, "b.bin");
    EXPECT_EQ(m.entries[1].line, 4);
    // The last 4 bytes of SDRAM, and a name with a space.
    EXPECT_EQ(m.entries[2].file, "my file.bin");
    EXPECT_EQ(m.entries[2].path, dir / "my file.bin");
}

TEST_F(Manifest, AdjacentEntriesDoNotOverlap)
{
    manifest_result m = parse_manifest("0x0c000010 b.bin\n0x0c000000 a.bin\n", dir.path());
    EXPECT_TRUE(m.ok()) << m.error;
}

TEST_F(Manifest, BadManifestsNameLineAndProblem)
{
    struct bad_case {
        const char *text;
        int line;
        const char *problem;
    };
    const bad_case cases[] = {
        {"zz a.bin\n", 1, "bad address 'zz'"},
        {"0x a.bin\n", 1, "bad address '0x'"},
        {"0x123456789 a.bin\n", 1, "bad address '0x123456789'"},
        {"0x0c00g000 a.bin\n", 1, "bad address '0x0c00g000'"},
        {"# c\n\n0x0c000000\n", 3, "missing file name after address 0x0c000000"},
        {"0x0b000000 a.bin\n", 1, "address 0x0b000000 is outside SDRAM (0x0c000000..0x0c7fffff)"},
        {"0x0c800000 a.bin\n", 1, "address 0x0c800000 is outside SDRAM"},
        {"0x0c7ffff8 a.bin\n", 1, "'a.bin' (16 bytes at 0x0c7ffff8) runs past the end of SDRAM at 0x0c7fffff"},
        {"0x0c000000 missing.bin\n", 1, "file 'missing.bin' not found"},
        {"0x0c000000 sub\n", 1, "file 'sub' not found"},
        {"0x0c000000 ../a.bin\n", 1, "must be relative to the media directory"},
        {"0x0c000000 /etc/hostname\n", 1, "must be relative to the media directory"},
        {"0x0c000000 empty.bin\n", 1, "file 'empty.bin' is empty"},
        {"0x0c000000 a.bin\n0x0c000000 b.bin\n", 2, "has the same address as 'a.bin' (line 1"},
        // An earlier entry too long for the space before a later one.
        {"0x0c000000 b.bin\n# gap\n0x0c000080 a.bin\n", 3,
         "'b.bin' (line 1, 256 bytes at 0x0c000000..0x0c0000ff) is too long for the space before 'a.bin' (16 bytes at "
         "0x0c000080..0x0c00008f)"},
        // A later entry too long for the space before an earlier one.
        {"0x0c000100 a.bin\n0x0c000001 b.bin\n", 2,
         "'b.bin' (256 bytes at 0x0c000001..0x0c000100) is too long for the space before 'a.bin' (line 1"},
    };
    for (const bad_case &c : cases) {
        manifest_result m = parse_manifest(c.text, dir.path());
        std::string prefix = (dir / "manifest.txt").string() + ":" + std::to_string(c.line) + ": ";
        EXPECT_FALSE(m.ok()) << c.text;
        EXPECT_TRUE(m.entries.empty()) << c.text;
        EXPECT_EQ(m.error.rfind(prefix, 0), 0u) << "manifest:\n" << c.text << "error: " << m.error;
        EXPECT_NE(m.error.find(c.problem), std::string::npos) << "manifest:\n" << c.text << "error: " << m.error;
    }
}

TEST_F(Manifest, MissingManifestIsAnError)
{
    manifest_result m = read_manifest(dir.path());
    EXPECT_FALSE(m.ok());
    EXPECT_NE(m.error.find((dir / "manifest.txt").string()), std::string::npos) << m.error;
}

TEST_F(Manifest, LoadMediaWritesEveryEntryInOrder)
{
    dir.write_text("manifest.txt", "0x0c400000 b.bin\n0x0c000010 a.bin\n");
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
    std::string error = load_media(dir.path(), [&](uint32_t addr, std::span<const uint8_t> bytes) {
        writes.emplace_back(addr, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    });
    ASSERT_EQ(error, "");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, 0x0c400000u);
    EXPECT_EQ(writes[0].second, std::vector<uint8_t>(0x100, 0xbb));
    EXPECT_EQ(writes[1].first, 0x0c000010u);
    EXPECT_EQ(writes[1].second, std::vector<uint8_t>(16, 0xaa));
}

TEST_F(Manifest, LoadMediaWritesNothingWhenAnyEntryIsBad)
{
    // The first entry is fine, the second is not: SDRAM must stay untouched.
    dir.write_text("manifest.txt", "0x0c000000 a.bin\n0x0c000100 missing.bin\n");
    int calls = 0;
    std::string error = load_media(dir.path(), [&](uint32_t, std::span<const uint8_t>) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_NE(error.find("manifest.txt:2: file 'missing.bin' not found"), std::string::npos) << error;
}

}  // namespace
