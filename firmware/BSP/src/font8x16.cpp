// font8x16: the 4096-byte glyph table `font` read by the LCD text operations
// and the application's two-colour text. The table is computed at compile
// time from the hand-drawn glyphs in font8x16_glyphs.h and lands in .rodata
// as plain data: no code runs to build it.
#include "common_types.h"
#include "font8x16_glyphs.h"

namespace {

constexpr font8x16_table table = font8x16_build();
static_assert(table.well_formed, "font8x16_glyphs.h: malformed glyph row or duplicate code");
static_assert(FONT8X16_BYTES == 4096, "256 glyphs of 16 rows");

}  // namespace

// Spelled out element by element: a C array cannot be initialised from
// another array, and a template pack would change the symbol's shape.
#define FONT_B1(i)    table.bytes[i]
#define FONT_B4(i)    FONT_B1(i), FONT_B1(i + 1), FONT_B1(i + 2), FONT_B1(i + 3)
#define FONT_B16(i)   FONT_B4(i), FONT_B4(i + 4), FONT_B4(i + 8), FONT_B4(i + 12)
#define FONT_B64(i)   FONT_B16(i), FONT_B16(i + 16), FONT_B16(i + 32), FONT_B16(i + 48)
#define FONT_B256(i)  FONT_B64(i), FONT_B64(i + 64), FONT_B64(i + 128), FONT_B64(i + 192)
#define FONT_B1024(i) FONT_B256(i), FONT_B256(i + 256), FONT_B256(i + 512), FONT_B256(i + 768)

// constinit: a failure to evaluate at compile time is an error, never a
// silent dynamic initialiser.
extern "C" constinit const uint8 font[FONT8X16_BYTES] = {
    FONT_B1024(0), FONT_B1024(1024), FONT_B1024(2048), FONT_B1024(3072)
};
