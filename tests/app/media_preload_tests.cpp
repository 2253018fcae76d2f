// Preloading a media directory into the board's SDRAM before main.
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app_fixture.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

class MediaPreload : public AppTest {
 protected:
  void SetUp() override {
    boot();
    dir = fs::temp_directory_path() / ("app_media_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void file(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
  fs::path dir;
};

TEST_F(MediaPreload, DefaultSetLandsAtTheTrackAndWallpaperAddresses) {
  std::string error;
  ASSERT_TRUE(sim::preload_media(*board, MEDIA_DIR, error)) << error;
  // The main wallpaper is a BMP; track 12's region matches its file.
  EXPECT_EQ(board->read8(wallpaper_addr(1)), 'B');
  EXPECT_EQ(board->read8(wallpaper_addr(1) + 1), 'M');
  std::ifstream f(std::string(MEDIA_DIR) + "/track12.raw", std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(raw.size(), 18248u);
  const uint8_t* p = board->host_ptr(0x0c500000, raw.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, raw.data(), raw.size()), 0);
}

TEST_F(MediaPreload, BadManifestWritesNothingAndNamesTheProblem) {
  file("a.raw", "ABCD");
  file("manifest.txt", "0x0c400000 a.raw\n0x0c400002 a.raw\n");  // overlapping
  board->write32(0x0c400000, 0x11223344);
  std::string error;
  EXPECT_FALSE(sim::preload_media(*board, dir.string(), error));
  EXPECT_NE(error.find("manifest.txt:2"), std::string::npos) << error;
  EXPECT_EQ(board->read32(0x0c400000), 0x11223344u) << "nothing written";
  EXPECT_FALSE(sim::preload_media(*board, (dir / "missing").string(), error));
  EXPECT_FALSE(error.empty());
}

TEST_F(MediaPreload, UserFileReplacesADefault) {
  file("kick.raw", std::string("\x01\x02\x03\x04", 4));
  file("manifest.txt", "# my kick\n0c500000 kick.raw\n");
  std::string error;
  ASSERT_TRUE(sim::preload_media(*board, dir.string(), error)) << error;
  EXPECT_EQ(board->read32(0x0c500000), 0x04030201u);
}

}  // namespace
