// S3C44B0X IIS bus interface (master mode), frame level with the serial
// format at bit level.
//
// Registers (base 0x01d18000), all 0 after reset: IISCON 0x00 (bits 5..0
// read/write, 8..6 read-only status), IISMOD 0x04 (bits 8..0), IISPSR 0x08
// (bits 7..0), IISFCON 0x0c (bits 11..8 read/write, 7..0 read-only counts),
// IISFIF 0x10 (write pushes, read pops).
// Modelled:
//  - Frame clock derived from the master clock: prescaler A (IISPSR bits 7..4)
//    divides mclk by 2, 4, ... 16 for control values 0..7 and by 1, 3, ... 15
//    for 8..15; the result is the interface's master clock of 256 or 384 fs
//    (IISMOD bit 2). 64 MHz with IISPSR 0x77 gives fs = 15625 Hz. Prescaler B
//    (bits 3..0) divides mclk the same way for the CODECLK pin (port E pin 8);
//    the codec takes that pin as its system clock and compares it with fs.
//    The dividers count master-clock cycles: when the master clock changes
//    (PLL, slow mode) under a running interface, the frame in progress keeps
//    the cycles it has counted and the rest run at the new rate.
//  - The interface runs while IISCON bit 0 (start) and bit 1 (prescaler) are
//    set, IISMOD selects master mode and the IIS clock is on (CLKCON bit 14).
//    At the start of each frame (every 1/fs from the start) the transmitter
//    takes the frame's two 16-bit entries, left then right, from the transmit
//    FIFO and the receiver puts the two samples of the frame it received into
//    the receive FIFO, as IISMOD bits 7..6 (01 receive, 10 transmit, 11 both)
//    and the FIFO enables (IISFCON bits 9 tx, 8 rx) allow. IISCON bits 3/2
//    (tx/rx channel idle) stop that channel's FIFO. Taking whole frames keeps
//    the channels aligned after the FIFO ran dry: a FIFO holding a single
//    entry sends it left with a silent right.
//  - A frame is on the wires for one period after it was taken: it reaches
//    the codec (and the sinks) when its last bit has been shifted. Stopping
//    the interface (IISCON bit 0 or 1, master/slave, the clock, the frame
//    clock's settings) cuts the frame being shifted: it is lost (counted,
//    reported once).
//  - Serial format, per frame (core/iis_bus.h): IISMOD bits 1..0 give 16, 32
//    or 48 bit-clock slots per frame (11 is not used: no bit clock, the codec
//    gets nothing); bit 4 IIS or MSB-justified placement; bit 5 which LRCK
//    level carries the left channel; bit 3 16-bit words (8-bit: the entry's
//    low byte is sent). The chip's table of usable bit clocks (16 fs only for
//    8-bit words, 48 fs only with 384 fs) is checked and reported; the words
//    are then cut as the wires cut them.
//  - Pins (port C 0..3: IISLRCK, IISDO, IISDI, IISCLK at function 11; port E
//    8: CODECLK at function 10): without IISLRCK or IISCLK the codec sees no
//    frames; without IISDO its data line carries the pin's level (all bits 0
//    or 1); without IISDI the receiver reads 0; without CODECLK the codec has
//    no system clock. Each is reported once while the interface runs.
//  - FIFOs of 8 entries; IISFCON bits 7..4 and 3..0 read their counts. A FIFO
//    is emptied when its enable bit is cleared. Writing IISFIF pushes the low
//    16 bits into the transmit FIFO; reading it pops the receive FIFO.
//  - Faults, counted and reported once in the log: a write to a full transmit
//    FIFO is dropped (overrun); a read of an empty receive FIFO returns the
//    last value read again (underrun). Counted, not logged: a frame for which
//    the transmit FIFO lacks an entry sends 0 for it (a "dry" frame: normal
//    while a transmitter starts before its writer), and a received sample
//    that finds the receive FIFO full is lost (the normal state of a
//    receiver nobody reads, as in polling mode).
//  - DMA requests (levels read by the BDMA): with IISFCON bit 11 and IISCON
//    bit 5 the transmit FIFO asks for a unit whenever it has room; with bit
//    10 and bit 4 the receive FIFO asks while it holds data.
//  - IISCON read-only bits: 8 channel being shifted (0 left in the first half
//    of each frame, 1 right in the second), 7 transmit FIFO ready (has
//    room), 6 receive FIFO ready (holds data).
//  - Clocks: CLKCON bit 14 clocks the block (with it off the interface stops,
//    register writes are lost and reads give the held values); the block's
//    registers are reached through the BDMA bridge, so with CLKCON bit 7 off
//    reads give 0 and writes are lost. Both reported once.
// Not modelled: slave mode (no external clock on this board: the interface
// does not run, reported once), the bit-level timing inside a frame (a frame
// is handed over whole), the codec's data arriving on IISDI in formats other
// than the codec's own output format.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip/iis_regs.h"
#include "chip/once_log.h"
#include "core/iis_bus.h"
#include "core/mmio.h"
#include "core/model_context.h"
#include "core/pins.h"
#include "core/scheduler.h"
#include "core/wav.h"

