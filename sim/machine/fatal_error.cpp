#include "machine/fatal_error.h"

#include "machine/board.h"

namespace sim {

namespace {

constexpr const char* kPrefix = "\n\n*** ERROR FATAL: ";
constexpr size_t kConsoleTail = 4096;  // console bytes kept in the fault text

class Watch : public FatalErrorWatch, public std::enable_shared_from_this<Watch> {
 public:
  Watch(Board& board, bool stop) : board_(board), stop_(stop) {}
  const FatalErrorReport& report() const override { return report_; }

  void install(uint32_t addr) {
    auto self = shared_from_this();
    timeout_slot_ = board_.scheduler().add_slot("fatal error report", [self] { self->raise(); });
    board_.add_watch(addr, [self](uint32_t) { self->entered(); });
    board_.peripherals().uart0.on_transmit([self](uint8_t) { self->sent(); });
  }

 private:
  const std::string& console() const { return board_.peripherals().uart0.transcript(); }

  void entered() {
    if (report_.reached) return;
    report_.reached = true;
    report_.at = board_.now();
    report_.cpsr = board_.cpu().cpsr();
    uint32_t p = board_.cpu().reg(0);
    for (int i = 0; i < 256; ++i) {
      uint8_t* c = board_.host_ptr(p + i, 1);
      if (!c || !*c) break;
      report_.message += static_cast<char>(*c);
    }
    expected_ = std::string(kPrefix) + report_.message;
    console_at_entry_ = console().size();
    if (stop_) board_.scheduler().arm(timeout_slot_, board_.now() + ms(100));
  }

  void sent() {
    if (!report_.reached || raised_) return;
    const std::string text = console();
    if (text.size() >= console_at_entry_ + expected_.size() &&
        text.compare(text.size() - expected_.size(), expected_.size(), expected_) == 0) {
      if (stop_) raise();
      else report_.console = text;
    }
  }

  void raise() {
    if (raised_) return;
    raised_ = true;
    board_.scheduler().disarm(timeout_slot_);
    report_.console = console();
    std::string tail = report_.console.size() > kConsoleTail
                           ? report_.console.substr(report_.console.size() - kConsoleTail)
                           : report_.console;
    board_.raise_fault(kFaultKind, "fatal error: " + report_.message + "\n--- console ---\n" + tail +
                                       "\n--- end of console ---\n");
  }

  Board& board_;
  bool stop_;
  FatalErrorReport report_;
  std::string expected_;
  size_t console_at_entry_ = 0;
  bool raised_ = false;
  Scheduler::Slot timeout_slot_ = -1;
};

}  // namespace

std::shared_ptr<FatalErrorWatch> watch_fatal_error(Board& board, bool stop) {
  auto addr = board.symbol("fatalerror");
  if (!addr) return nullptr;
  auto w = std::make_shared<Watch>(board, stop);
  w->install(*addr);
  return w;
}

}  // namespace sim
