// import-wav and import-bmp: conversion to the region and wallpaper formats,
// and clear errors (naming the file) that leave the media untouched.
#include "media_commands.h"
#include "media_layout.h"
#include "temp_dir.h"
#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zorvel_media;

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;

class Import : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string note;
        ASSERT_EQ(build_media(dir.path(), note), "");
    }
    static int16_t sample(const std::vector<uint8_t> &region, size_t frame, int channel)
    {
        size_t at = frame * 4 + size_t(channel) * 2;
        return int16_t(region[at] | region[at + 1] << 8);
    }
    // Sign changes of one channel over frames [from, to).
    static int crossings(const std::vector<uint8_t> &region, int channel, size_t from, size_t to)
    {
        int n = 0;
        for (size_t f = from + 1; f < to; ++f)
            n += (sample(region, f - 1, channel) < 0) != (sample(region, f, channel) < 0);
        return n;
    }
    static int peak(const std::vector<uint8_t> &region, int channel, size_t from, size_t to)
    {
        int p = 0;
        for (size_t f = from; f < to; ++f)
            p = std::max(p, std::abs(int(sample(region, f, channel))));
        return p;
    }
    std::vector<uint8_t> import_ok(int track, const std::vector<uint8_t> &wav, double gain_db = 0)
    {
        dir.write("in.wav", wav);
        std::string note;
        std::string error = import_wav(dir.path(), track, dir / "in.wav", gain_db, note);
        EXPECT_EQ(error, "");
        return dir.read(track_file_name(track));
    }
    static int pixel(const std::vector<uint8_t> &bmp, int x, int y)
    {
        uint8_t b = bmp[118 + size_t(239 - y) * 160 + size_t(x / 2)];
        return x % 2 ? b & 0xf : b >> 4;
    }
    temp_dir dir;
};

TEST_F(Import, MonoWavAt44100BecomesStereoAt15625PaddedToTheRegion)
{
    // 0.5 s of 1 kHz at half scale into track 4 (14820 frames, 0.95 s).
    std::vector<uint8_t> r = import_ok(
        4, make_wav(44100, 1, 16, false, 22050, [](size_t i, int) { return 0.5 * std::sin(TWO_PI * 1000 * i / 44100.0); }));
    ASSERT_EQ(r.size(), 59280u);
    for (size_t f = 0; f < r.size() / 4; ++f)
        ASSERT_EQ(sample(r, f, 0), sample(r, f, 1)) << "frame " << f;
    // 6000 frames at 15625 Hz hold 384 cycles: 768 sign changes.
    EXPECT_NEAR(crossings(r, 0, 1000, 7000), 768, 4);
    EXPECT_NEAR(peak(r, 0, 1000, 7000), 16384, 16384 * 0.03);
    // 0.5 s is 7812 frames; after that, silence to the end of the region.
    EXPECT_EQ(peak(r, 0, 7830, r.size() / 4), 0);
}

TEST_F(Import, ToneAboveTheNewNyquistIsFilteredOutNotAliased)
{
    // 10 kHz cannot exist at 15625 Hz: a resampler without a low-pass would
    // fold it down to 5.6 kHz at full strength.
    std::vector<uint8_t> r = import_ok(
        4, make_wav(44100, 1, 16, false, 22050, [](size_t i, int) { return 0.5 * std::sin(TWO_PI * 10000 * i / 44100.0); }));
    EXPECT_LT(peak(r, 0, 1000, 7000), 16384 / 100);
    // 6 kHz, below the new Nyquist frequency, passes.
    r = import_ok(
        4, make_wav(44100, 1, 16, false, 22050, [](size_t i, int) { return 0.5 * std::sin(TWO_PI * 6000 * i / 44100.0); }));
    EXPECT_GT(peak(r, 0, 1000, 7000), 16384 * 0.9);
}

TEST_F(Import, LongWavIsTrimmedToTheRegionAndFadedOut)
{
    // Track 13 holds 2536 frames; give it a second of sound.
    std::vector<uint8_t> r = import_ok(
        13, make_wav(44100, 1, 16, false, 44100, [](size_t i, int) { return 0.5 * std::sin(TWO_PI * 300 * i / 44100.0); }));
    ASSERT_EQ(r.size(), 10144u);
    EXPECT_GT(peak(r, 0, 100, 2000), 15000);
    EXPECT_EQ(sample(r, 2535, 0), 0);
    EXPECT_LT(peak(r, 0, 2530, 2536), 16384 / 10);
}

