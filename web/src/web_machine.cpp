#include "web_machine.h"

#include <algorithm>
#include <cstdio>

#include "scenario.h"
#include "scenario_run.h"

namespace web {

namespace {

// The window's rules (window.cpp): a key held its debounce and a scan, the
// pen until its touch read is seen; the firmware not looking ends a press
// after max_hold.
constexpr frontend::PressHold::Rules kKeyHold{sim::ms(40), sim::ms(250), sim::ms(20)};
constexpr frontend::PressHold::Rules kPenHold{0, sim::ms(300), sim::ms(20)};

frontend::Options options_for(const MachineConfig& c) {
  frontend::Options opt;
  opt.firmware = c.firmware;
  opt.media = c.media;
  opt.headless = true;
  opt.uart = "none";  // the page reads the console from the machine
  opt.seed = c.seed;
  opt.auto_calibrate = c.auto_calibrate;
  opt.quiet = false;
  return opt;
}

}  // namespace

bool WebMachine::start(const MachineConfig& config, std::string& error) {
  auto s = std::make_unique<frontend::Session>(options_for(config));
  if (!s->start(error)) return false;
  config_ = config;
  session_ = std::move(s);
  console_sent_ = 0;
  failure_.clear();
  attach();
  return true;
}

void WebMachine::attach() {
  sim::Machine* io = &session_->machine();
  key_holds_.clear();
  for (int k = 0; k < 16; ++k)
    key_holds_.emplace_back(
        kKeyHold, [io, k] { return io->key_reads(k); },
        [io, k](bool down, int, int) { down ? io->key_down(k) : io->key_up(k); });
  pen_hold_ = std::make_unique<frontend::PressHold>(
      kPenHold, [io] { return io->touch_reads(); },
      [io](bool down, int x, int y) { down ? io->pen_down(x, y) : io->pen_up(); });
  session_->attach(this);
}

void WebMachine::update_holds() {
  sim::Picos t = now();
  for (frontend::PressHold& h : key_holds_) h.update(t);
  pen_hold_->update(t);
}

bool WebMachine::between_slices() {
  update_holds();
  return !hook_ || hook_();
}

int WebMachine::run_for(sim::Picos d) {
  if (!failure_.empty()) return frontend::kExitFirmware;
  update_holds();
  frontend::Session::Outcome o = session_->run_for(d);
  if (o != frontend::Session::Outcome::Fault) return -1;
  failure_ = session_->failure();
  return frontend::kExitFirmware;
}

void WebMachine::key(int k, bool down) {
  if (k < 0 || k > 15) return;
  down ? key_holds_[size_t(k)].press(now()) : key_holds_[size_t(k)].release(now());
}

void WebMachine::pen(int x, int y, bool down, bool moved) {
  x = std::clamp(x, 0, sim::kLcdWidth - 1);
  y = std::clamp(y, 0, sim::kLcdHeight - 1);
  if (moved)
    pen_hold_->move(now(), x, y);
  else if (down)
    pen_hold_->press(now(), x, y);
  else
    pen_hold_->release(now());
}

const std::vector<uint8_t>& WebMachine::panel() {
  session_->machine().lcd_levels(panel_);
  return panel_;
}

uint32_t WebMachine::indicators() const {
  const sim::Machine& io = session_->machine();
  return uint32_t(io.led(0)) | uint32_t(io.led(1)) << 1 | uint32_t(io.segs()) << 8;
}

uint16_t WebMachine::keys_down() const {
  uint16_t bits = 0;
  for (int k = 0; k < 16; ++k)
    if (key_holds_[size_t(k)].down()) bits |= uint16_t(1u << k);
  return bits;
}

std::string WebMachine::take_console() {
  const std::string& con = session_->machine().console();
  std::string fresh = con.substr(console_sent_);
  console_sent_ = con.size();
  return fresh;
}

int WebMachine::run_script(const std::string& text, const std::string& name, const std::string& out_dir,
                           const std::string& iis_out, std::string& message) {
  frontend::Script script;
  std::string error;
  // Usage errors are reported as the command line reports them.
  auto usage = [&](const std::string& e) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", e.c_str());
    message = e;
    return frontend::kExitUsage;
  };
  if (!frontend::parse_script(text, name, script, error)) return usage(error);
  // From power-on, as the command line runs a script.
  frontend::Options opt = options_for(config_);
  opt.auto_calibrate = false;
  opt.out_dir = out_dir;
  opt.iis_out = iis_out;
  auto s = std::make_unique<frontend::Session>(opt);
  if (!s->start(error) || !frontend::check_scenario(*s, script, error)) return usage(error);
  session_ = std::move(s);
  console_sent_ = 0;
  failure_.clear();
  attach();
  bool ended = false;  // as run_session without a front end: the script alone
  int code = frontend::run_scenario(*session_, script, ended);
  std::string ignored;
  session_->finish(ignored);  // the script's files complete, to be offered for download
  message = session_->first_failure();
  if (code == frontend::kExitFirmware) {
    failure_ = session_->failure();
    if (message.empty()) message = failure_;
  }
  return code;
}

}  // namespace web
