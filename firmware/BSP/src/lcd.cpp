// lcd: the 4-bit frame buffer, the LCD controller set-up, and the pixel,
// line, box, text and wallpaper operations that draw into the buffer.
//
// Every drawing operation clips to the screen: pixels off the screen are
// skipped, so no coordinate can make a write land outside lcd_buffer.
// Grey levels are masked to 4 bits so a stray value cannot spill into the
// neighbouring pixel of the byte.
#include "lcd.h"

#include "common_types.h"
#include "power.h"
#include "s3c44b0x.h"

extern "C" const uint8 font[];

// Not in the header: only this module writes the buffer. External linkage
// keeps the symbol's plain name for the debugger and the tests.
extern "C" {
__attribute__((section(".lcdbuffer"), aligned(4))) uint8 lcd_buffer[LCD_BUFFER_SIZE];
}

namespace {

constexpr int ROW_BYTES = LCD_WIDTH / 2;

// Word and half-word views of byte data (the buffer, a bitmap file).
typedef uint32 __attribute__((may_alias)) word_t;
typedef uint16 __attribute__((may_alias)) half_t;

// LCD controller fields (S3C44B0X layout).
constexpr uint32 LCDCON1_ENVID = 1u << 0;
constexpr uint32 LCDCON1_VALUE = (28u << 12)    // CLKVAL: VCLK = MCLK / 56
                               | (0u << 10)     // WLH: shortest line pulse
                               | (0u << 8)      // WDLY: shortest delay
                               | (0u << 7)      // MMODE: VM toggles each frame
                               | (1u << 5);     // DISMODE: 4-bit single scan
constexpr uint32 LCDCON2_VALUE = (0u << 21)                          // LINEBLANK
                               | (uint32(LCD_WIDTH / 4 - 1) << 10)  // HOZVAL: 4 pixels per VCLK
                               | uint32(LCD_HEIGHT - 1);            // LINEVAL
constexpr uint32 LCDSADDR1_MODESEL_16GREY = 2u << 27;
constexpr uint32 LCDSADDR2_BSWP = 1u << 29;
constexpr uint32 LCDSADDR3_VALUE = (0u << 9)            // OFFSIZE: rows back to back
                                 | (ROW_BYTES / 2);     // PAGEWIDTH in half-words
constexpr uint32 BANK_OFFSET_MASK = 0x003fffff;         // address inside a 4 MB bank

static_assert(LCDCON1_VALUE == 0x1c020 && LCDCON2_VALUE == 0x13cef && LCDSADDR3_VALUE == 0x50);

uint8 state;  // ON while the video output is enabled

inline uint8 *row_of(int y) { return lcd_buffer + y * ROW_BYTES; }

// Sets the pixels xl..xr (inclusive, already on the screen) of one row.
void fill_row(uint8 *row, int xl, int xr, uint8 c)
{
    if (xl & 1) {  // a leading odd pixel is the low nibble of its byte
        row[xl >> 1] = (row[xl >> 1] & 0xf0) | c;
        ++xl;
    }
    if (!(xr & 1)) {  // a trailing even pixel is the high nibble of its byte
        if (xr >= xl)
            row[xr >> 1] = (row[xr >> 1] & 0x0f) | (c << 4);
        --xr;
    }
    if (xl > xr) return;
    // Whole bytes xl/2 .. xr/2: bytes up to a word boundary, then words.
    const uint8 both = c | (c << 4);
    uint8 *q = row + (xl >> 1), *const end = row + (xr >> 1) + 1;
    for (; q < end && (uint32(q) & 3); ++q)
        *q = both;
    const uint32 word = both * 0x01010101u;
    for (; q + 4 <= end; q += 4)
        *reinterpret_cast<word_t *>(q) = word;
    for (; q < end; ++q)
        *q = both;
}

// Horizontal band in plain ints: off-screen parts are clipped here, so the
// box rings can pass coordinates that went below 0 or above 65535.
void hline(int xl, int xr, int y, uint8 c, int width)
{
    if (xl > xr || width <= 0) return;
    if (xl < 0) xl = 0;
    if (xr > LCD_WIDTH - 1) xr = LCD_WIDTH - 1;
    int y_end = y + width - 1;
    if (y < 0) y = 0;
    if (y_end > LCD_HEIGHT - 1) y_end = LCD_HEIGHT - 1;
    if (xl > xr) return;
    for (; y <= y_end; ++y)
        fill_row(row_of(y), xl, xr, c);
}

void vline(int yu, int yd, int x, uint8 c, int width)
{
    if (yu > yd || width <= 0) return;
    if (yu < 0) yu = 0;
    if (yd > LCD_HEIGHT - 1) yd = LCD_HEIGHT - 1;
    int x_end = x + width - 1;
    if (x < 0) x = 0;
    if (x_end > LCD_WIDTH - 1) x_end = LCD_WIDTH - 1;
    if (yu > yd) return;
    for (; x <= x_end; ++x) {
        const int shift = (x & 1) ? 0 : 4;
        const uint8 keep = uint8(~(0xf << shift));
        const uint8 set = uint8(c << shift);
        uint8 *p = row_of(yu) + (x >> 1);
        for (int y = yu; y <= yd; ++y, p += ROW_BYTES)
            *p = (*p & keep) | set;
    }
}

inline void set_pixel(int x, int y, uint8 c)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return;
    uint8 *p = row_of(y) + (x >> 1);
    if (x & 1)
        *p = (*p & 0xf0) | c;
    else
        *p = (*p & 0x0f) | (c << 4);
}

