// I/O port model: pin functions, output levels on the pin bus, input reads
// with pull-ups, and external interrupts by trigger mode.
#include "chip/gpio.h"
#include "sim_test.h"

namespace {

using simtest::BoardTest;
using sim::Port;
using sim::PinId;

constexpr uint32_t kPorts = 0x01d20000;
constexpr uint32_t PCONB = kPorts + 0x08, PDATB = kPorts + 0x0c;
constexpr uint32_t PCONF = kPorts + 0x34, PDATF = kPorts + 0x38, PUPF = kPorts + 0x3c;
constexpr uint32_t PCONG = kPorts + 0x40, PDATG = kPorts + 0x44, PUPG = kPorts + 0x48;
constexpr uint32_t EXTINT = kPorts + 0x50, EXTINTPND = kPorts + 0x54;
constexpr uint32_t INTPND = 0x01e00004, I_ISPC = 0x01e00024;

class PortsModel : public BoardTest {
 protected:
  void SetUp() override { boot(); }
  sim::IoPorts& ports() { return board->peripherals().gpio; }
  sim::PinBus& pins() { return board->pins(); }
  uint32_t pending() { return board->read32(INTPND); }
  void clear_pending() { board->write32(I_ISPC, 0x3ffffff); }
};

TEST_F(PortsModel, OutputPinsDriveTheirDataBitOthersStayHigh) {
  board->write32(PDATB, 0x7ff);
  board->write32(PCONB, 0x14f);  // 4, 5, 7, 9, 10 outputs
  EXPECT_TRUE(pins().chip_level({Port::B, 9}));
  board->write32(PDATB, 0x200);  // PB9 high, PB10 low
  EXPECT_TRUE(pins().chip_level({Port::B, 9}));
  EXPECT_FALSE(pins().chip_level({Port::B, 10}));
  EXPECT_FALSE(pins().chip_level({Port::B, 4}));
  EXPECT_TRUE(pins().chip_level({Port::B, 0}));  // bus function: not driven low
  // Back to a bus function: the chip stops driving the pin low.
  board->write32(PCONB, 0x7ff);
  EXPECT_TRUE(pins().chip_level({Port::B, 10}));
  EXPECT_EQ(board->read32(PDATB), 0x200u);  // latch reads back
  board->write32(PDATB, 0xffffffff);
  EXPECT_EQ(board->read32(PDATB), 0x7ffu);  // 11 pins
}

TEST_F(PortsModel, ChipSideChangesReachListeners) {
  std::vector<bool> seen;
  pins().on_chip_change({Port::B, 10}, [&](PinId, bool l) { seen.push_back(l); });
  board->write32(PDATB, 0x7ff);
  board->write32(PCONB, 0x14f);
  board->write32(PDATB, 0);
  board->write32(PDATB, 0x600);
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(PortsModel, InputReadsBoardLevelPullUpOrFloatingLow) {
  board->write32(PCONF, 0);  // every pin of F an input
  board->write32(PUPF, 0x1f0);  // pull-ups on pins 0..3 only
  EXPECT_EQ(board->read32(PDATF), 0x00fu);
  pins().board_drive({Port::F, 1}, false);
  pins().board_drive({Port::F, 5}, true);
  EXPECT_EQ(board->read32(PDATF), 0x02du);
  pins().board_release({Port::F, 1});
  EXPECT_EQ(board->read32(PDATF), 0x02fu);
}

TEST_F(PortsModel, PortFFieldWidths) {
  // Pin 4 output (2-bit field at 9..8), pin 5 output (3-bit field at 12..10),
  // pin 8 output (3-bit field at 21..19).
  board->write32(PDATF, 0);
  board->write32(PCONF, (1u << 8) | (1u << 10) | (1u << 19));
  EXPECT_EQ(ports().function({Port::F, 4}), sim::PinFunction::Output);
  EXPECT_EQ(ports().function({Port::F, 5}), sim::PinFunction::Output);
  EXPECT_EQ(ports().function({Port::F, 6}), sim::PinFunction::Input);
  EXPECT_EQ(ports().function({Port::F, 8}), sim::PinFunction::Output);
  EXPECT_FALSE(pins().chip_level({Port::F, 5}));
  EXPECT_FALSE(pins().chip_level({Port::F, 8}));
  EXPECT_TRUE(pins().chip_level({Port::F, 7}));
  board->write32(PCONF, 0x251a);  // 0, 1 function; 2, 4, 5, 6 outputs; 3, 7, 8 inputs
  const sim::PinFunction want[] = {sim::PinFunction::Function, sim::PinFunction::Function, sim::PinFunction::Output,
                                   sim::PinFunction::Input,    sim::PinFunction::Output,   sim::PinFunction::Output,
                                   sim::PinFunction::Output,   sim::PinFunction::Input,    sim::PinFunction::Input};
  for (uint8_t b = 0; b < 9; ++b) EXPECT_EQ(ports().function({Port::F, b}), want[b]) << "PF" << int(b);
}

struct EintCase {
  const char* name;
  uint32_t mode;
  bool on_fall, on_rise;
};

void PrintTo(const EintCase& c, std::ostream* os) { *os << c.name; }

class EintEdges : public PortsModel, public ::testing::WithParamInterface<EintCase> {};

TEST_P(EintEdges, RequestOnTheConfiguredEdgesOnly) {
  const EintCase& c = GetParam();
  for (int n : {1, 6}) {
    SCOPED_TRACE(n);
    int bit = n < 4 ? 25 - n : 21;
    board->write32(PUPG, 0);        // pull-ups on: released pins read high
    board->write32(PCONG, 0xffff);  // every pin EINT
    board->write32(EXTINT, c.mode << (4 * n));
    board->write32(EXTINTPND, 0xf);
    clear_pending();
    PinId pin{Port::G, static_cast<uint8_t>(n)};
    pins().board_drive(pin, false);
    EXPECT_EQ((pending() >> bit) & 1, c.on_fall ? 1u : 0u) << "falling";
    if (n >= 4) EXPECT_EQ((board->read32(EXTINTPND) >> (n - 4)) & 1, c.on_fall ? 1u : 0u);
    clear_pending();
    board->write32(EXTINTPND, 0xf);
    pins().board_release(pin);
    EXPECT_EQ((pending() >> bit) & 1, c.on_rise ? 1u : 0u) << "rising";
    clear_pending();
    board->write32(EXTINTPND, 0xf);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EintEdges,
                         ::testing::Values(EintCase{"falling", 2, true, false}, EintCase{"falling3", 3, true, false},
                                           EintCase{"rising", 4, false, true}, EintCase{"rising5", 5, false, true},
                                           EintCase{"both", 6, true, true}, EintCase{"both7", 7, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortsModel, LowLevelHoldsTheRequestWhileActive) {
  board->write32(PUPG, 0);
  board->write32(EXTINT, 0);  // every EINT low level
  board->write32(PCONG, 0xc); // only PG1 EINT
  clear_pending();
  PinId pg1{Port::G, 1};
  pins().board_drive(pg1, false);
  EXPECT_TRUE(pending() & (1u << 24));
  clear_pending();
  EXPECT_TRUE(pending() & (1u << 24)) << "still low: pending again";
  pins().board_release(pg1);
  clear_pending();
  EXPECT_FALSE(pending() & (1u << 24));
  // A pin not configured as EINT never requests.
  pins().board_drive({Port::G, 2}, false);
  EXPECT_FALSE(pending() & (1u << 23));
}

TEST_F(PortsModel, HighLevelOnSharedLineKeepsExtintpndSet) {
  board->write32(PUPG, 0xff);     // pull-ups off: released pins float low
  board->write32(EXTINT, 1u << 28);  // EINT7 high level
  board->write32(PCONG, 0xc000);  // PG7 EINT
  clear_pending();
  board->write32(EXTINTPND, 0xf);
  PinId pg7{Port::G, 7};
  pins().board_drive(pg7, true);
  EXPECT_TRUE(pending() & (1u << 21));
  EXPECT_EQ(board->read32(EXTINTPND), 0x8u);
  board->write32(EXTINTPND, 0x8);
  EXPECT_EQ(board->read32(EXTINTPND), 0x8u) << "level still active";
  pins().board_drive(pg7, false);
  board->write32(EXTINTPND, 0x8);
  clear_pending();
  EXPECT_EQ(board->read32(EXTINTPND), 0u);
  EXPECT_FALSE(pending() & (1u << 21));
}

TEST_F(PortsModel, EintAndInputPinsReadTheirLevelFunctionPinsTheLatch) {
  board->write32(PUPG, 0);
  board->write32(PDATG, 0);
  board->write32(PCONG, 0xffff);  // every pin EINT
  EXPECT_EQ(board->read32(PDATG), 0xffu) << "released with pull-ups: high";
  pins().board_drive({Port::G, 1}, false);  // a key down on the keypad line
  EXPECT_EQ(board->read32(PDATG), 0xfdu);
  board->write32(PCONG, 0);  // inputs
  pins().board_drive({Port::G, 3}, false);
  EXPECT_EQ(board->read32(PDATG), 0xf5u);
  board->write32(0x01d20028, 0x28);  // PCONE: PE1, PE2 UART function
  board->write32(0x01d2002c, 0);
  pins().board_drive({Port::E, 2}, true);
  EXPECT_EQ(board->read32(0x01d2002c) & 6, 0u) << "other function pins read the latch";
}

}  // namespace
