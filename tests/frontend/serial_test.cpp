// The pty serial bridge: the device a terminal program opens reports the bit
// rate given with --uart-baud, so the program's own setting agrees with it.
#include "serial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(SerialBridge, PtyReportsTheGivenBitRate) {
  const struct {
    uint32_t baud;
    speed_t want;
  } cases[] = {
      {115200, B115200}, {57600, B57600},     {9600, B9600},   {50, B50},
      {4000000, B4000000}, {56000, B57600},  // not a termios speed: the nearest one
      {7, B50},          {3900000, B4000000},
  };
  for (const auto& c : cases) {
    frontend::SerialBridge bridge;
    std::string error;
    bridge.set_baud(c.baud);
    ASSERT_TRUE(bridge.open("pty", error)) << error;
    int fd = ::open(bridge.where().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << bridge.where();
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), c.want) << c.baud << " baud";
    EXPECT_EQ(cfgetospeed(&t), c.want) << c.baud << " baud";
    ::close(fd);
  }
}

}  // namespace
