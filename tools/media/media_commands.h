// The media builder's commands, as functions so that the tests can run them
// without a process: build the default set, import a WAV or a BMP into a
// media directory.
#ifndef ZORVEL_MEDIA_COMMANDS_H
#define ZORVEL_MEDIA_COMMANDS_H

#include <filesystem>
#include <string>

namespace zorvel_media {

std::string track_file_name(int track);       // "track04.raw"
std::string wallpaper_file_name(int screen);  // "wallpaper1-main.bmp"

// Each returns "" on success or an error naming the file and the problem;
// `note` receives a one-line summary of what was written.

// Writes the synthesized samples, the six wallpapers and manifest.txt into dir.
std::string build_media(const std::filesystem::path &dir, std::string &note);

// Converts a WAV file to the track's region (15625 Hz stereo 16-bit, trimmed
// or padded with silence to the region's length), scaled by gain_db, and
// replaces the track's file in dir.
std::string import_wav(const std::filesystem::path &dir, int track, const std::filesystem::path &wav, double gain_db,
                       std::string &note);

// Converts a BMP file to a 320 x 240 4-bit grey wallpaper and replaces the
// screen's file in dir.
std::string import_bmp(const std::filesystem::path &dir, int screen, const std::filesystem::path &bmp, std::string &note);

}  // namespace zorvel_media

#endif
