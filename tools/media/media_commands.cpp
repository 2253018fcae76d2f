// build, import-wav and import-bmp.
#include "media_commands.h"

#include "bmp.h"
#include "media_layout.h"
#include "media_manifest.h"
#include "synth.h"
#include "wallpapers.h"
#include "wav.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace zorvel_media {
namespace {

const char *const SCREEN_NAMES[NUM_SCREENS] = {"splash", "main", "menu", "volume", "balance", "about"};

const char *const TRACK_NOTES[NUM_TRACKS] = {
    "riser into an impact (one-shot)", "laser zap with echoes (one-shot)", "", "",
    "Am7 organ stab with echoes", "bass riff", "Fmaj7 harp arpeggio", "lead phrase",
    "A minor string pad", "808 sub bass", "closed hi-hat", "open hi-hat",
    "kick", "conga", "clap", "two-beat shaker groove",
};

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

std::string write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size())) || !out.flush())
            return tmp.string() + ": cannot write";
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec)
        return path.string() + ": cannot replace: " + ec.message();
    return {};
}

std::string read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return path.string() + ": cannot open";
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return {};
}

// The file the manifest in dir gives for address; is_new when it has none
// and default_name is to be added.
std::string find_entry(const std::filesystem::path &dir, uint32_t address, const std::string &default_name,
                       std::string &file, bool &is_new)
{
    manifest_result m = read_manifest(dir);
    if (!m.ok())
        return m.error + " (run 'zorvel-media build' on the directory first?)";
    for (const manifest_entry &e : m.entries)
        if (e.address == address) {
            file = e.file;
            is_new = false;
            return {};
        }
    file = default_name;
    is_new = true;
    return {};
}

std::string append_entry(const std::filesystem::path &dir, uint32_t address, const std::string &file)
{
    std::filesystem::path path = dir / MANIFEST_NAME;
    std::vector<uint8_t> text;
    if (std::string e = read_file(path, text); !e.empty())
        return e;
    std::string line = hex32(address) + ' ' + file + '\n';
    if (!text.empty() && text.back() != '\n')
        line.insert(line.begin(), '\n');
    text.insert(text.end(), line.begin(), line.end());
    return write_file(path, text);
}

// Writes bytes as the manifest's file for address, adding an entry if needed.
std::string replace_entry(const std::filesystem::path &dir, uint32_t address, const std::string &default_name,
                          const std::vector<uint8_t> &bytes, std::string &file)
{
    bool is_new = false;
    if (std::string e = find_entry(dir, address, default_name, file, is_new); !e.empty())
        return e;
    if (std::string e = write_file(dir / file, bytes); !e.empty())
        return e;
    if (is_new)
        if (std::string e = append_entry(dir, address, file); !e.empty())
            return e;
    manifest_result m = read_manifest(dir);
    return m.error;
}

}  // namespace

std::string track_file_name(int track)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "track%02d.raw", track);
    return buf;
}

std::string wallpaper_file_name(int screen)
{
    return "wallpaper" + std::to_string(screen) + "-" + SCREEN_NAMES[screen] + ".bmp";
}

std::string build_media(const std::filesystem::path &dir, std::string &note)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return dir.string() + ": cannot create the directory: " + ec.message();

    std::ostringstream manifest;
    manifest << "# Zorvel media: <hex SDRAM address> <file>, loaded before main.\n"
                "# Sample regions: raw stereo 16-bit little-endian, 15625 frames/s.\n";
    for (const track_region &r : TRACK_REGIONS) {
        std::string name = track_file_name(r.track);
        if (std::string e = write_file(dir / name, synth_track(r.track)); !e.empty())
            return e;
        manifest << hex32(r.address) << ' ' << name << "  # track " << r.track << ", " << r.bytes << " bytes: "
                 << r.name << ", " << TRACK_NOTES[r.track] << '\n';
    }
    manifest << "# Wallpapers: 320 x 240 4-bit grey BMP.\n";
    for (int s = 0; s < NUM_SCREENS; ++s) {
        std::string name = wallpaper_file_name(s);
        if (std::string e = write_file(dir / name, encode_bmp4(draw_wallpaper(s))); !e.empty())
            return e;
        manifest << hex32(wallpaper_address(s)) << ' ' << name << "  # screen " << s << '\n';
    }
    std::string text = manifest.str();
    if (std::string e = write_file(dir / MANIFEST_NAME, std::vector<uint8_t>(text.begin(), text.end())); !e.empty())
        return e;
    manifest_result check = read_manifest(dir);
    if (!check.ok())
        return check.error;
    note = "wrote " + std::to_string(check.entries.size()) + " media files and " + MANIFEST_NAME + " to " + dir.string();
    return {};
}

