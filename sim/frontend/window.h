// The SDL2 window: the LCD panel, the keypad, the LEDs and 7-segment display,
// a status line, live audio. See window.cpp for the layout and the key map.
#pragma once
#include <memory>
#include <string>

namespace frontend {

class Session;

class Window {
 public:
  Window();
  ~Window();
  // Opens the window and the audio device; false with `error` when there is
  // no display (the caller then runs headless).
  bool open(int scale, double speed, std::string& error);
  // Becomes the session's front end: the shared run loop (scenario_run.h)
  // serves the window between slices (events, drawing, audio, keeping
  // virtual time at real time x speed) and while the board is held, and
  // scripts get its window commands. Closing the window ends the run.
  void attach(Session& session);
  // Leaves the session and reports the window's figures (speed, audio).
  void detach();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
