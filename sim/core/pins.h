// Pin wires between the chip's I/O ports and the board's devices.
//
// Each pin has a level driven by the chip (when the port configures it as an
// output) and a level driven by the board (a device pulling it, or a pull-up).
// Parties subscribe to changes of the chip side; the port model subscribes to
// the board side to see input changes (external interrupts).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class StateIo;

enum class Port : uint8_t { A, B, C, D, E, F, G };
constexpr int kPinsPerPort = 16;  // port A has 10, C 16, E 9...; unused pins never change
struct PinId {
  Port port;
  uint8_t bit;
  bool operator==(const PinId&) const = default;
};
std::string pin_name(PinId p);  // "PB9"

class PinBus {
 public:
  using Listener = std::function<void(PinId, bool level)>;

  // Chip side: the port model sets the level it drives (outputs only).
  void chip_drive(PinId p, bool level);
  bool chip_level(PinId p) const { return at(p).chip; }
  void on_chip_change(PinId p, Listener fn) { at(p).chip_listeners.push_back(std::move(fn)); }

  // Board side: a device drives the pin, or releases it (floating: the pull-up
  // of the port, if enabled, or the default level decides).
  void board_drive(PinId p, bool level);
  void board_release(PinId p);
  bool board_driven(PinId p) const { return at(p).board_driven; }
  bool board_level(PinId p) const { return at(p).board; }
  void on_board_change(PinId p, Listener fn) { at(p).board_listeners.push_back(std::move(fn)); }

  // Snapshots: every pin's levels, no listener called (the models keep
  // what they derived from them themselves).
  void serialize(StateIo& io);

 private:
  struct Pin {
    bool chip = false;
    bool board = true;          // released pins read high unless pulled down
    bool board_driven = false;
    std::vector<Listener> chip_listeners, board_listeners;
  };
  Pin& at(PinId p) { return pins_[static_cast<int>(p.port)][p.bit]; }
  const Pin& at(PinId p) const { return pins_[static_cast<int>(p.port)][p.bit]; }
  std::array<std::array<Pin, kPinsPerPort>, 7> pins_;
};

}  // namespace sim