std::string import_wav(const std::filesystem::path &dir, int track, const std::filesystem::path &wav, double gain_db,
                       std::string &note)
{
    const track_region *region = track_region_of(track);
    if (!region)
        return "track " + std::to_string(track) + " has no sample region (tracks 0, 1 and 4 to 15 have one)";
    std::vector<uint8_t> bytes;
    if (std::string e = read_file(wav, bytes); !e.empty())
        return e;
    wav_decode_result w = decode_wav(bytes);
    if (!w.error.empty())
        return wav.string() + ": " + w.error;
    if (w.audio.frames() == 0)
        return wav.string() + ": no samples";

    stereo_buffer audio = resample(w.audio, w.rate, SAMPLE_RATE);
    const size_t frames = region_frames(region->bytes);
    std::string fit = "padded with silence";
    if (audio.frames() > frames) {
        // Trimmed: fade the last 10 ms so the cut does not click.
        audio.l.resize(frames);
        audio.r.resize(frames);
        size_t fade = std::min(frames, size_t(SAMPLE_RATE / 100));
        for (size_t i = 0; i < fade; ++i) {
            float g = float(i) / float(fade);
            audio.l[frames - 1 - i] *= g;
            audio.r[frames - 1 - i] *= g;
        }
        fit = "trimmed";
    } else if (audio.frames() == frames) {
        fit = "exact length";
    }
    const double gain = 32768.0 * std::pow(10.0, gain_db / 20.0);
    size_t clipped = 0;
    auto clips = [&](float v) { return v * gain > 32767.5 || v * gain < -32768.5; };
    for (size_t i = 0; i < audio.frames(); ++i)
        clipped += clips(audio.l[i]) + clips(audio.r[i]);

    std::string file;
    if (std::string e = replace_entry(dir, region->address, track_file_name(track),
                                      encode_region(audio, region->bytes, gain), file);
        !e.empty())
        return e;
    note = "track " + std::to_string(track) + ": " + wav.string() + " (" + std::to_string(w.rate) + " Hz) -> " +
           (dir / file).string() + ", " + std::to_string(region->bytes) + " bytes, " + fit;
    if (clipped)
        note += ", " + std::to_string(clipped) + " samples clipped";
    return {};
}

std::string import_bmp(const std::filesystem::path &dir, int screen, const std::filesystem::path &bmp, std::string &note)
{
    if (screen < 0 || screen >= NUM_SCREENS)
        return "screen " + std::to_string(screen) + " does not exist (0 to 5)";
    std::vector<uint8_t> bytes;
    if (std::string e = read_file(bmp, bytes); !e.empty())
        return e;
    bmp_decode_result b = decode_bmp(bytes);
    if (!b.error.empty())
        return bmp.string() + ": " + b.error;

    std::string file;
    if (std::string e = replace_entry(dir, wallpaper_address(screen), wallpaper_file_name(screen),
                                      encode_bmp4(fit_wallpaper(b.luma)), file);
        !e.empty())
        return e;
    note = "screen " + std::to_string(screen) + ": " + bmp.string() + " (" + std::to_string(b.luma.width) + " x " +
           std::to_string(b.luma.height) + ") -> " + (dir / file).string();
    return {};
}

}  // namespace zorvel_media
