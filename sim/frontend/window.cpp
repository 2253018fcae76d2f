#include "window.h"
namespace frontend {
struct Window::Impl {};
Window::Window() = default;
Window::~Window() = default;
bool Window::open(int, double, std::string& error) { error = "not yet"; return false; }
int Window::run(Session&, const Script*) { return 0; }
}
