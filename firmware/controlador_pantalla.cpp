/*
 * controlador_pantalla.cpp - the six screens, the current-screen operations
 * and the application's drawing helpers. Everything draws pixel by pixel
 * into the displayed frame buffer.
 */
#include "controlador_pantalla.h"

#include "lcd.h"
#include "zorvel.h"

extern "C" const uint8 font[];   /* 8 x 16 glyphs, 16 bytes per character */

#define WALLPAPER(n) ((uint8 *)(0x0c660000 + (n) * 0x10000))

screen_t *current_screen;

screen_t splash_screen    = {WALLPAPER(0), NULL, NULL};
screen_t zorvel_screen    = {WALLPAPER(1), zorvel_init, zorvel_refresh};
screen_t config_screen    = {WALLPAPER(2), config_init, config_refresh};
screen_t volume_screen    = {WALLPAPER(3), volume_init, volume_refresh};
screen_t equalizer_screen = {WALLPAPER(4), balance_init, balance_refresh};
screen_t about_screen     = {WALLPAPER(5), NULL, NULL};

/* Menu rows and sliders */
#define MENU_X        60
#define MENU_Y0       70
#define MENU_DY       41
#define SLIDER_LEFT   20
#define SLIDER_RIGHT  300
#define SLIDER_TOP    149
#define SLIDER_BOTTOM 171
#define RAIL_LEFT     40
#define RAIL_RIGHT    280
#define RAIL_TOP      159
#define RAIL_BOTTOM   162
#define KNOB_TOP      150
#define KNOB_BOTTOM   170
#define KNOB_SIZE     20
#define FIRST_GRID_PAD 4

void screen_set(screen_t *screen)
{
    current_screen = screen;
    screen_init();
}

void screen_init(void)
{
    if (current_screen->image != NULL)
        lcd_putWallpaper(current_screen->image);
    if (current_screen->initialize != NULL)
        current_screen->initialize();
}

void screen_refresh(void)
{
    if (current_screen->refresh != NULL)
        current_screen->refresh();
}

void lcd_fill_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color)
{
    for (uint16 y = yup; y < ydown; y++)
        for (uint16 x = xleft; x < xright; x++)
            lcd_putpixel(x, y, color);
}

void lcd_putchar_2(uint16 x, uint16 y, uint8 color1, uint8 color2, char ch)
{
    const uint8 *glyph = font + 16 * (uint8)ch;
    for (uint16 line = 0; line < 16; line++) {
        uint8 row = glyph[line];
        for (uint16 col = 0; col < 8; col++)
            lcd_putpixel(x + col, y + line, (row & (0x80 >> col)) ? color1 : color2);
    }
}

void lcd_puts_2(uint16 x, uint16 y, uint8 color1, uint8 color2, const char *s)
{
    for (; *s != '\0'; s++, x += 8)
        lcd_putchar_2(x, y, color1, color2, *s);
}

/* Main screen: frames of the twelve grid pads, filled black while their
 * loop is on. */
void zorvel_init(void)
{
    for (int i = FIRST_GRID_PAD; i < NUM_TRACKS; i++)
        lcd_draw_box(points[i].xleft, points[i].yup, points[i].xright, points[i].ydown, BLACK, 1);
    screen_refresh();
}

void zorvel_refresh(void)
{
    for (int i = FIRST_GRID_PAD; i < NUM_TRACKS; i++) {
        uint8 color = (tracks[i].on && tracks[i].loop) ? BLACK : WHITE;
        /* Exactly the inside of the frame */
        lcd_fill_box(points[i].xleft + 1, points[i].yup + 1, points[i].xright, points[i].ydown, color);
    }
}

void config_init(void)
{
    screen_refresh();
}

void config_refresh(void)
{
    for (int i = 0; i < MAX_CONFIGS; i++) {
        uint16 y = MENU_Y0 + MENU_DY * i;
        if (i == selected_config)
            lcd_puts_2(MENU_X, y, WHITE, BLACK, configs[i]);
        else
            lcd_puts_2(MENU_X, y, BLACK, WHITE, configs[i]);
    }
}

/* Slider area cleared, rail, then the 20 x 20 knob from pos. */
static void slider_draw(uint16 pos)
{
    lcd_fill_box(SLIDER_LEFT, SLIDER_TOP, SLIDER_RIGHT, SLIDER_BOTTOM, WHITE);
    lcd_fill_box(RAIL_LEFT, RAIL_TOP, RAIL_RIGHT, RAIL_BOTTOM, BLACK);
    lcd_fill_box(pos, KNOB_TOP, pos + KNOB_SIZE, KNOB_BOTTOM, BLACK);
}

void volume_init(void)
{
    screen_refresh();
}

void volume_refresh(void)
{
    slider_draw((uint16)(4 * volume + 30));
}

void balance_init(void)
{
    screen_refresh();
}

void balance_refresh(void)
{
    slider_draw((uint16)(15 * balance + 150));   /* balance signed, 16-bit result */
}
