// BMP encoding and decoding for the wallpapers.
#include "bmp.h"

#include "media_layout.h"

#include <algorithm>
#include <cmath>

namespace zorvel_media {
namespace {

void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint8_t luma_of(int r, int g, int b) { return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000); }

// Value of a channel given by a bit mask, scaled to 0..255.
int masked(uint32_t px, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    uint32_t m = mask >> shift;
    return int(((px >> shift) & m) * 255u / m);
}

}  // namespace

std::vector<uint8_t> encode_bmp4(const grey_image &values)
{
    const uint32_t row_bytes = (uint32_t(values.width) / 2 + 3) & ~3u;
    const uint32_t data_bytes = row_bytes * uint32_t(values.height);
    std::vector<uint8_t> b;
    b.reserve(BMP4_PIXEL_OFFSET + data_bytes);
    // File header.
    b.push_back('B');
    b.push_back('M');
    put32(b, BMP4_PIXEL_OFFSET + data_bytes);
    put32(b, 0);
    put32(b, BMP4_PIXEL_OFFSET);
    // BITMAPINFOHEADER.
    put32(b, 40);
    put32(b, uint32_t(values.width));
    put32(b, uint32_t(values.height));   // positive: bottom-up
    put16(b, 1);                         // planes
    put16(b, 4);                         // bits per pixel
    put32(b, 0);                         // BI_RGB, uncompressed
    put32(b, data_bytes);
    put32(b, 2835);                      // 72 dpi
    put32(b, 2835);
    put32(b, 16);                        // colours used
    put32(b, 16);                        // colours important
    // Ascending grey ramp: entry 0 black .. 15 white (B, G, R, 0).
    for (int i = 0; i < 16; ++i) {
        uint8_t g = uint8_t(i * 17);
        b.insert(b.end(), {g, g, g, 0});
    }
    for (int y = values.height - 1; y >= 0; --y) {
        size_t start = b.size();
        for (int x = 0; x + 1 < values.width; x += 2)
            b.push_back(uint8_t((values.at(x, y) & 0xf) << 4 | (values.at(x + 1, y) & 0xf)));
        b.resize(start + row_bytes, 0);
    }
    return b;
}

