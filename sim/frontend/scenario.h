// Scenario scripts: one command a line, '#' starts a comment (outside
// quotes), all times virtual. Durations as in --for (500ms, 2s).
//
//   wait DUR                       run for DUR
//   wait-uart "TEXT" DUR           run until the console shows TEXT (after the
//                                  previous match); exit 4 if not within DUR
//   expect-uart "TEXT"             the console has shown TEXT (exit 1 if not)
//   uart-send "TEXT"               bytes to the firmware (\n \r \t \\ \" \xNN)
//   uart-log FILE                  copy the console to FILE from now on
//   calibrate [DUR]                the three calibration touches, each when its
//                                  prompt is shown; exit 4 if not done in DUR
//                                  (default 30s)
//   touch X Y [DUR]                pen down at screen (X,Y), held DUR (100ms)
//   touch-down X Y / touch-up      pen down (or moved) / lifted
//   key N [DUR]                    keypad key N (0-15) held DUR (80ms)
//   key-down N / key-up N
//   screenshot FILE.png            the panel now
//   expect-pixel X Y LEVEL         grey level (0 white - 15 black) at (X,Y)
//   expect-screen FILE.png         the panel equals a golden picture
//   expect-led N on|off            LED 0 (left) or 1 (right)
//   record-start FILE.wav / record-stop   codec output of the stretch between
//   echo "TEXT"                    a progress line
//   profile-reset                  --profile/--irq-report count from here on
//   save-state FILE                a snapshot of the whole board now (--load-state
//                                  starts a run there)
//   wait-until TIME                run until virtual time TIME since the run
//                                  began, exactly (e.g. 7.123456789012s); exit
//                                  1 if the run is past it already
//   auto-calibrate [SEED]          answer the calibration dialogue from now on
//                                  (as --auto-calibrate), touches drawn from
//                                  SEED (default --seed)
//   input-noise [SEED]             touch noise and key bounce from now on (as
//                                  --input-noise), drawn from SEED (--seed)
//   reset                          the board starts again, firmware and media
//                                  loaded anew (as the debugger's monitor
//                                  reset); virtual time goes on
// A session recorded with --record-session is a script of key-down/key-up,
// touch-down/touch-up, uart-send, the two settings above and reset, each
// after a wait-until its virtual time.
// Window only (the events go through SDL as if the user made them):
//   window-click X Y [DUR]         left button at window pixel (X,Y), held DUR (100ms)
//   window-mouse X Y down|up       left button pressed or released at (X,Y)
//   window-key C [DUR]             keyboard key C (one character of the key map), held DUR (80ms)
//   window-shot FILE.png           the whole window as drawn
// Relative output paths are taken from the output folder (--out, default the
// current folder); relative input paths (expect-screen) from the script's own
// folder. Lines are text: a NUL or another control byte (tabs and a final CR
// aside) is refused with its file, line and column.
// Where to aim: the LCD is 320 x 240 (x 0-319 left to right, y 0-239 top to
// bottom, levels 0 white - 15 black); the pad rectangles, their centres and
// what each key and pad does on each screen are in docs/scenarios.md.
// This file parses; scenario_run.h runs a parsed script.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace frontend {

struct Command {
  enum Kind {
    Wait, WaitUart, ExpectUart, UartSend, UartLog, Calibrate, Touch, TouchDown, TouchUp, Key, KeyDown,
    KeyUp, Screenshot, ExpectPixel, ExpectScreen, ExpectLed, RecordStart, RecordStop, Echo,
    WaitUntil, AutoCalibrate, InputNoise, Reset, WindowClick, WindowMouse, WindowKey, WindowShot, SaveState,
    ProfileReset
  };
  Kind kind;
  std::string file;  // the script
  int line = 0;
  sim::Picos duration = 0;
  std::string text;  // string argument or path
  int a = 0, b = 0, c = 0;
  std::optional<uint64_t> seed;  // auto-calibrate, input-noise
  std::string where() const { return file + ":" + std::to_string(line); }
};

struct Script {
  std::string file;
  std::vector<Command> commands;
};

// Parses script text; `file` names it in messages and anchors relative input
// paths. Every problem is reported before anything runs: false with
// `error` = "FILE:LINE: what is wrong".
bool parse_script(const std::string& text, const std::string& file, Script& out, std::string& error);
bool load_script(const std::string& path, Script& out, std::string& error);

}  // namespace frontend
