// Golden images: compares what the panel shows with a PNG kept in the test
// tree (grey 0 white, 15 black, 320 x 240 at any integer scale).
//
//   EXPECT_TRUE(golden::matches(board->peripherals().lcd.snapshot(),
//                               GOLDEN_DIR "/main_screen.png"));
//
// Re-baseline on purpose: run the test with UPDATE_GOLDEN=1 and the PNG is
// (re)written from the current picture; review it and commit it. On a
// mismatch, or when the golden file is missing, the picture shown is saved
// as <name>.actual.png in the working directory (the test's build folder)
// for inspection.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recorders/panel_png.h"

namespace golden {

inline bool updating() {
  const char* v = std::getenv("UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

inline ::testing::AssertionResult matches(const sim::PanelImage& shown, const std::string& png_path) {
  std::string error;
  if (updating()) {
    if (!sim::write_panel_png(shown, png_path, 1, error)) return ::testing::AssertionFailure() << error;
    std::printf("[ golden ] rewrote %s\n", png_path.c_str());
    return ::testing::AssertionSuccess();
  }
  const size_t slash = png_path.find_last_of('/');
  std::string base = png_path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  const std::string actual = base + ".actual.png";
  sim::PanelImage want;
  if (!sim::read_panel_png(png_path, want, error)) {
    std::string ignored;
    sim::write_panel_png(shown, actual, 1, ignored);
    return ::testing::AssertionFailure() << error << " (picture shown saved as " << actual
                                         << "; run with UPDATE_GOLDEN=1 to make it the golden image)";
  }
  int count = 0, first = -1, x0 = sim::kPanelWidth, y0 = sim::kPanelHeight, x1 = -1, y1 = -1;
  for (int i = 0; i < sim::kPanelWidth * sim::kPanelHeight; ++i) {
    if (shown[i] == want[i]) continue;
    if (first < 0) first = i;
    ++count;
    const int x = i % sim::kPanelWidth, y = i / sim::kPanelWidth;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (count == 0) return ::testing::AssertionSuccess();
  std::string ignored;
  sim::write_panel_png(shown, actual, 1, ignored);
  return ::testing::AssertionFailure()
         << count << " pixels differ from " << png_path << " within (" << x0 << ", " << y0 << ")-(" << x1
         << ", " << y1 << "); first at (" << first % sim::kPanelWidth << ", " << first / sim::kPanelWidth
         << "): " << int(shown[first]) << " instead of " << int(want[first]) << "; picture shown saved as "
         << actual;
}

}  // namespace golden
