// Bad input gets a clear error, end to end through s3cev40-sim: broken
// firmware files, media directories with missing, short or overlapping
// files, a script with a bad line, a GDB client sending garbage and an
// endless line on the serial bridge. Where the run cannot go on: exit 2 and
// a message naming the file and the problem; files the run had written are
// complete and closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_program.h"
#include "sim_test.h"

namespace {

using namespace fetest;
namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void write_bytes(const std::string& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// A copy of the default media in dir/name, with `edit` applied.
std::string media_copy(const std::string& dir, const std::string& name,
                       const std::function<void(const std::string&)>& edit) {
  std::string m = dir + "/" + name;
  fs::remove_all(m);
  fs::copy(MEDIA_DIR, m, fs::copy_options::recursive);
  edit(m);
  return m;
}
void append(const std::string& file, const std::string& text) {
  std::ofstream f(file, std::ios::app);
  f << text;
}

TEST(BadInput, BrokenFilesStopTheRunNamingFileAndProblem) {
  std::string dir = temp_dir("rel-bad");
  std::vector<uint8_t> elf = read_bytes(S3CEV40_FIRMWARE_ELF);
  ASSERT_GT(elf.size(), 1000u);
  write_bytes(dir + "/truncated.elf", std::vector<uint8_t>(elf.begin(), elf.begin() + 1000));
  std::vector<uint8_t> x86 = elf;
  x86[18] = 3, x86[19] = 0;  // e_machine EM_386
  write_bytes(dir + "/x86.elf", x86);
  write_bytes(dir + "/text.elf", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::string missing = media_copy(dir, "missing", [](const std::string& m) { fs::remove(m + "/track05.raw"); });
  std::string empty = media_copy(dir, "empty", [](const std::string& m) { write_bytes(m + "/track06.raw", {}); });
  std::string short_bmp = media_copy(dir, "shortbmp", [](const std::string& m) {
    auto b = read_bytes(m + "/wallpaper1-main.bmp");
    b.resize(2000);
    write_bytes(m + "/wallpaper1-main.bmp", b);
  });
  std::string overlap = media_copy(dir, "overlap", [](const std::string& m) {
    append(m + "/manifest.txt", "0x0c500100 track13.raw\n");
  });
  std::string on_image = media_copy(dir, "onimage", [](const std::string& m) {
    append(m + "/manifest.txt", "0x0c100400 track12.raw\n");
  });
  std::string on_stacks = media_copy(dir, "onstacks", [](const std::string& m) {
    append(m + "/manifest.txt", "0x0c7fc000 track12.raw\n");
  });
  write_file(dir + "/bad.scn", "wait 10ms\nuart-log early.txt\nfrobnicate 3\n");
  struct Case {
    std::string elf, media, script;
    std::vector<std::string> want;  // in the message
  } cases[] = {
      {"truncated.elf", "none", "", {"truncated.elf", "past the end of the file"}},
      {"x86.elf", "none", "", {"x86.elf", "not an ARM executable"}},
      {"text.elf", "none", "", {"text.elf", "ELF"}},
      {"absent.elf", "none", "", {"absent.elf", "cannot open"}},
      {S3CEV40_FIRMWARE_ELF, missing, "", {"missing/manifest.txt:", "'track05.raw' not found"}},
      {S3CEV40_FIRMWARE_ELF, empty, "", {"empty/manifest.txt:", "'track06.raw' is empty"}},
      {S3CEV40_FIRMWARE_ELF, short_bmp, "", {"shortbmp/manifest.txt:", "'wallpaper1-main.bmp'", "is short"}},
      {S3CEV40_FIRMWARE_ELF, overlap, "", {"overlap/manifest.txt:", "'track13.raw'", "too long for the space"}},
      {S3CEV40_FIRMWARE_ELF, on_image, "", {"onimage/manifest.txt:", "'track12.raw'", "overlaps the firmware image"}},
      {S3CEV40_FIRMWARE_ELF, on_stacks, "", {"onstacks/manifest.txt:", "'track12.raw'", "stacks"}},
      {S3CEV40_FIRMWARE_ELF, "none", "bad.scn", {"bad.scn:3:", "frobnicate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elf + " / " + c.media + " / " + c.script);
    std::vector<std::string> args{SIM_PROGRAM, "--headless", "--quiet", "--for", "100ms", "--uart", "none",
                                  "--media", c.media, "--uart-log", "u.txt"};
    if (!c.script.empty()) args.insert(args.end(), {"--script", c.script});
    args.push_back(c.elf);
    write_file(dir + "/u.txt", "from an earlier run\n");
    Result r = run(args, dir, 60);
    EXPECT_EQ(r.code, 2) << r.err;
    for (const std::string& w : c.want) EXPECT_NE(r.err.find(w), std::string::npos) << "want: " << w << "\ngot: " << r.err;
    EXPECT_EQ(slurp(dir + "/u.txt"), "from an earlier run\n") << "a refused run leaves existing files alone";
  }
  EXPECT_FALSE(fs::exists(dir + "/early.txt")) << "the bad script was refused before it ran";
}

TEST(BadInput, FailedScriptLeavesItsOutputFilesComplete) {
  std::string dir = temp_dir("rel-bad-out");
  write_file(dir + "/fail.scn", "wait 1500ms\nexpect-uart \"never said\"\n");
  Result r = run({SIM_PROGRAM, "--headless", "--quiet", "--script", "fail.scn", "--media", MEDIA_DIR, "--uart",
                  "none", "--uart-log", "u.txt", "--audio-out", "a.wav", S3CEV40_FIRMWARE_ELF},
                 dir, 60);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("fail.scn:2: expect-uart"), std::string::npos) << r.err;
  std::string log = slurp(dir + "/u.txt");
  EXPECT_NE(log.find("Quelp Firmware"), std::string::npos) << "the console log is all there:\n" << log;
  std::vector<uint8_t> wav = read_bytes(dir + "/a.wav");
  ASSERT_GE(wav.size(), 44u);
  auto u32 = [&](size_t o) { return uint32_t(wav[o]) | uint32_t(wav[o + 1]) << 8 | uint32_t(wav[o + 2]) << 16 | uint32_t(wav[o + 3]) << 24; };
  EXPECT_EQ(u32(4), wav.size() - 8) << "RIFF size written at the close";
  EXPECT_EQ(u32(40), wav.size() - 44) << "data size written at the close";
}

int connect_local(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; ++i) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      return fd;
    }
    ::usleep(50000);
  }
  ::close(fd);
  return -1;
}
void send_all(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += size_t(n);
  }
}
// Reads until `until` is in the reply (or a time-out).
std::string recv_until(int fd, const std::string& until) {
  std::string got;
  char buf[4096];
  while (got.find(until) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}
std::string packet(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char t[4];
  std::snprintf(t, sizeof t, "#%02x", sum & 0xff);
  return "$" + body + t;
}

TEST(BadInput, GdbClientSendingGarbageIsRefusedAndTheStubGoesOn) {
  std::string dir = temp_dir("rel-gdb-garbage");
  int port = free_port();
  Child c({SIM_PROGRAM, "--headless", "--quiet", "--for", "10m", "--media", "none", "--uart", "none", "--gdb",
           std::to_string(port), S3CEV40_FIRMWARE_ELF},
          dir);
  int fd = connect_local(port);
  ASSERT_GE(fd, 0) << c.err();
  // A reply, acknowledged as the protocol asks (the stub waits for it).
  auto reply = [&](const std::string& raw) {
    if (!raw.empty()) send_all(fd, raw);
    std::string r = recv_until(fd, "#");
    char ch;
    while (r.find('#') != std::string::npos && r.size() < r.find('#') + 3 && ::recv(fd, &ch, 1, 0) == 1) r += ch;
    send_all(fd, "+");
    return r;
  };
  EXPECT_NE(reply("").find("$S05"), std::string::npos) << "the stop reported on connect";
  EXPECT_NE(reply(packet("?")).find("$S05"), std::string::npos) << "halted";
  // Noise, a packet with a wrong checksum, one with no hex checksum: refused
  // with '-'. Malformed arguments: an error reply. Never a crash or a hang.
  send_all(fd, "garbage\x01\x02\xff" + std::string("$qSupported#00"));
  EXPECT_NE(recv_until(fd, "-").find('-'), std::string::npos) << "bad checksum refused";
  send_all(fd, "$m0c100000,4#zz");
  EXPECT_NE(recv_until(fd, "-").find('-'), std::string::npos) << "checksum not hex: refused";
  EXPECT_NE(reply(packet("m0c1000zz,4")).find("$E"), std::string::npos) << "bad address: an error reply";
  EXPECT_NE(reply(packet("m0c100000")).find("$E"), std::string::npos) << "no length: an error reply";
  EXPECT_NE(reply(packet(std::string("X0c200000,4:\x7d", 14))).find("$E"), std::string::npos)
      << "escape at the end of binary data";
  EXPECT_NE(reply(packet("M0c200000,ffffffff:00")).find("$E"), std::string::npos) << "length and data disagree";
  std::string r = reply(packet("\x80\x81zzz"));
  EXPECT_NE(r.find("$#00"), std::string::npos) << "unknown command: empty reply, got " << r;
  // Still serving: a good request gets its answer.
  r = reply(packet("m0c100000,4"));
  EXPECT_NE(r.find("$"), std::string::npos);
  EXPECT_EQ(r.find("$E"), std::string::npos) << r;
  EXPECT_NE(reply(packet("D")).find("OK"), std::string::npos);
  ::close(fd);
  c.signal(SIGTERM);
  Result res = c.wait(30);
  EXPECT_EQ(res.code, 0) << res.err;
}

TEST(BadInput, EndlessSerialLineDoesNotStopTheRun) {
  std::string dir = temp_dir("rel-uart-long");
  int port = free_port();
  Child c({SIM_PROGRAM, "--headless", "--quiet", "--for", "10m", "--media", MEDIA_DIR, "--uart",
           "tcp:" + std::to_string(port), "--uart-log", "u.txt", S3CEV40_FIRMWARE_ELF},
          dir);
  ASSERT_TRUE(Child::wait_for_text(c.err_path(), "UART0 listens on", 20)) << c.err();
  int fd = connect_local(port);
  ASSERT_GE(fd, 0);
  send_all(fd, std::string(200000, 'A'));  // no newline: far more than any line buffer
  ASSERT_TRUE(Child::wait_for_text(dir + "/u.txt", "Quelp Firmware", 30)) << c.err();
  ::close(fd);
  c.signal(SIGTERM);
  Result r = c.wait(30);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("the firmware stopped"), std::string::npos) << r.err;
}

