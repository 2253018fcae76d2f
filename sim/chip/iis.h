// S3C44B0X IIS bus interface (master mode), frame level.
//
// Registers (base 0x01d18000): IISCON 0x00, IISMOD 0x04, IISPSR 0x08,
// IISFCON 0x0c, IISFIF 0x10.
// Modelled:
//  - Frame clock derived from the master clock: prescaler A (IISPSR bits 7..4)
//    divides mclk by 2, 4, ... 16 for control values 0..7 and by 1, 3, ... 15
//    for 8..15; the result is the codec master clock of 256 or 384 fs
//    (IISMOD bit 2). 64 MHz with IISPSR 0x77 gives fs = 15625 Hz. Prescaler B
//    (bits 3..0) is the CODECLK pin's divider; its rate is reported by
//    codeclk_hz(), it does not pace the interface.
//  - The interface runs while IISCON bit 0 (start) and bit 1 (prescaler) are
//    set, IISMOD selects master mode and the IIS clock is on (CLKCON bit 14,
//    set_clock_enabled()). At the start of each frame (every 1/fs from the
//    start) the transmitter takes the frame's two 16-bit entries, left then
//    right, from the transmit FIFO and the receiver puts the two samples of
//    the frame it received into the receive FIFO, as IISMOD bits 7..6 (01
//    receive, 10 transmit, 11 both) and the FIFO enables (IISFCON bits 9 tx,
//    8 rx) allow. IISCON bits 3/2 (tx/rx channel idle) stop that channel's
//    FIFO. Taking whole frames keeps the channels aligned after the FIFO ran
//    dry: a FIFO holding a single entry sends it left with a silent right.
//  - FIFOs of 8 entries; IISFCON bits 7..4 and 3..0 read their counts. A FIFO
//    is emptied when its enable bit is cleared. Writing IISFIF pushes the low
//    16 bits into the transmit FIFO; reading it pops the receive FIFO.
//  - Faults, counted and reported once in the log: a write to a full transmit
//    FIFO is dropped (overrun); a read of an empty receive FIFO returns the
//    last value read again (underrun); a frame for which the transmit FIFO
//    lacks an entry sends 0 for it (a "dry" frame). A received sample that
//    finds the receive FIFO full is lost and counted, not logged (it is the
//    normal state of a receiver nobody reads, as in polling mode).
//  - DMA requests: with IISFCON bit 11 and IISCON bit 5 the transmit FIFO asks
//    the BDMA for a unit whenever it has room; with bit 10 and bit 4 the
//    receive FIFO asks while it holds data. Served transfers are immediate.
//  - IISCON read-only bits: 8 channel being shifted (0 left in the first half
//    of each frame, 1 right in the second), 7
//    transmit FIFO ready (has room), 6 receive FIFO ready (holds data).
//  - Every transmitted frame goes to the frame sinks (the codec) and to the
//    stream sink (WAV file and/or in-memory capture), dry frames as silence.
//    Received samples come from the receive source (the codec's ADC).
// Not modelled: slave mode (no external clock on this board: the interface
// does not run, reported once), the bit-level serial format (IISMOD bits 5, 4
// and 1..0 are kept and read back), 8-bit channels (treated as 16-bit,
// reported once), the IIS pins' port configuration, DMA transfer time.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/mmio.h"
#include "core/scheduler.h"
#include "core/wav.h"

namespace sim {

class Board;
class Bdma;

class Iis : public MmioDevice {
 public:
  static constexpr uint32_t kBase = 0x01d18000;
  static constexpr uint32_t kFifoAddr = kBase + 0x10;
  static constexpr unsigned kFifoDepth = 8;

  explicit Iis(Board& board);
  const char* name() const override { return "IIS"; }
  uint32_t read(uint32_t offset, unsigned size) override;
  void write(uint32_t offset, uint32_t value, unsigned size) override;
  // IISFCON's counts change only at frame starts (the frame event) and on
  // CPU writes; IISMOD and IISPSR are plain. Not IISCON (its channel bit
  // follows the time within the frame) nor IISFIF (a read pops).
  bool stable_between_events(uint32_t offset) const override {
    uint32_t r = offset & ~3u;
    return r == 0x04 || r == 0x08 || r == 0x0c;
  }

  // --- wiring -----------------------------------------------------------
  // Each transmitted frame, at the virtual time it starts; `dry` when the
  // transmit FIFO lacked an entry for it.
  using FrameSink = std::function<void(const AudioFrame& f, Picos t, bool dry)>;
  void add_frame_sink(FrameSink fn) { sinks_.push_back(std::move(fn)); }
  // Supplies the frame the codec sends for the next receive frame.
  void set_receive_source(std::function<AudioFrame()> fn) { source_ = std::move(fn); }
  void set_dma(Bdma* dma) { dma_ = dma; }
  void set_clock_enabled(bool on);
  // The BDMA calls this when a channel becomes enabled: pending requests are
  // served at once.
  void dma_poll() { sync(); service_dma(); }

  // --- state ------------------------------------------------------------
  void sync();  // brings the FIFOs up to the current virtual time
  bool running() const { return running_; }
  double frame_rate() const;   // fs of the current settings (Hz), 0 if mclk is 0
  double codeclk_hz() const;   // CODECLK pin rate
  Picos frame_period() const;  // 1/fs in picoseconds (rounded)
  unsigned tx_count() { sync(); return tx_.n; }
  unsigned rx_count() { sync(); return rx_.n; }

  struct Stats {
    uint64_t frames_sent = 0;    // transmitted frames, dry ones included
    uint64_t dry_frames = 0;     // frames for which the tx FIFO lacked an entry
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
  bool open_stream_wav(const std::string& path, std::string& error);
  void close_stream_wav() { stream_wav_.close(); }
  // Keeps every transmitted frame in memory from now on (tests).
  void start_capture() { capture_on_ = true; captured_.clear(); }
  const std::vector<StreamFrame>& captured() { sync(); return captured_; }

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
  void reconfigure();
  Picos frame_time(uint64_t k) const;
  void rearm(Picos t);
  void do_frame(Picos t);
  void service_dma();
  void report_once(const std::string& what);
  bool tx_on() const { return (iismod_ & 0x80) && (iisfcon_ & 0x200) && !(iiscon_ & 0x8); }
  bool rx_on() const { return (iismod_ & 0x40) && (iisfcon_ & 0x100) && !(iiscon_ & 0x4); }

  Board& board_;
  Scheduler::Slot slot_;
  uint32_t iiscon_ = 0, iismod_ = 0, iispsr_ = 0, iisfcon_ = 0;
  bool clock_on_ = true;
  bool running_ = false;
  Picos base_ = 0;      // time the current run of slots started
  uint64_t k_ = 0;      // next frame index since base_
  uint32_t div_ = 2, ratio_ = 256;
  Fifo tx_, rx_;
  uint16_t last_rx_ = 0;
  bool in_dma_ = false, syncing_ = false;
  Bdma* dma_ = nullptr;
  std::vector<FrameSink> sinks_;
  std::function<AudioFrame()> source_;
  Stats stats_;
  WavWriter stream_wav_;
  bool capture_on_ = false;
  std::vector<StreamFrame> captured_;
  std::set<std::string> reported_;
};

}  // namespace sim
