/*
 * controlador_pantalla.h - the screen controller: one screen at a time, a
 * full-screen wallpaper plus an initialiser (the fixed parts) and a
 * refresher (the state-dependent parts), and the application's drawing
 * helpers.
 */
#ifndef CONTROLADOR_PANTALLA_H
#define CONTROLADOR_PANTALLA_H

#include "common_types.h"

typedef struct {
    uint8 *image;               /* wallpaper bitmap, or NULL */
    void (*initialize)(void);   /* paints the fixed parts, or NULL */
    void (*refresh)(void);      /* paints the state-dependent parts, or NULL */
} screen_t;

#ifdef __cplusplus
extern "C" {
#endif

extern screen_t *current_screen;   /* NULL until the first screen_set */

extern screen_t splash_screen;
extern screen_t zorvel_screen;
extern screen_t config_screen;
extern screen_t volume_screen;
extern screen_t equalizer_screen;
extern screen_t about_screen;

/* Makes screen current and paints it whole (wallpaper, then initialiser). */
void screen_set(screen_t *screen);
/* Paints the current screen's wallpaper and runs its initialiser. */
void screen_init(void);
/* Runs the current screen's refresher, if it has one. */
void screen_refresh(void);

/* Box with exclusive right and bottom edges: xleft <= x < xright,
 * yup <= y < ydown; an empty range paints nothing. */
void lcd_fill_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color);
/* 8 x 16 character cell at (x, y): ink in color1, background in color2. */
void lcd_putchar_2(uint16 x, uint16 y, uint8 color1, uint8 color2, char ch);
/* String of cells from (x, y) rightward, 8 pixels apart; no wrap. */
void lcd_puts_2(uint16 x, uint16 y, uint8 color1, uint8 color2, const char *s);

/* Screen procedures, reached through the records. */
void zorvel_init(void);
void zorvel_refresh(void);
void config_init(void);
void config_refresh(void);
void volume_init(void);
void volume_refresh(void);
void balance_init(void);
void balance_refresh(void);

#ifdef __cplusplus
}
#endif

#endif /* CONTROLADOR_PANTALLA_H */
