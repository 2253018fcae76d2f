/*
 * lcd.h - the 320 x 240, 16-grey LCD: frame buffer, LCD controller set-up,
 * pixel, line and box primitives, text in the 8 x 16 font and wallpapers.
 *
 * Frame-buffer format: row y is bytes 160*y .. 160*y+159, top row first;
 * pixel (x, y) is in byte 160*y + x/2, the high nibble for an even x, the low
 * nibble for an odd x. A pixel value is a grey level, 0 white to 15 black.
 *
 * Off-screen coordinates: every operation draws only the pixels that lie on
 * the screen (0 <= x <= 319, 0 <= y <= 239) and skips the others, so nothing
 * is ever written outside the frame buffer. lcd_getpixel off the screen
 * returns WHITE. Lines, boxes and text cells that reach past an edge are
 * clipped at that edge.
 */
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

#define LCD_WIDTH        320
#define LCD_HEIGHT       240
#define LCD_BUFFER_SIZE  (LCD_WIDTH * LCD_HEIGHT / 2)

/* Grey levels */
#define BLACK            0xf
#define DARKGRAY         0xa
#define LIGHTGRAY        0x5
#define WHITE            0x0

#ifdef __cplusplus
extern "C" {
#endif

/* Controller and output */
void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);

/* Pixels, lines, boxes */
void lcd_clear(void);
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

/* Text in the 8 x 16 font: opaque cells, ink in color on WHITE */
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, char *s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);

/* The same at double size: 16 x 32 cells, each font pixel a 2 x 2 block */
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, char *s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

/* Copies a 320 x 240, 4-bit, bottom-up bitmap file in memory onto the screen */
void lcd_putWallpaper(uint8 *bmp);

#ifdef __cplusplus
}
#endif

#endif /* LCD_H */