bmp_decode_result decode_bmp(const std::vector<uint8_t> &f)
{
    bmp_decode_result r;
    auto fail = [&](std::string why) {
        bmp_decode_result e;
        e.error = std::move(why);
        return e;
    };
    if (f.size() < 26 || f[0] != 'B' || f[1] != 'M')
        return fail("not a BMP file (no 'BM' signature)");
    const uint32_t data_off = get32(f, 10);
    const uint32_t hdr = get32(f, 14);
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colours_used = 0;
    size_t palette_at = 14 + hdr, palette_entry = 4;
    if (hdr == 12) {   // OS/2 BITMAPCOREHEADER
        width = get16(f, 18);
        height = int16_t(get16(f, 20));
        bpp = get16(f, 24);
        palette_entry = 3;
    } else if (hdr >= 40 && hdr <= 124) {
        if (f.size() < 14 + size_t(hdr))
            return fail("truncated BMP header");
        width = int32_t(get32(f, 18));
        height = int32_t(get32(f, 22));
        bpp = get16(f, 28);
        compression = get32(f, 30);
        colours_used = get32(f, 46);
    } else {
        return fail("unknown BMP header size " + std::to_string(hdr));
    }
    const bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return fail("unsupported image size " + std::to_string(width) + " x " + std::to_string(height));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return fail("unsupported bit depth " + std::to_string(bpp) + " (1, 4, 8, 24 or 32 bits per pixel)");

    uint32_t masks[3] = {0x00ff0000, 0x0000ff00, 0x000000ff};   // R, G, B for 32-bit
    if (compression == 3 && bpp == 32) {   // BI_BITFIELDS
        // Right after the 40-byte info header, inside it for the V2..V5 forms.
        if (f.size() < 54 + 12)
            return fail("truncated BMP bit fields");
        for (int i = 0; i < 3; ++i)
            masks[i] = get32(f, 54 + 4 * size_t(i));
    } else if (compression != 0) {
        return fail("compressed BMP (compression " + std::to_string(compression) + ") is not supported");
    }

    std::vector<uint8_t> palette;   // luma per index
    if (bpp <= 8) {
        uint32_t n = colours_used ? colours_used : (1u << bpp);
        if (n > (1u << bpp))
            return fail("colour table of " + std::to_string(n) + " entries for " + std::to_string(bpp) + "-bit pixels");
        if (palette_at + size_t(n) * palette_entry > f.size() || palette_at + size_t(n) * palette_entry > data_off)
            return fail("truncated colour table");
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *e = &f[palette_at + size_t(i) * palette_entry];
            palette.push_back(luma_of(e[2], e[1], e[0]));
        }
    }

    const size_t row_bytes = (size_t(width) * size_t(bpp) + 31) / 32 * 4;
    if (data_off > f.size() || (f.size() - data_off) / row_bytes < size_t(height))
        return fail("truncated pixel data (" + std::to_string(height) + " rows of " + std::to_string(row_bytes) +
                    " bytes from offset " + std::to_string(data_off) + ", file has " + std::to_string(f.size()) +
                    " bytes)");

    r.luma = grey_image(int(width), int(height), 0);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t *src = &f[data_off + size_t(row) * row_bytes];
        int y = int(top_down ? row : height - 1 - row);
        for (int x = 0; x < int(width); ++x) {
            uint8_t v;
            if (bpp <= 8) {
                int per_byte = 8 / bpp;
                int shift = 8 - bpp * (x % per_byte + 1);
                unsigned index = (src[x / per_byte] >> shift) & ((1u << bpp) - 1);
                if (index >= palette.size())
                    return fail("pixel index " + std::to_string(index) + " outside the colour table");
                v = palette[index];
            } else if (bpp == 24) {
                const uint8_t *p = src + 3 * x;
                v = luma_of(p[2], p[1], p[0]);
            } else {
                uint32_t px = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16 |
                              uint32_t(src[4 * x + 3]) << 24;
                v = luma_of(masked(px, masks[0]), masked(px, masks[1]), masked(px, masks[2]));
            }
            r.luma.at(x, y) = v;
        }
    }
    return r;
}

grey_image fit_wallpaper(const grey_image &luma)
{
    // Largest scale that fits, area-averaged: each screen pixel covers a
    // rectangle of the source and takes its mean.
    const double scale = std::min(double(SCREEN_W) / luma.width, double(SCREEN_H) / luma.height);
    const double out_w = luma.width * scale, out_h = luma.height * scale;
    const double x0 = (SCREEN_W - out_w) / 2, y0 = (SCREEN_H - out_h) / 2;
    grey_image out(SCREEN_W, SCREEN_H, 15);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            double sx0 = (x - x0) / scale, sx1 = (x + 1 - x0) / scale;
            double sy0 = (y - y0) / scale, sy1 = (y + 1 - y0) / scale;
            double sum = 0, area = 0;
            for (int sy = std::max(0, int(std::floor(sy0))); sy < std::min(luma.height, int(std::ceil(sy1))); ++sy) {
                double wy = std::min(sy1, sy + 1.0) - std::max(sy0, double(sy));
                if (wy <= 0)
                    continue;
                for (int sx = std::max(0, int(std::floor(sx0))); sx < std::min(luma.width, int(std::ceil(sx1))); ++sx) {
                    double wx = std::min(sx1, sx + 1.0) - std::max(sx0, double(sx));
                    if (wx <= 0)
                        continue;
                    sum += wx * wy * luma.at(sx, sy);
                    area += wx * wy;
                }
            }
            // Pixels only partly covered by the picture blend with the white margin.
            double full = (sx1 - sx0) * (sy1 - sy0);
            double mean = (sum + std::max(0.0, full - area) * 255.0) / full;
            out.at(x, y) = uint8_t(std::clamp(int(std::lround(mean * 15.0 / 255.0)), 0, 15));
        }
    return out;
}

}  // namespace zorvel_media