TEST_F(Import, EverySupportedSampleFormat)
{
    struct format_case {
        int rate, channels, bits;
        bool is_float;
    };
    const format_case cases[] = {
        {8000, 1, 8, false},   {22050, 2, 16, false}, {48000, 1, 24, false}, {32000, 2, 32, false},
        {96000, 2, 32, true},  {11025, 1, 32, true},
    };
    for (const format_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + std::to_string(c.bits) +
                     (c.is_float ? "-bit float" : "-bit PCM"));
        // 440 Hz: left at half scale, right (when stereo) at quarter scale.
        auto sine = [&](size_t i, int ch) { return (ch ? 0.25 : 0.5) * std::sin(TWO_PI * 440 * i / c.rate); };
        std::vector<uint8_t> r = import_ok(5, make_wav(c.rate, c.channels, c.bits, c.is_float, size_t(c.rate) / 2, sine));
        ASSERT_EQ(r.size(), 61308u);
        // 5000 frames at 15625 Hz hold 140.8 cycles.
        EXPECT_NEAR(crossings(r, 0, 1000, 6000), 282, 4);
        EXPECT_NEAR(peak(r, 0, 1000, 6000), 16384, 16384 * 0.04);
        EXPECT_NEAR(peak(r, 1, 1000, 6000), c.channels == 2 ? 8192 : 16384, 16384 * 0.04);
    }
}

TEST_F(Import, WavAtTheCodecRateIsCopiedSampleForSample)
{
    auto v = [](size_t i, int ch) { return ((i * 37 + size_t(ch) * 11) % 200) / 100.0 - 1.0; };
    std::vector<uint8_t> r = import_ok(10, make_wav(15625, 2, 16, false, 1230, v));
    ASSERT_EQ(r.size(), 4920u);
    for (size_t f = 0; f < 1230; ++f)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(sample(r, f, ch), int16_t(std::lround(v(f, ch) * 32767))) << "frame " << f;
}

TEST_F(Import, GainScalesTheSample)
{
    std::vector<uint8_t> r = import_ok(
        12, make_wav(15625, 1, 16, false, 4562, [](size_t i, int) { return 0.5 * std::sin(TWO_PI * 100 * i / 15625.0); }),
        -6.0206);
    EXPECT_NEAR(peak(r, 0, 0, 4562), 8192, 40);
}

TEST_F(Import, TrackFifteenKeepsItsHalfFrame)
{
    // 16020 frames fill the region exactly: 16019 whole frames and the left
    // sample of one more.
    std::vector<uint8_t> r =
        import_ok(15, make_wav(15625, 2, 16, false, 16020, [](size_t, int ch) { return ch ? -0.25 : 0.25; }));
    ASSERT_EQ(r.size(), 64078u);
    EXPECT_EQ(sample(r, 16018, 0), 8192);
    EXPECT_EQ(sample(r, 16018, 1), -8192);
    EXPECT_EQ(int16_t(r[64076] | r[64077] << 8), 8192);
}