namespace sim {

class StateIo;

class Bdma;
class IoPorts;

class Iis : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d18000;
  static constexpr uint32_t kFifoAddr = kBase + iis_regs::kIisfif.offset;
  static constexpr unsigned kFifoDepth = 8;

  // No interrupt line (the BDMA serves it). `ports` give the pin functions,
  // `pins` the levels; `dma` is told whenever the request may have changed
  // (it may be built after this model: only kept here).
  Iis(const ModelContext& ctx, const IoPorts& ports, const PinBus& pins, Bdma& dma);
  const char* name() const override { return "IIS"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // IISFCON's counts change only at frame starts (the frame event) and on
  // CPU writes; IISMOD and IISPSR are plain. Not IISCON (its channel bit
  // follows the time within the frame) nor IISFIF (a read pops).
  bool stable_between_events(uint32_t offset) const override {
    uint32_t r = offset & ~3u;
    return r == iis_regs::kIismod.offset || r == iis_regs::kIispsr.offset || r == iis_regs::kIisfcon.offset;
  }
  // IISFCON as the CPU may load it itself while no event is due: a word
  // kept equal to what read() gives at every change of the counts or the
  // enables, offered while the bridge passes reads (without it read()
  // reports the read).
  void bind_direct_read(uint32_t offset, const uint32_t** entry) override;
  // IISFIF: a push needs no time (while the CPU makes it, no frame is due).
  DirectWrite direct_write(uint32_t offset) const override;

  // --- wiring -----------------------------------------------------------
  // Each transmitted frame as the FIFO gave it, with the virtual time it
  // started, once it has been shifted out; `dry` when the transmit FIFO
  // lacked an entry for it.
  using FrameSink = std::function<void(const AudioFrame& f, Picos t, bool dry)>;
  void add_frame_sink(FrameSink fn) { sinks_.push_back(std::move(fn)); }
  // The interface starting or stopping (running()), called at the virtual
  // time of the register write or clock change that did it.
  void add_running_sink(std::function<void(bool running)> fn) { running_sinks_.push_back(std::move(fn)); }
  // The codec on the wires: it gets the same frames as the wires carry
  // them, and supplies the frame on IISDI for each receive frame.
  void connect(IisPeer* peer) { peer_ = peer; }
  // Test shortcut: the receive source as samples, in the interface's
  // format, instead of the codec's (nullptr: the codec's again).
  void set_receive_source(std::function<AudioFrame()> fn);
  void set_clock_enabled(bool on);   // CLKCON bit 14
  void set_bridge_enabled(bool on);  // CLKCON bit 7
  // True while a FIFO asks the BDMA for a unit.
  bool dma_request() const;

  // --- state ------------------------------------------------------------
  // Brings the FIFOs up to the current virtual time. Polled on every register
  // access: when no frame has started since the last call it costs a compare
  // (while running, the frame event is armed at next_t_).
  void sync() {
    if (!running_ || syncing_) return;
    Picos now = present();
    if (now < next_t_) return;
    sync_to(now);
  }
  bool running() const { return running_; }
  double frame_rate() const;   // fs of the current settings (Hz), 0 if mclk is 0
  double codeclk_hz() const;   // CODECLK pin rate
  Picos frame_period() const;  // 1/fs in picoseconds (rounded)
  unsigned tx_count() { sync(); return tx_.n; }
  unsigned rx_count() { sync(); return rx_.n; }

  struct Stats {
    uint64_t frames_sent = 0;    // transmitted frames, dry ones included
    uint64_t dry_frames = 0;     // frames for which the tx FIFO lacked an entry
    uint64_t frames_cut = 0;     // frames lost to a stop while being shifted
    uint64_t tx_overruns = 0;    // writes to a full tx FIFO (dropped)
    uint64_t rx_underruns = 0;   // reads of an empty rx FIFO
    uint64_t rx_overflows = 0;   // received samples lost to a full rx FIFO
    uint64_t samples_received = 0;
  };
  const Stats& stats() { sync(); return stats_; }

  // --- the transmitted stream, bit-exact -------------------------------
  struct StreamFrame {
    AudioFrame frame;
    Picos time;
    bool dry;
  };
  // Keeps every transmitted frame in memory from now on (tests).
  void start_capture() { capture_on_ = true; captured_.clear(); }
  const std::vector<StreamFrame>& captured() { sync(); return captured_; }

  // The serial format IISMOD selects (IIS or MSB-justified), bit clock slots
  // per frame (0: none), and whether the pins carry each signal.
  IisFormat format() const {
    return iis_regs::iismod::MsbJustified::in(iismod_) ? IisFormat::MsbJustified : IisFormat::I2s;
  }
  unsigned slots_per_frame() const;

  // Snapshots: the model's state, every field in a fixed order (core/state_io.h).
  void serialize(StateIo& io);

 private:
  // A FIFO of 16-bit entries (one per channel sample).
  struct Fifo {
    std::array<uint16_t, kFifoDepth> e{};
    unsigned head = 0, n = 0;
    void push(uint16_t v) { e[(head + n++) % kFifoDepth] = v; }
    uint16_t pop() {
      uint16_t v = e[head];
      head = (head + 1) % kFifoDepth;
      --n;
      return v;
    }
  };
  // The serial format and clocks each frame is encoded with, derived from
  // IISMOD, IISPSR and the master clock (kept until one of them changes).
  struct Wire {
    uint32_t iismod = ~0u, iispsr = ~0u, mclk = 0;  // what it was derived from
    unsigned slots = 0;  // bit-clock slots per frame, 0 without a usable clock
    unsigned word_bits = 16;
    uint32_t mask = 0xffff;
    IisFormat format = IisFormat::I2s;
    bool left_high = false;
    double fs = 0, codeclk_hz = 0;
    IisSerialFrame frame;  // each frame sent, but its words and the pins
  };
  const Wire& wire() {
    if (wire_.iismod != iismod_ || wire_.iispsr != iispsr_ || wire_.mclk != mclk_) derive_wire();
    return wire_;
  }
  void derive_wire();
  // Every register and case but the polled IISFCON read and IISFIF push.
  [[gnu::noinline]] uint32_t read_register(uint32_t offset, unsigned size);
  [[gnu::noinline]] void write_register(uint32_t offset, uint32_t value, unsigned size);
  void sync_to(Picos now);
  void reconfigure();
  void change_mclk(uint32_t hz);
  void cut_frame(const char* why);
  Picos frame_time(uint64_t k) const;
  void retime();
  void next_frame();
  void rearm(Picos t);
  void do_frame(Picos t);
  void deliver(const StreamFrame& f);
  void send(const AudioFrame& f, Picos t);
  AudioFrame receive_frame(bool keep);
  void check_settings();
  // The pin functions, kept for the PCONC and PCONE values they came from.
  struct Pins {
    uint32_t pconc = ~0u, pcone = ~0u;
    bool clocks = false;    // IISLRCK and IISCLK
    bool data_out = false;  // IISDO
    bool data_in = false;   // IISDI
    bool codeclk = false;   // CODECLK
  };
  const Pins& pins();
  const Pins& derive_pins(uint32_t pconc, uint32_t pcone);
  void pins_missing(IisSerialFrame& s, const Pins& p);
  void notify_dma(Picos at);
  // The IISFCON word after a change of the FIFOs or of IISFCON, and its
  // offer to the CPU after a change of the bridge.
  void fifo_changed() {
    fcon_word_ = iisfcon_ | iis_regs::iisfcon::TxCount::of(tx_.n) | iis_regs::iisfcon::RxCount::of(rx_.n);
  }
  void offer_fcon() {
    if (fcon_entry_) *fcon_entry_ = bridge_on_ ? &fcon_word_ : nullptr;
  }
  static void write_fifo(void* dev, uint32_t addr, unsigned size, uint32_t value);
  // Inside an event (another model's, or a late-fired one) the present is
  // the event's own time: frames after it wait for their own events.
  Picos present() const { return sched_.in_event() ? sched_.fire_time() : master_.now(); }
  bool tx_on() const {
    using namespace iis_regs;
    return iismod::Tx::in(iismod_) && iisfcon::TxEnable::in(iisfcon_) && !iiscon::TxIdle::in(iiscon_);
  }
  bool rx_on() const {
    using namespace iis_regs;
    return iismod::Rx::in(iismod_) && iisfcon::RxEnable::in(iisfcon_) && !iiscon::RxIdle::in(iiscon_);
  }

  Scheduler& sched_;
  MasterClock& master_;
  const IoPorts& ports_;
  const PinBus& pin_bus_;
  Bdma& dma_;
  OnceLog log_;
  Scheduler::Slot slot_;
  uint32_t iiscon_ = iis_regs::kIiscon.reset & iis_regs::kIiscon.write_mask, iismod_ = iis_regs::kIismod.reset;
  uint32_t iispsr_ = iis_regs::kIispsr.reset, iisfcon_ = iis_regs::kIisfcon.reset & iis_regs::kIisfcon.write_mask;
  bool clock_on_ = true, bridge_on_ = true;
  bool running_ = false;
  std::vector<std::function<void(bool)>> running_sinks_;
  Picos base_ = 0;      // time the current run of slots started
  uint64_t k_ = 0;      // next frame index since base_
  uint32_t div_ = 2, ratio_ = 256;
  // Frame times without a division per frame: frame k_ starts at base_ +
  // next_q_, where (k_ + 1) x div_ x ratio_ x 1 s = next_q_ x mclk_ + next_r_,
  // and each frame adds step_q_ and step_r_ (one period, divided once).
  uint32_t mclk_ = 0;  // the master clock the frame times follow
  uint64_t step_q_ = 0, step_r_ = 0, next_q_ = 0, next_r_ = 0;
  Picos next_t_ = kNever;  // frame_time(k_)
  Wire wire_;
  Pins pins_;
  Fifo tx_, rx_;
  uint32_t fcon_word_ = iisfcon_;         // IISFCON as read() gives it
  const uint32_t** fcon_entry_ = nullptr;  // where the CPU finds it (bind_direct_read)
  uint16_t last_rx_ = 0;
  bool syncing_ = false;
  bool shifting_ = false;   // a frame is on the wires
  StreamFrame shift_{};
  uint64_t spill_ = 0;      // slot 0 of the next half, from the last half sent
  std::vector<FrameSink> sinks_;
  IisPeer* peer_ = nullptr;
  std::function<IisSerialFrame(unsigned slots_per_half)> test_source_;
  Stats stats_;
  bool capture_on_ = false;
  std::vector<StreamFrame> captured_;
};

}  // namespace sim
