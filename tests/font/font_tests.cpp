// The font rules over the whole 4096-byte table, as the firmware builds it
// from font8x16_glyphs.h: coverage, blank rows and column, the n with tilde,
// and that every printable glyph is distinct.
#include "board_font.h"
#include "font_atlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" const unsigned char font[];  // font8x16.cpp, built for the host as well

namespace {

constexpr font8x16_table table = font8x16_build();

const unsigned char *glyph(int code) { return table.bytes + code * FONT8X16_ROWS; }

bool is_blank(int code)
{
    for (int r = 0; r < FONT8X16_ROWS; ++r)
        if (glyph(code)[r] != 0)
            return false;
    return true;
}

bool is_covered(int code) { return (code >= 0x21 && code <= 0x7e) || code == 0xd1 || code == 0xf1; }

std::string show(int code)
{
    std::string s;
    for (int r = 0; r < FONT8X16_ROWS; ++r) {
        for (int c = 0; c < 8; ++c)
            s += (glyph(code)[r] & (0x80 >> c)) ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Font, GlyphSourceIsWellFormed)
{
    EXPECT_TRUE(table.well_formed);
}

TEST(Font, FirmwareTableIsTheBuiltTable)
{
    // font8x16.cpp spells the 4096 initialisers out by macro; a slip there
    // would drop or repeat bytes.
    for (int i = 0; i < FONT8X16_BYTES; ++i)
        ASSERT_EQ(font[i], table.bytes[i]) << "byte " << i;
}

TEST(Font, CoveredCodesHaveInkAndAllOthersAreBlank)
{
    for (int code = 0; code < FONT8X16_GLYPHS; ++code) {
        if (is_covered(code))
            EXPECT_FALSE(is_blank(code)) << "code 0x" << std::hex << code << " has no ink";
        else
            EXPECT_TRUE(is_blank(code)) << "code 0x" << std::hex << code << " should be blank\n" << show(code);
    }
}

TEST(Font, RowsZeroFourteenFifteenAreBlank)
{
    for (int code = 0; code < FONT8X16_GLYPHS; ++code)
        for (int r : {0, 14, 15})
            EXPECT_EQ(glyph(code)[r], 0) << "code 0x" << std::hex << code << " row " << std::dec << r;
}

TEST(Font, ColumnSevenIsBlankExceptPercent)
{
    for (int code = 0; code < FONT8X16_GLYPHS; ++code) {
        if (code == '%')
            continue;
        for (int r = 0; r < FONT8X16_ROWS; ++r)
            EXPECT_EQ(glyph(code)[r] & 0x01, 0) << "code 0x" << std::hex << code << " row " << std::dec << r << '\n'
                                                 << show(code);
    }
}

TEST(Font, CapitalAndSmallNTildeShareOneImage)
{
    EXPECT_EQ(0, std::memcmp(glyph(0xd1), glyph(0xf1), FONT8X16_ROWS));
    // The tilde sits above a small n: the glyph is n plus ink above n's top.
    bool differs_from_n = std::memcmp(glyph(0xf1), glyph('n'), FONT8X16_ROWS) != 0;
    EXPECT_TRUE(differs_from_n);
    for (int r = 5; r < FONT8X16_ROWS; ++r)
        EXPECT_EQ(glyph(0xf1)[r], glyph('n')[r]) << "row " << r;
}

TEST(Font, PrintableGlyphsAreAllDistinct)
{
    for (int a = 0x21; a <= 0x7e; ++a)
        for (int b = a + 1; b <= 0x7e; ++b)
            EXPECT_NE(0, std::memcmp(glyph(a), glyph(b), FONT8X16_ROWS))
                << "'" << char(a) << "' and '" << char(b) << "' look the same\n" << show(a);
    for (int a = 0x21; a <= 0x7e; ++a)
        EXPECT_NE(0, std::memcmp(glyph(a), glyph(0xf1), FONT8X16_ROWS)) << "'" << char(a) << "' equals the n tilde";
}

TEST(Font, DescendersStayWithinRowThirteen)
{
    // g j p q y reach below the baseline (row 10) but end by row 13.
    for (char c : {'g', 'j', 'p', 'q', 'y'}) {
        bool below = false;
        for (int r = 11; r <= 13; ++r)
            below = below || glyph(c)[r] != 0;
        EXPECT_TRUE(below) << c << " has no descender";
    }
}

TEST(Font, ByteLayoutIsMostSignificantBitLeft)
{
    // '|' is a single vertical stroke at column 2: bit 0x80 >> 2 in each inked row.
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(glyph('|')[r], 0x20) << "row " << r;
    // '_' is one full-width row.
    EXPECT_EQ(glyph('_')[12], 0xfc);
}

TEST(Font, MalformedRowMakesTheTableIllFormed)
{
    // The builder's own check, so that a typo in the art cannot slip into
    // the firmware (font8x16.cpp static_asserts well_formed).
    unsigned char out = 0;
    EXPECT_TRUE(font8x16_row_to_byte("#......#", out));
    EXPECT_EQ(out, 0x81);
    EXPECT_FALSE(font8x16_row_to_byte("#......", out));
    EXPECT_FALSE(font8x16_row_to_byte("#.......#", out));
    EXPECT_FALSE(font8x16_row_to_byte("#..x....", out));
}

TEST(Font, WindowAtlasDrawsEveryCodeAsTheFirmwareStoresIt)
{
    // The window's status texts use this atlas; a code drawn from another
    // code's image (0xD1 from 0xF1) must not come out blank there.
    const frontend::FontAtlas atlas = frontend::build_font_atlas();
    for (int code = 0; code < FONT8X16_GLYPHS; ++code)
        for (int r = 0; r < FONT8X16_ROWS; ++r) {
            unsigned char row = 0;
            for (int c = 0; c < 8; ++c)
                if (atlas.at((code % 16) * 8 + c, (code / 16) * FONT8X16_ROWS + r))
                    row |= static_cast<unsigned char>(0x80 >> c);
            ASSERT_EQ(row, font[code * FONT8X16_ROWS + r]) << "code 0x" << std::hex << code << " row " << std::dec << r;
        }
    EXPECT_FALSE(is_blank(0xd1));
}

}  // namespace