TEST_F(Import, BadWavFilesAreReportedByNameAndChangeNothing)
{
    std::vector<uint8_t> good =
        make_wav(44100, 1, 16, false, 1000, [](size_t i, int) { return std::sin(i * 0.1) * 0.5; });
    std::vector<uint8_t> truncated(good.begin(), good.end() - 500);
    std::vector<uint8_t> twelve_bit = good;
    twelve_bit[34] = 12;   // bits per sample
    std::vector<uint8_t> three_channels = good;
    three_channels[22] = 3;
    std::vector<uint8_t> adpcm = good;
    adpcm[20] = 2;   // format tag
    std::vector<uint8_t> no_data(good.begin(), good.begin() + 36);
    struct bad_case {
        std::vector<uint8_t> bytes;
        const char *problem;
    };
    const bad_case cases[] = {
        {{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, "not a WAV file"},
        {truncated, "truncated: the 'data' chunk claims 2000 bytes"},
        {twelve_bit, "12-bit PCM samples are not supported"},
        {three_channels, "3 channels"},
        {adpcm, "unsupported sample format 2"},
        {no_data, "no 'data' chunk"},
        {{}, "not a WAV file"},
    };
    const std::vector<uint8_t> before = dir.read(track_file_name(7));
    const std::vector<uint8_t> manifest_before = dir.read("manifest.txt");
    for (const bad_case &c : cases) {
        dir.write("broken.wav", c.bytes);
        std::string note;
        std::string error = import_wav(dir.path(), 7, dir / "broken.wav", 0, note);
        EXPECT_NE(error.find((dir / "broken.wav").string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
    std::string note;
    EXPECT_NE(import_wav(dir.path(), 7, dir / "absent.wav", 0, note).find((dir / "absent.wav").string()),
              std::string::npos);
    EXPECT_EQ(dir.read(track_file_name(7)), before);
    EXPECT_EQ(dir.read("manifest.txt"), manifest_before);
}

TEST_F(Import, TracksWithoutARegionAreRefused)
{
    dir.write("in.wav", make_wav(15625, 1, 16, false, 100, [](size_t, int) { return 0.1; }));
    std::string note;
    for (int track : {2, 3, 16, -1})
        EXPECT_NE(import_wav(dir.path(), track, dir / "in.wav", 0, note).find("has no sample region"), std::string::npos)
            << track;
}

TEST_F(Import, ImportIntoADirectoryWithoutManifestFails)
{
    temp_dir empty;
    empty.write("in.wav", make_wav(15625, 1, 16, false, 100, [](size_t, int) { return 0.1; }));
    std::string note;
    std::string error = import_wav(empty.path(), 4, empty / "in.wav", 0, note);
    EXPECT_NE(error.find("manifest.txt"), std::string::npos) << error;
}

TEST_F(Import, MissingEntryIsAddedToTheManifest)
{
    dir.write_text("manifest.txt", "0x0c400000 track04.raw");   // no final newline
    dir.write("in.wav", make_wav(15625, 1, 16, false, 100, [](size_t, int) { return 0.1; }));
    std::string note;
    ASSERT_EQ(import_wav(dir.path(), 9, dir / "in.wav", 0, note), "");
    std::vector<uint8_t> m = dir.read("manifest.txt");
    EXPECT_EQ(std::string(m.begin(), m.end()), "0x0c400000 track04.raw\n0x0c4a0000 track09.raw\n");
}

TEST_F(Import, Bmp24BitIsScaledAndConvertedToFourBitGrey)
{
    // 640 x 480: black left half, white right half, a mid-grey square in the middle.
    auto picture = [](int x, int y) -> uint32_t {
        if (x >= 280 && x < 360 && y >= 200 && y < 280)
            return 0x808080;
        return x < 320 ? 0x000000 : 0xffffff;
    };
    dir.write("in.bmp", make_bmp(640, 480, 24, false, picture));
    std::string note;
    ASSERT_EQ(import_bmp(dir.path(), 5, dir / "in.bmp", note), "");
    std::vector<uint8_t> b = dir.read(wallpaper_file_name(5));
    ASSERT_EQ(b.size(), 38518u);
    EXPECT_EQ(b[10], 118);
    EXPECT_EQ(b[28], 4);
    EXPECT_EQ(b[18] | b[19] << 8, 320);
    EXPECT_EQ(b[22] | b[23] << 8, 240);
    EXPECT_EQ(pixel(b, 10, 10), 0);
    EXPECT_EQ(pixel(b, 159, 230), 0);
    EXPECT_EQ(pixel(b, 160, 10), 15);
    EXPECT_EQ(pixel(b, 319, 239), 15);
    EXPECT_EQ(pixel(b, 150, 110), 8);   // 0x80 of 0xff is 7.5 of 15
    EXPECT_EQ(pixel(b, 170, 130), 8);
}

TEST_F(Import, EveryBmpDepthAndOrientationGivesTheSamePicture)
{
    // Black where x < 100 or y < 50, white elsewhere: exact at 320 x 240,
    // and the top rows tell whether the file was read the right way up.
    auto picture = [](int x, int y) -> uint32_t { return x < 100 || y < 50 ? 0x000000 : 0xffffff; };
    for (int bits : {1, 4, 8, 24, 32})
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + " bits" + (top_down ? ", top-down" : ", bottom-up"));
            dir.write("in.bmp", make_bmp(320, 240, bits, top_down, picture));
            std::string note;
            ASSERT_EQ(import_bmp(dir.path(), 2, dir / "in.bmp", note), "");
            std::vector<uint8_t> b = dir.read(wallpaper_file_name(2));
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    ASSERT_EQ(pixel(b, x, y), picture(x, y) ? 15 : 0) << x << "," << y;
        }
}

TEST_F(Import, BmpOfAnotherAspectIsCentredOnWhite)
{
    dir.write("in.bmp", make_bmp(100, 100, 24, false, [](int, int) { return 0u; }));
    std::string note;
    ASSERT_EQ(import_bmp(dir.path(), 0, dir / "in.bmp", note), "");
    std::vector<uint8_t> b = dir.read(wallpaper_file_name(0));
    // Fitted to 240 x 240 at x 40..279.
    EXPECT_EQ(pixel(b, 39, 120), 15);
    EXPECT_EQ(pixel(b, 40, 120), 0);
    EXPECT_EQ(pixel(b, 279, 0), 0);
    EXPECT_EQ(pixel(b, 280, 239), 15);
}

TEST_F(Import, BadBmpFilesAreReportedByNameAndChangeNothing)
{
    std::vector<uint8_t> good = make_bmp(32, 16, 24, false, [](int x, int) { return x * 0x050505u; });
    std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> rle = make_bmp(32, 16, 8, false, [](int, int) { return 0u; });
    rle[30] = 1;   // BI_RLE8
    std::vector<uint8_t> sixteen_bit = good;
    sixteen_bit[28] = 16;
    std::vector<uint8_t> huge = good;
    huge[21] = 0x7f;   // width 0x7f000020
    struct bad_case {
        std::vector<uint8_t> bytes;
        const char *problem;
    };
    const bad_case cases[] = {
        {{'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}, "not a BMP file"},
        {truncated, "truncated pixel data"},
        {rle, "compressed BMP (compression 1) is not supported"},
        {sixteen_bit, "unsupported bit depth 16"},
        {huge, "unsupported image size"},
    };
    const std::vector<uint8_t> before = dir.read(wallpaper_file_name(3));
    for (const bad_case &c : cases) {
        dir.write("broken.bmp", c.bytes);
        std::string note;
        std::string error = import_bmp(dir.path(), 3, dir / "broken.bmp", note);
        EXPECT_NE(error.find((dir / "broken.bmp").string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
    EXPECT_EQ(dir.read(wallpaper_file_name(3)), before);
}

}  // namespace
