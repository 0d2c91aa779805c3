// A program's command line, read before anything else starts (GTK wants a display, and
// --help and --version must work without one): the options it takes, or the status it
// stops with once it has printed its usage, its version or what was wrong.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace porvale::app::shell::gtk {

struct ProgramOption {
  std::string_view name;   // "--device"
  std::string_view value;  // what it takes after it ("FIXTURE"), empty for none
  std::string_view help;   // one line for the usage
};

struct ProgramUsage {
  std::string_view program;  // as the usage names it: "porvale"
  std::string_view summary;  // one sentence under the usage line
  std::span<const ProgramOption> options;  // besides --help and --version, which every program takes
};

struct ProgramArgs {
  // The options given, by name: a value, or empty for an option that takes none.
  std::map<std::string, std::string, std::less<>> given;
  // Set when the program is to stop at once with this status, having printed `out` and `err`.
  std::optional<int> stop;
  std::string out;
  std::string err;
};

// The usage text: a usage line, the summary and each option with its help.
[[nodiscard]] std::string usage_text(const ProgramUsage& usage);

// Reads the arguments after the program's own name. --help prints the usage and --version
// the program's name and version, each with status 0; an argument the program does not take,
// or an option without its value, gets one line and the usage on standard error with status 2.
[[nodiscard]] ProgramArgs read_program_args(const ProgramUsage& usage, std::span<const char* const> args);

// Reads main's arguments and prints what the reading said; the status to stop with, if any.
[[nodiscard]] std::optional<int> stop_after_reading(const ProgramUsage& usage, int argc, char** argv,
                                                    ProgramArgs& read);

}  // namespace porvale::app::shell::gtk
