// The programs' command lines: --help and --version answer and stop with 0 whatever comes
// after them, anything else not taken stops with 2, one line and the usage, and the options
// a program takes come back with their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/about.hpp"
#include "programs/program_args.hpp"

namespace porvale::app::shell::gtk {
namespace {

// One option of each sort: an empty second field marks one that takes no value, a filled one names
// the value that must follow it.
constexpr ProgramOption kOptions[] = {
    {"--automation", "", "let a driver drive it"},
    {"--device", "FIXTURE", "run on that device"},
};
const ProgramUsage kUsage{"prog", "A program.", kOptions};

ProgramArgs read(std::vector<const char*> args) { return read_program_args(kUsage, args); }

TEST(ProgramArgs, TheUsageNamesEveryOption) {
  // kOptions lists neither --help nor --version, so usage_text adds both itself. The descriptions
  // line up after the longest left side, "--device FIXTURE", and two spaces.
  EXPECT_EQ(usage_text(kUsage),
            "usage: prog [--automation] [--device FIXTURE] [--help] [--version]\n"
            "A program.\n"
            "\n"
            "  --automation      let a driver drive it\n"
            "  --device FIXTURE  run on that device\n"
            "  --help            print this and stop\n"
            "  --version         print the version and stop\n");
}

TEST(ProgramArgs, HelpAndVersionAnswerAndStop) {
  // Built from the package's own name and version, so a new version does not break the test.
  const std::string version = frame::program_package().name + " " + frame::program_package().version + "\n";
  struct Case {
    std::vector<const char*> args;
    std::string out;
  };
  // Arguments are read from left to right: "--nonsense" after --help is never reached, and
  // "f.json" is taken as the value of --device before --version is seen.
  for (const auto& c : std::vector<Case>{{{"--help"}, usage_text(kUsage)},
                                          {{"--help", "--help"}, usage_text(kUsage)},
                                          {{"--automation", "--help", "--nonsense"}, usage_text(kUsage)},
                                          {{"--version"}, version},
                                          {{"--device", "f.json", "--version"}, version}}) {
    SCOPED_TRACE(c.args.size());
    const auto r = read(c.args);
    EXPECT_EQ(r.stop, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramArgs, WhatTheProgramDoesNotTakeStopsItWithTheUsage) {
  struct Case {
    std::vector<const char*> args;
    std::string line;
  };
  // Here the unknown argument comes first, so the --help after it no longer counts. A value must
  // be an argument of its own: "--device=f.json" is not split at the equals sign, and a lone
  // --device has nothing left to take.
  for (const auto& c : std::vector<Case>{{{"--verbose"}, "prog: unknown argument '--verbose'"},
                                          {{"-h"}, "prog: unknown argument '-h'"},
                                          {{""}, "prog: unknown argument ''"},
                                          {{"--automation", "extra"}, "prog: unknown argument 'extra'"},
                                          {{"--device=f.json"}, "prog: unknown argument '--device=f.json'"},
                                          {{"--nonsense", "--help"}, "prog: unknown argument '--nonsense'"},
                                          {{"--device"}, "prog: --device needs a FIXTURE after it"}}) {
    SCOPED_TRACE(c.line);
    const auto r = read(c.args);
    EXPECT_EQ(r.stop, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n" + usage_text(kUsage));
  }
}

TEST(ProgramArgs, TheOptionsTakenComeBackWithTheirValues) {
  EXPECT_TRUE(read({}).given.empty());
  const auto r = read({"--device", "--help", "--automation"});
  // No stop code means the program goes on to run; 0 would mean that --help had been answered
  // here.
  EXPECT_EQ(r.stop, std::nullopt) << "a value that looks like an option is still the value";
  // The options are compared in the order they were given, and one without a value is paired with
  // an empty string.
  EXPECT_EQ(r.given, (decltype(r.given){{"--device", "--help"}, {"--automation", ""}}));
}

}  // namespace
}  // namespace porvale::app::shell::gtk
