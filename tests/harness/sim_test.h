// Test harness: a fresh simulated board with a firmware ELF loaded, and the
// operations tests use on it: call a firmware function by name, read and
// write memory, registers and variables by symbol, advance virtual time,
// raise interrupt sources and look at the models.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "chip/intc.h"
#include "machine/board.h"

namespace simtest {

using sim::Picos;
using sim::ms;
using sim::seconds;
using sim::us;

// Paths of the images the build made (set by tests' CMake).
inline std::string firmware_elf() { return FIRMWARE_ELF_PATH; }
inline std::string test_image(const std::string& name) { return std::string(TEST_IMAGE_DIR) + "/" + name; }

class BoardTest : public ::testing::Test {
 protected:
  // Loads `elf` into a new board (the default: the firmware). Diagnostics go
  // to `log_lines` instead of stderr.
  void boot(const std::string& elf = firmware_elf(), sim::BoardConfig config = {}) {
    if (!config.log) config.log = [this](const std::string& l) { log_lines.push_back(l); };
    board = std::make_unique<sim::Board>(std::move(config));
    std::string error;
    ASSERT_TRUE(board->load_firmware(elf, error)) << error;
  }

  uint32_t sym(const std::string& name) {
    auto a = board->symbol(name);
    EXPECT_TRUE(a.has_value()) << "no symbol " << name;
    return a.value_or(0);
  }

  // Calls `fn` and returns r0; fails the test if it does not return within
  // `limit` of virtual time or faults.
  uint32_t call(const std::string& fn, std::initializer_list<uint32_t> args = {}, Picos limit = seconds(2)) {
    auto r = board->call(fn, args, limit);
    if (!r) {
      ADD_FAILURE() << fn << " did not return"
                    << (board->fault() ? ": " + board->fault()->message : " within the time limit");
      return 0xdeadbeef;
    }
    return *r;
  }

  uint32_t read32(const std::string& s) { return board->read32(sym(s)); }
  uint16_t read16(const std::string& s) { return board->read16(sym(s)); }
  uint8_t read8(const std::string& s) { return board->read8(sym(s)); }
  void write32(const std::string& s, uint32_t v) { board->write32(sym(s), v); }
  void write8(const std::string& s, uint8_t v) { board->write8(sym(s), v); }
  std::string read_string(uint32_t addr, size_t max = 256) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
      char c = static_cast<char>(board->read8(addr + i));
      if (!c) break;
      s += c;
    }
    return s;
  }

  // Runs the CPU for `d` of virtual time (the firmware keeps executing
  // whatever it was doing).
  sim::StopReason advance(Picos d) { return board->run_for(d); }
  void raise(int bit) { board->intc().request(bit); }

  // Advances virtual time by `d` with the CPU held: only the models' events
  // run (a UART drains its FIFO, a timer counts), no firmware code.
  void settle(Picos d) {
    board->scheduler().advance_to(board->now() + d);
    board->scheduler().run_due();
  }
  // Everything UART0 has sent so far, and bytes for it to receive.
  std::string console() { return board->peripherals().uart0.transcript(); }
  void type(const std::string& bytes) { board->peripherals().uart0.push_input(bytes); }

  std::unique_ptr<sim::Board> board;
  std::vector<std::string> log_lines;
};

}  // namespace simtest
