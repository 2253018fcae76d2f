// The GDB stub and the TCP serial bridge of s3cev40-sim listen on the
// loopback address only: the kernel's table of listening sockets shows
// 127.0.0.1 for both ports, and a connection to any other address of the
// machine is refused.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "run_program.h"
#include "sim_test.h"

namespace {

using namespace fetest;

// Local addresses of the listening IPv4 sockets on `port` (from /proc/net/tcp).
std::vector<std::string> listeners(int port) {
  std::vector<std::string> out;
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    size_t colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
    if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
    uint32_t a = std::stoul(local.substr(0, colon), nullptr, 16);  // host byte order of the kernel's word
    in_addr ia{};
    ia.s_addr = a;
    out.push_back(inet_ntoa(ia));
  }
  return out;
}

// The machine's IPv4 addresses other than loopback.
std::vector<in_addr> other_addresses() {
  std::vector<in_addr> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
      in_addr a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
      if ((ntohl(a.s_addr) >> 24) != 127) out.push_back(a);
    }
  ::freeifaddrs(list);
  return out;
}

bool can_connect(in_addr a, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = a;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

TEST(Network, GdbStubAndSerialBridgeListenOnLoopbackOnly) {
  std::string dir = temp_dir("rel-net");
  int gdb = free_port(), uart = free_port();
  while (uart == gdb) uart = free_port();
  Child c({SIM_PROGRAM, "--headless", "--quiet", "--for", "1m", "--media", "none", "--gdb", std::to_string(gdb),
           "--uart", "tcp:" + std::to_string(uart), S3CEV40_FIRMWARE_ELF},
          dir);
  ASSERT_TRUE(Child::wait_for_text(c.err_path(), "UART0 listens on 127.0.0.1:" + std::to_string(uart), 20)) << c.err();
  for (int port : {gdb, uart}) {
    SCOPED_TRACE("port " + std::to_string(port));
    auto l = listeners(port);
    ASSERT_EQ(l.size(), 1u) << "one listening socket";
    EXPECT_EQ(l[0], "127.0.0.1");
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    auto others = other_addresses();
    for (in_addr a : others) EXPECT_FALSE(can_connect(a, port)) << "reachable on " << inet_ntoa(a);
    if (others.empty()) std::printf("no non-loopback IPv4 address on this machine: only /proc/net/tcp checked\n");
  }
  c.signal(SIGTERM);
  Result r = c.wait(20);
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