// A console line far longer than the firmware's 256-character line buffer,
// read by uart0_getint in checked mode (an overrun of the stack it lives on
// stops the run): the run goes on and the next lines are read whole.
TEST(BadInput, ConsoleLineLongerThanTheFirmwareBufferIsContained) {
  std::string dir = temp_dir("rel-uart-line");
  int port = free_port();
  Child c({SIM_PROGRAM, "--headless", "--quiet", "--checked", "--for", "10m", "--media", "none", "--uart",
           "tcp:" + std::to_string(port), simtest::test_image("uart_echo_int.elf")},
          dir);
  ASSERT_TRUE(Child::wait_for_text(c.err_path(), "UART0 listens on", 20)) << c.err();
  int fd = connect_local(port);
  ASSERT_GE(fd, 0);
  EXPECT_NE(recv_until(fd, "echo ready\n").find("echo ready"), std::string::npos);
  send_all(fd, std::string(1000, '1') + "\n42\n-7\n");
  std::string got = recv_until(fd, "n=-7\n");
  EXPECT_NE(got.find("n=42\nn=-7\n"), std::string::npos) << "the lines after the long one, whole:\n" << got;
  size_t first = got.find("n=");
  EXPECT_LT(first, got.find("n=42")) << "the long line gave one answer";
  ::close(fd);
  c.signal(SIGTERM);
  Result r = c.wait(30);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("the firmware stopped"), std::string::npos) << r.err;
}

}  // namespace
