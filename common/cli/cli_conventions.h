// Command-line conventions shared by every program of the project:
//   --help (-h) prints the options and exits 0, --version prints
//   "PROGRAM VERSION" and exits 0; a usage error prints "PROGRAM: message"
//   naming the option, then a pointer to --help, on stderr and exits 2.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "../message_text.h"

namespace cli {

inline constexpr int kExitUsage = 2;

enum class Parsed { Run, Help, Version, Error };

// Gives `app` the common flags and layout. Unknown arguments are collected
// (not thrown) so that the error can say which kind of argument it was.
inline void conventions(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + S3CEV40_VERSION, "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.allow_extras();
  app.option_defaults()->disable_flag_override();  // "--flag=value" is an error, not a hidden switch
  app.get_formatter()->column_width(26);
}

// The first argument nobody took, as an error naming it; empty when none.
// A program of commands (subcommands) that got none was given a bad command.
inline std::string leftover_error(const CLI::App& app) {
  std::vector<std::string> rest = app.remaining(true);
  bool has_commands = !app.get_subcommands([](const CLI::App*) { return true; }).empty();
  if (rest.empty()) return has_commands && app.get_subcommands().empty() ? "missing command" : "";
  const std::string& a = rest.front();
  if (a.size() > 1 && a[0] == '-') return "unknown option '" + message_text(a.substr(0, a.find('='))) + "'";
  if (has_commands && app.get_subcommands().empty()) return "unknown command '" + message_text(a) + "'";
  return "unexpected argument '" + message_text(a) + "'";
}

// CLI11's messages for a missing value and for a value given to a flag,
// reworded so that they name the option the way the other errors do.
inline std::string reworded(const CLI::ParseError& e) {
  std::string m = e.what();
  const std::string override_tail = " was given a disallowed flag override";
  if (m.size() > override_tail.size() && m.ends_with(override_tail))
    return "--" + m.substr(0, m.size() - override_tail.size()) + " takes no value";
  size_t colon = m.find(": ");
  if (colon != std::string::npos && m.ends_with(" missing") && m.find(" required ", colon) != std::string::npos)
    return m.substr(0, colon) + " needs a value";
  return m;
}

// Parses argv. Help and Version leave the text to print in `text`, Error the
// message (it names the option or argument at fault).
inline Parsed parse(CLI::App& app, int argc, const char* const* argv, std::string& text) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    text = app.help();
    return Parsed::Help;
  } catch (const CLI::CallForAllHelp&) {
    text = app.help("", CLI::AppFormatMode::All);
    return Parsed::Help;
  } catch (const CLI::CallForVersion& e) {
    text = std::string(e.what()) + "\n";
    return Parsed::Version;
  } catch (const CLI::ParseError& e) {
    text = message_text(reworded(e));
    return Parsed::Error;
  }
  text = leftover_error(app);
  return text.empty() ? Parsed::Run : Parsed::Error;
}

// Prints a usage error the common way and returns the exit code for it.
inline int usage_error(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n(%s --help lists the options)\n", program.c_str(), message.c_str(), program.c_str());
  return kExitUsage;
}

// Ends the parse step of main: prints help or version to stdout, an error to
// stderr. Returns the exit code, or -1 when the program should run.
inline int finish_parse(const std::string& program, Parsed p, const std::string& text) {
  switch (p) {
    case Parsed::Run: return -1;
    case Parsed::Help:
    case Parsed::Version: std::fputs(text.c_str(), stdout); return 0;
    case Parsed::Error: return usage_error(program, text);
  }
  return kExitUsage;
}

}  // namespace cli
