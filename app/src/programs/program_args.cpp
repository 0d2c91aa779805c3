/*
 * Reads the command line against a program's own options plus --help and --version.
 * read_program_args only returns a result, with the texts to print and perhaps an exit status;
 * stop_after_reading does the printing and tells main whether to end. An empty stop means the
 * program goes on.
 */
#include "programs/program_args.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "frame/about.hpp"

namespace porvale::app::shell::gtk {

namespace {

constexpr ProgramOption kHelp{"--help", "", "print this and stop"};
constexpr ProgramOption kVersion{"--version", "", "print the version and stop"};

std::string with_value(const ProgramOption& option) {
  return option.value.empty() ? std::string(option.name) : fmt::format("{} {}", option.name, option.value);
}

// A refusal stops with status 2 and sends the reason and the whole usage to the error stream.
ProgramArgs refused(const ProgramUsage& usage, std::string line) {
  ProgramArgs read;
  read.stop = 2;
  read.err = fmt::format("{}: {}\n{}", usage.program, line, usage_text(usage));
  return read;
}

}  // namespace

std::string usage_text(const ProgramUsage& usage) {
  std::vector<ProgramOption> all(usage.options.begin(), usage.options.end());
  all.push_back(kHelp);
  all.push_back(kVersion);
  std::string line = fmt::format("usage: {}", usage.program);
  std::size_t width = 0;
  for (const auto& option : all) {
    line += fmt::format(" [{}]", with_value(option));
    // The widest option sets the help column: next to "--device FIXTURE" (16 characters), "--help"
    // is padded to 16.
    width = std::max(width, with_value(option).size());
  }
  std::string text = fmt::format("{}\n{}\n\n", line, usage.summary);
  for (const auto& option : all) text += fmt::format("  {:<{}}  {}\n", with_value(option), width, option.help);
  return text;
}

// Arguments are judged from left to right and the first one that stops decides, so an unknown
// argument before --help is refused. An option given twice keeps its last value.
ProgramArgs read_program_args(const ProgramUsage& usage, std::span<const char* const> args) {
  ProgramArgs read;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == kHelp.name) {
      return ProgramArgs{{}, 0, usage_text(usage), {}};
    }
    if (arg == kVersion.name) {
      const auto package = frame::program_package();
      return ProgramArgs{{}, 0, fmt::format("{} {}\n", package.name, package.version), {}};
    }
    const auto known = std::find_if(usage.options.begin(), usage.options.end(),
                                    [arg](const ProgramOption& option) { return option.name == arg; });
    if (known == usage.options.end()) return refused(usage, fmt::format("unknown argument '{}'", arg));
    if (known->value.empty()) {
      read.given[std::string(arg)] = "";
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value whatever it looks like, so "--device --help" names
      // a fixture called "--help".
      read.given[std::string(arg)] = args[++i];
    } else {
      return refused(usage, fmt::format("{} needs a {} after it", arg, known->value));
    }
  }
  return read;
}

std::optional<int> stop_after_reading(const ProgramUsage& usage, int argc, char** argv, ProgramArgs& read) {
  // After the program's own name, when there is one.
  const std::vector<const char*> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
  read = read_program_args(usage, args);
  // Both texts are empty when the program is to go on, so nothing is printed then.
  std::fputs(read.out.c_str(), stdout);
  std::fputs(read.err.c_str(), stderr);
  return read.stop;
}

}  // namespace porvale::app::shell::gtk
