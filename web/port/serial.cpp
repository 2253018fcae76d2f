// frontend::SerialBridge for the web build: the page shows the console
// itself (through the Machine), so the bridge knows "none" and "stdio" (output
// only, for the module run under node) and refuses terminals and sockets.
#include "serial.h"

#include <unistd.h>

namespace frontend {

bool SerialBridge::open(const std::string& mode, std::string& error) {
  mode_ = mode;
  if (mode == "none" || mode == "stdio") return true;
  error = "--uart " + mode + ": the web build has no terminals or sockets (use none or stdio)";
  return false;
}

void SerialBridge::output(uint8_t byte) {
  if (mode_ == "stdio") (void)!::write(1, &byte, 1);
}

void SerialBridge::poll(const std::function<void(const std::string&)>&) {}
bool SerialBridge::wait_for_terminal(const std::function<bool()>&) { return true; }
void SerialBridge::close() {}
void SerialBridge::flush() {}
void SerialBridge::stop_watching() {}

}  // namespace frontend