// Draws one text cell at 1 << zoom times the font size (zoom 0 or 1): each
// glyph pixel as a square of that side, ink in c and background WHITE.
void put_cell(int x, int y, uint8 c, uint8 ch, int zoom)
{
    const uint8 *glyph = font + 16 * ch;
    const int cell_w = 8 << zoom, cell_h = 16 << zoom;
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return;

    if (x + cell_w > LCD_WIDTH || y + cell_h > LCD_HEIGHT) {
        // Cell reaching past an edge: pixel by pixel, the off-screen ones skipped.
        for (int r = 0; r < cell_h; ++r) {
            const uint8 bits = glyph[r >> zoom];
            for (int col = 0; col < cell_w; ++col)
                set_pixel(x + col, y + r, ((bits << (col >> zoom)) & 0x80) ? c : WHITE);
        }
        return;
    }

    // Byte values of the four ink/background pairs: bit 1 the left pixel.
    const uint8 pair[4] = {0, c, uint8(c << 4), uint8(c | (c << 4))};
    const uint8 hi = uint8(c << 4);
    uint8 *p = row_of(y) + (x >> 1);
    if (zoom == 0 && !(x & 1)) {
        // Even x: four whole bytes per row.
        for (int r = 0; r < 16; ++r, p += ROW_BYTES) {
            const uint32 g = glyph[r];
            p[0] = pair[g >> 6];
            p[1] = pair[(g >> 4) & 3];
            p[2] = pair[(g >> 2) & 3];
            p[3] = pair[g & 3];
        }
    } else if (zoom == 0) {
        // Odd x: the low nibble of the first byte, three whole bytes, the
        // high nibble of the fifth.
        for (int r = 0; r < 16; ++r, p += ROW_BYTES) {
            const uint32 g = glyph[r];
            p[0] = (p[0] & 0xf0) | ((g & 0x80) ? c : WHITE);
            p[1] = pair[(g >> 5) & 3];
            p[2] = pair[(g >> 3) & 3];
            p[3] = pair[(g >> 1) & 3];
            p[4] = (p[4] & 0x0f) | ((g & 0x01) ? hi : WHITE);
        }
    } else {
        // Double size: each glyph row on two screen rows. At an even x each
        // glyph column fills one byte; at an odd x a byte holds the right
        // half of one column and the left half of the next.
        const int odd = x & 1;
        for (int r = 0; r < 16; ++r) {
            const uint32 g = glyph[r];
            for (int rep = 0; rep < 2; ++rep, p += ROW_BYTES) {
                if (!odd) {
                    for (int k = 0; k < 8; ++k)
                        p[k] = ((g << k) & 0x80) ? pair[3] : WHITE;
                } else {
                    p[0] = (p[0] & 0xf0) | ((g & 0x80) ? c : WHITE);
                    for (int k = 1; k < 8; ++k)
                        p[k] = pair[(g >> (7 - k)) & 3];
                    p[8] = (p[8] & 0x0f) | ((g & 0x01) ? hi : WHITE);
                }
            }
        }
    }
}

void put_string(uint16 x, uint16 y, uint8 c, const char *s, int zoom)
{
    const uint16 advance = uint16(8 << zoom);
    for (; *s; ++s, x = uint16(x + advance))
        put_cell(x, y, c, uint8(*s), zoom);
}

// Decimal digits of i, built from the end of buf. Never negates, so the
// smallest int32 prints too.
char *format_int(char *end, int32 i)
{
    char *p = end;
    *p = '\0';
    if (i < 0) {
        do {
            *--p = char('0' - i % 10);
            i /= 10;
        } while (i != 0);
        *--p = '-';
    } else {
        do {
            *--p = char('0' + i % 10);
            i /= 10;
        } while (i != 0);
    }
    return p;
}

