// The benchmarks' command lines: a few optional words after the program's name. --help
// prints the usage; a word that is not what its place takes (a count of nothing among them,
// whose figures would be of nothing) stops the program with one line and the usage.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace porvale::bench {

// One optional word: its name in the usage and how it is read (a reason when it cannot be).
struct Arg {
  const char* name;
  std::function<std::optional<std::string>(const char*)> read;
};

// A whole number from `least` to `most`, stored in `out`.
inline Arg count_arg(const char* name, std::uint64_t& out, std::uint64_t least, std::uint64_t most) {
  return {name, [&out, name, least, most](const char* text) -> std::optional<std::string> {
            char* end = nullptr;
            errno = 0;
            const unsigned long long value = std::strtoull(text, &end, 10);
            if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value < least || value > most)
              return std::string(name) + " is a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most) + ", not '" + text + "'";
            out = value;
            return std::nullopt;
          }};
}

// One of `words`, stored in `out`.
inline Arg word_arg(const char* name, std::string& out, std::vector<std::string> words) {
  return {name, [&out, name, words](const char* text) -> std::optional<std::string> {
            for (const auto& w : words)
              if (w == text) {
                out = text;
                return std::nullopt;
              }
            std::string all;
            for (const auto& w : words) all += (all.empty() ? "" : " or ") + w;
            return std::string(name) + " is " + all + ", not '" + text + "'";
          }};
}

// Reads the command line into `args`' places: the exit status to stop with (0 after --help,
// 2 after a mistake), none when the run goes on.
inline std::optional<int> read_args(int argc, char** argv, const std::vector<Arg>& args, const char* about) {
  std::string usage = std::string("usage: ") + argv[0];
  for (const auto& a : args) usage += std::string(" [") + a.name + "]";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("%s\n%s\n", usage.c_str(), about);
    return 0;
  }
  std::optional<std::string> why;
  if (static_cast<std::size_t>(argc - 1) > args.size())
    why = std::string(args.empty() ? "takes no argument" : "too many arguments") + ", not '" + argv[args.size() + 1] + "'";
  for (int i = 1; !why && i < argc; ++i) why = args[static_cast<std::size_t>(i - 1)].read(argv[i]);
  if (!why) return std::nullopt;
  std::fprintf(stderr, "%s: %s\n%s\n", argv[0], why->c_str(), usage.c_str());
  return 2;
}

}  // namespace porvale::bench
