// s3cev40-sim: runs a firmware ELF on the simulated S3CEV40 board.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip/intc.h"
#include "core/board.h"

namespace {

const char* kUsage =
    "usage: s3cev40-sim [options] [FIRMWARE.elf]\n"
    "Runs the firmware on a simulated S3CEV40 board (S3C44B0X at up to 64 MHz).\n"
    "  --for DURATION   stop after this much virtual time (e.g. 500ms, 10s; default 2s)\n"
    "  --headless       no window (the only mode so far)\n"
    "  --help           this text\n"
    "Exit codes: 0 run ended as asked, 2 bad usage or unreadable input, 3 firmware fault.\n";

bool parse_duration(const char* s, sim::Picos& out) {
  char* end;
  double v = std::strtod(s, &end);
  if (end == s || v < 0) return false;
  std::string unit(end);
  double scale = unit == "s" || unit.empty() ? 1e12 : unit == "ms" ? 1e9 : unit == "us" ? 1e6 : 0;
  if (scale == 0) return false;
  out = static_cast<sim::Picos>(v * scale);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string firmware = S3CEV40_FIRMWARE;
  sim::Picos duration = sim::seconds(2);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--for" && i + 1 < argc) {
      if (!parse_duration(argv[++i], duration)) {
        std::fprintf(stderr, "s3cev40-sim: --for: bad duration '%s'\n", argv[i]);
        return 2;
      }
    } else if (a == "--headless") {
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "s3cev40-sim: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      firmware = a;
    }
  }

  sim::Board board;
  std::string error;
  if (!board.load_firmware(firmware, error)) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", error.c_str());
    return 2;
  }
  sim::StopReason why = board.run_for(duration);
  std::printf("[sim] stopped after %.3f s virtual time (%s), %llu instructions, pc %s, %s mode\n",
              board.now() / 1e12, sim::stop_reason_name(why),
              static_cast<unsigned long long>(board.instructions()),
              board.describe_pc(board.cpu().pc()).c_str(), sim::mode_name(board.cpu().cpsr()));
  if (board.fault()) {
    std::fprintf(stderr, "[sim] FAULT: %s\n", board.fault()->message.c_str());
    return 3;
  }
  return 0;
}
