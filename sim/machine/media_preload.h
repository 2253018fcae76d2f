// Preloads a media directory (sample regions and wallpapers, listed in its
// manifest.txt) into the board's SDRAM, as the board's loader does before
// main. Call after the firmware is loaded and before it runs.
#pragma once
#include <string>

namespace sim {

class Board;

// Checks the whole manifest first and writes nothing if any entry is wrong.
// Returns false with `error` naming the manifest line or file and the problem.
bool preload_media(Board& board, const std::string& dir, std::string& error);

}  // namespace sim
