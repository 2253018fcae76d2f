#include "chip/iis.h"

#include "chip/bdma.h"
#include "core/board.h"

namespace sim {

namespace {
// Prescaler coding: 0..7 divide by 2..16 (even), 8..15 by 1..15 (odd).
uint32_t prescaler_divisor(uint32_t v) { return v < 8 ? 2 * (v + 1) : 2 * (v - 8) + 1; }
}  // namespace

Iis::Iis(Board& board) : board_(board) {
  slot_ = board_.scheduler().add_slot("IIS frame", [this] { sync(); });
  board_.on_mclk_change([this](uint32_t) { reconfigure(); });
}

void Iis::report_once(const std::string& what) {
  if (reported_.insert(what).second) board_.log("IIS: " + what);
}

double Iis::frame_rate() const {
  uint32_t div = prescaler_divisor((iispsr_ >> 4) & 0xf);
  uint32_t ratio = (iismod_ & 0x4) ? 384 : 256;
  return double(board_.mclk()) / div / ratio;
}

double Iis::codeclk_hz() const { return double(board_.mclk()) / prescaler_divisor(iispsr_ & 0xf); }

Picos Iis::frame_period() const {
  return static_cast<Picos>((static_cast<unsigned __int128>(div_) * ratio_ * kPicosPerSecond + board_.mclk() / 2) /
                            board_.mclk());
}

// Frame k starts (k + 1) frame periods after base_, exactly (no drift).
Picos Iis::frame_time(uint64_t k) const {
  unsigned __int128 num = static_cast<unsigned __int128>(k + 1) * div_ * ratio_ * kPicosPerSecond;
  return base_ + static_cast<Picos>(num / board_.mclk());
}

// Called on every register access: arming is skipped when nothing changed.
void Iis::rearm(Picos t) {
  Scheduler& s = board_.scheduler();
  if (s.armed(slot_) && s.due_time(slot_) == t) return;
  s.arm(slot_, t);
}

void Iis::set_clock_enabled(bool on) {
  if (on == clock_on_) return;
  clock_on_ = on;
  reconfigure();
}

// Settings changed: finish the frames due under the old ones, then restart
// the frame clock from now with the new ones.
void Iis::reconfigure() {
  sync();
  bool master = !(iismod_ & 0x100);
  bool run = (iiscon_ & 0x3) == 0x3 && clock_on_ && board_.mclk() > 0;
  if (run && !master) report_once("slave mode is not modelled (no external clock): the interface is idle");
  if (run && !(iismod_ & 0x8)) report_once("8-bit channels are not modelled: samples are handled as 16-bit");
  run = run && master;
  uint32_t div = prescaler_divisor((iispsr_ >> 4) & 0xf);
  uint32_t ratio = (iismod_ & 0x4) ? 384 : 256;
  if (run != running_ || div != div_ || ratio != ratio_) {
    running_ = run;
    div_ = div;
    ratio_ = ratio;
    base_ = board_.now();
    k_ = 0;
  }
  if (running_)
    rearm(frame_time(k_));
  else
    board_.scheduler().disarm(slot_);
  service_dma();
}

void Iis::sync() {
  if (syncing_) return;
  syncing_ = true;
  Picos now = board_.now();
  while (running_) {
    Picos t = frame_time(k_);
    if (t > now) break;
    ++k_;
    do_frame(t);
  }
  if (running_) rearm(frame_time(k_));
  syncing_ = false;
}

void Iis::do_frame(Picos t) {
  if (iismod_ & 0x80) {
    AudioFrame out{};
    bool dry = false;
    if (tx_on()) {  // FIFO off or channel idle: silence, not a fault
      dry = tx_.n < 2;
      if (tx_.n > 0) out.left = static_cast<int16_t>(tx_.pop());
      if (tx_.n > 0 && !dry) out.right = static_cast<int16_t>(tx_.pop());
    }
    ++stats_.frames_sent;
    if (dry) ++stats_.dry_frames;
    for (auto& fn : sinks_) fn(out, t, dry);
    if (stream_wav_.is_open()) {
      uint32_t fs = static_cast<uint32_t>(frame_rate() + 0.5);
      if (stream_wav_.rate() != fs) stream_wav_.set_rate(fs);
      stream_wav_.write(out);
    }
    if (capture_on_) captured_.push_back({out, t, dry});
  }
  if (rx_on()) {
    AudioFrame in = source_ ? source_() : AudioFrame{};
    for (int16_t v : {in.left, in.right}) {
      ++stats_.samples_received;
      if (rx_.n < kFifoDepth) {
        rx_.push(static_cast<uint16_t>(v));
      } else {
        ++stats_.rx_overflows;  // normal while nobody reads: counted, not logged
      }
    }
  }
  service_dma();
}

void Iis::service_dma() {
  if (!dma_ || in_dma_) return;
  in_dma_ = true;
  // Each served request moves one entry; a BDMA programmed the wrong way
  // round cannot make progress, hence the bound.
  for (unsigned i = 0; i < 2 * kFifoDepth; ++i) {
    bool tx_req = running_ && (iisfcon_ & 0x800) && (iiscon_ & 0x20) && tx_on() && tx_.n < kFifoDepth;
    bool rx_req = running_ && (iisfcon_ & 0x400) && (iiscon_ & 0x10) && rx_on() && rx_.n > 0;
    if (!(tx_req || rx_req) || !dma_->request(Bdma::kSourceIis)) break;
  }
  in_dma_ = false;
}

uint32_t Iis::read(uint32_t offset, unsigned size) {
  sync();
  uint32_t w = 0;
  switch (offset & ~3u) {
    case 0x00:
    {
      // Second half of the frame: the right channel is being shifted.
      Picos last = k_ == 0 ? base_ : frame_time(k_ - 1);
      bool right = running_ && board_.now() - last >= frame_period() / 2;
      w = (iiscon_ & 0x3f) | (right ? 0x100 : 0) | (tx_.n < kFifoDepth ? 0x80 : 0) | (rx_.n > 0 ? 0x40 : 0);
    }
      break;
    case 0x04: w = iismod_; break;
    case 0x08: w = iispsr_; break;
    case 0x0c: w = (iisfcon_ & 0xf00) | (tx_.n << 4) | rx_.n; break;
    case 0x10:
      if (!(iisfcon_ & 0x100)) {
        report_once("IISFIF read with the receive FIFO disabled");
        w = last_rx_;
      } else if (rx_.n == 0) {
        ++stats_.rx_underruns;
        report_once("IISFIF read of an empty receive FIFO (underrun): the last value is read again");
        w = last_rx_;
      } else {
        last_rx_ = rx_.pop();
        w = last_rx_;
        service_dma();
      }
      return size == 4 ? w : narrow_read(w, offset, size);
    default:
      report_once("access to unknown offset " + std::to_string(offset));
      return 0;
  }
  return narrow_read(w, offset, size);
}

void Iis::write(uint32_t offset, uint32_t value, unsigned size) {
  sync();
  switch (offset & ~3u) {
    case 0x00:
      iiscon_ = merge_write(iiscon_, offset, value, size) & 0x3f;
      reconfigure();
      break;
    case 0x04:
      iismod_ = merge_write(iismod_, offset, value, size) & 0x1ff;
      reconfigure();
      break;
    case 0x08:
      iispsr_ = merge_write(iispsr_, offset, value, size) & 0xff;
      reconfigure();
      break;
    case 0x0c: {
      uint32_t old = iisfcon_;
      iisfcon_ = merge_write(iisfcon_, offset, value, size) & 0xf00;
      if ((old & 0x200) && !(iisfcon_ & 0x200)) tx_.n = 0;
      if ((old & 0x100) && !(iisfcon_ & 0x100)) rx_.n = 0;
      service_dma();
      break;
    }
    case 0x10:
      // The sample travels in the low 16 bits, whatever the access size.
      if (!(iisfcon_ & 0x200)) {
        report_once("IISFIF write with the transmit FIFO disabled: dropped");
      } else if (tx_.n >= kFifoDepth) {
        ++stats_.tx_overruns;
        report_once("IISFIF write to a full transmit FIFO (overrun): the sample is dropped");
      } else {
        tx_.push(static_cast<uint16_t>(value));
      }
      break;
    default:
      report_once("access to unknown offset " + std::to_string(offset));
  }
}

bool Iis::open_stream_wav(const std::string& path, std::string& error) {
  return stream_wav_.open(path, 15625, error);
}

}  // namespace sim