char *format_hex(char *end, uint32 i)
{
    char *p = end;
    *p = '\0';
    do {
        const uint32 d = i & 0xf;
        *--p = char(d < 10 ? '0' + d : 'a' + (d - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}

}  // namespace

extern "C" {

void lcd_init(void)
{
    power_on(LCD);
    PCOND = 0xaaaa;   // PD0..7: VD0..3, VCLK, VLINE, VM, VFRAME
    PUPD = 0xff;      // no pull-ups on the LCD pins
    // Grey-level dithering: mode and duty patterns.
    DITHMODE = 0x12210;
    DP1_2 = 0xa5a5;
    DP4_7 = 0xba5da65;
    DP3_5 = 0xa5a5f;
    DP2_3 = 0xd6b;
    DP5_7 = 0xeb7b5ed;
    DP3_4 = 0x7dbe;
    DP4_5 = 0x7ebdf;
    DP6_7 = 0x7fdfbfe;
    // Colour look-up tables: unused in grey mode.
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    LCDCON2 = LCDCON2_VALUE;
    LCDCON3 = 0;      // self-refresh off
    // Frame buffer: the bank and first half-word, then the half-word past the
    // end within the same 4 MB bank; bytes shown in address order (BSWP).
    const uint32 start = uint32(lcd_buffer);
    LCDSADDR1 = (start >> 1) | LCDSADDR1_MODESEL_16GREY;
    LCDSADDR2 = (((start + LCD_BUFFER_SIZE) & BANK_OFFSET_MASK) >> 1) | LCDSADDR2_BSWP;
    LCDSADDR3 = LCDSADDR3_VALUE;
    LCDCON1 = LCDCON1_VALUE;  // output still off
    lcd_off();
}

void lcd_on(void)
{
    LCDCON1 |= LCDCON1_ENVID;
    state = ON;
}

void lcd_off(void)
{
    LCDCON1 &= ~LCDCON1_ENVID;
    state = OFF;
}

uint8 lcd_status(void)
{
    return state;
}

void lcd_clear(void)
{
    // The buffer is word-aligned: eight words per pass (38400 = 1200 x 32).
    word_t *p = reinterpret_cast<word_t *>(lcd_buffer);
    for (int i = 0; i < LCD_BUFFER_SIZE / 4; i += 8) {
        p[i] = 0; p[i + 1] = 0; p[i + 2] = 0; p[i + 3] = 0;
        p[i + 4] = 0; p[i + 5] = 0; p[i + 6] = 0; p[i + 7] = 0;
    }
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c)
{
    set_pixel(x, y, c & 0xf);
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return WHITE;
    const uint8 b = row_of(y)[x >> 1];
    return (x & 1) ? (b & 0xf) : (b >> 4);
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    hline(xleft, xright, y, color & 0xf, width);
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    vline(yup, ydown, x, color & 0xf, width);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    color &= 0xf;
    for (int k = 0; k < width; ++k) {
        const int l = xleft + k, r = xright - k, t = yup + k, b = ydown - k;
        if (l > r && t > b) break;  // this ring and every inner one draw nothing
        hline(l, r, t, color, 1);   // top
        hline(l, r, b, color, 1);   // bottom
        vline(t, b, l, color, 1);   // left
        vline(t, b, r, color, 1);   // right
    }
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch)
{
    put_cell(x, y, color & 0xf, uint8(ch), 0);
}

void lcd_puts(uint16 x, uint16 y, uint8 color, char *s)
{
    put_string(x, y, color & 0xf, s, 0);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i)
{
    static char buf[12];
    put_string(x, y, color & 0xf, format_int(buf + sizeof buf - 1, i), 0);
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i)
{
    static char buf[9];
    put_string(x, y, color & 0xf, format_hex(buf + sizeof buf - 1, i), 0);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch)
{
    put_cell(x, y, color & 0xf, uint8(ch), 1);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, char *s)
{
    put_string(x, y, color & 0xf, s, 1);
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i)
{
    static char buf[12];
    put_string(x, y, color & 0xf, format_int(buf + sizeof buf - 1, i), 1);
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i)
{
    static char buf[9];
    put_string(x, y, color & 0xf, format_hex(buf + sizeof buf - 1, i), 1);
}

void lcd_putWallpaper(uint8 *bmp)
{
    // Pixel-data offset: bytes 10..13, little-endian, at any alignment.
    const uint32 offset = bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (uint32(bmp[13]) << 24);
    const uint8 *src = bmp + offset;
    // The file is bottom-up: source row s is screen row 239 - s. Inverting a
    // byte turns both pixel values v into 15 - v.
    for (int s = 0; s < LCD_HEIGHT; ++s, src += ROW_BYTES) {
        word_t *dst = reinterpret_cast<word_t *>(row_of(LCD_HEIGHT - 1 - s));
        const uint32 a = uint32(src) & 3;
        if (a == 0) {
            const word_t *w = reinterpret_cast<const word_t *>(src);
            for (int i = 0; i < ROW_BYTES / 4; ++i)
                dst[i] = ~w[i];
        } else if (a == 2) {  // the usual offset 118: half-word aligned
            const half_t *h = reinterpret_cast<const half_t *>(src);
            for (int i = 0; i < ROW_BYTES / 4; ++i)
                dst[i] = ~(h[2 * i] | (uint32(h[2 * i + 1]) << 16));
        } else {
            uint8 *d = reinterpret_cast<uint8 *>(dst);
            for (int i = 0; i < ROW_BYTES; ++i)
                d[i] = uint8(~src[i]);
        }
    }
}

}  // extern "C"
