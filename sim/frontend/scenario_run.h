// The scenario interpreter: runs a parsed script (scenario.h) on a session,
// one small handler per command, and the run loop the window and headless
// mode share.
#pragma once
#include <string>

#include "scenario.h"
#include "session.h"

namespace frontend {

// Checks that every command of `script` has the model (or the window) it
// needs; false with `error` = "FILE:LINE: what is missing".
bool check_scenario(const Session& session, const Script& script, std::string& error);

// Runs `script`; returns the exit code it leads to (0 when it ran to its
// end) and, through `ended`, whether the run is over. A failure is reported
// as "FILE:LINE: what" on stderr and kept in Session::first_failure().
int run_scenario(Session& session, const Script& script, bool& ended);

// The run of every front end: the script if there is one, then, when there
// is none or (with a front end attached: the window stays open) once it has
// ended well, the board on until --for, a stop or a fault ends the run.
// Returns the exit code.
int run_session(Session& session, const Script* script);

}  // namespace frontend
