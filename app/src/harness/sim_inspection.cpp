/*
 * Answers read-only questions about the simulated device, and also reads or clears its request
 * record. The caller is meant to test a line's operation with is_inspection and then pass it to
 * inspect, which builds one acknowledgement and adds the result to it. A problem is returned as an
 * error object in place of the acknowledgement. Paths are resolved by the port itself, except for
 * storage top levels, which folder_at matches by description.
 */
#include "harness/sim_inspection.hpp"

#include <fmt/format.h>

#include "session/base64.hpp"

namespace porvale::app::harness {

namespace {

shell::Json error_line(std::string text) { return shell::Json{{"error", std::move(text)}}; }

shell::Json object_json(const mtp::ObjectInfo& o) {
  return {{"handle", o.handle}, {"parent", o.parent}, {"storage_id", o.storage_id},
          {"name", o.name},     {"size", o.size},     {"folder", o.is_folder()}};
}

struct Place {
  std::uint32_t storage_id = 0;
  std::optional<std::uint32_t> folder;  // nullopt: the storage's top level
};

// "/<storage description>" is the storage's top level; anything deeper must be a folder.
std::optional<Place> folder_at(const sim::SimPort& sim, const std::string& path) {
  // Both "/Card" and "/Card/" name a top level: "Card" has no slash, and in "Card/" the slash at 4
  // is the last character, so both give the name "Card". If two storages share a description, the
  // first one listed wins.
  const std::string rest = path.starts_with('/') ? path.substr(1) : path;
  const auto slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 == rest.size()) {
    const std::string name = rest.substr(0, slash);
    for (const auto& s : sim.storages())
      if (s.description == name) return Place{s.id, std::nullopt};
    return std::nullopt;
  }
  // The port gets the path as sent, with any leading slash still on it. A file is refused here
  // because only a folder can be listed.
  auto found = sim.find(path);
  if (!found || !found->is_folder()) return std::nullopt;
  return Place{found->storage_id, found->handle};
}

std::optional<std::string> path_of(const shell::Json& line) {
  if (!line.contains("path") || !line.at("path").is_string()) return std::nullopt;
  return line.at("path").get<std::string>();
}

}  // namespace

// Keep this list in step with inspect, which treats any operation it has no branch for as
// "content".
bool is_inspection(const std::string& op) {
  return op == "find" || op == "children" || op == "content" || op == "requests" || op == "clear_requests";
}

shell::Json inspect(sim::SimPort& sim, const std::string& op, const shell::Json& line) {
  shell::Json ack = {{"ack", "sim"}, {"sim", op}};
  if (op == "requests") {
    // An empty answer would read as "nothing was asked".
    if (!sim.recording_requests())
      return error_line("the request record is off: the harness keeps it when started with --record-requests");
    ack["requests"] = sim.requests();
    return ack;
  }
  if (op == "clear_requests") {
    sim.clear_requests();
    return ack;
  }
  // The two record operations have already returned, so only the operations that look up an object
  // need a path.
  const auto path = path_of(line);
  if (!path) return error_line(fmt::format("a \"{}\" line needs a \"path\" text", op));
  if (op == "find") {
    const auto found = sim.find(*path);
    // A path that finds nothing is still an acknowledgement, with a null object, so a check can
    // confirm that something is absent.
    ack["object"] = found ? object_json(*found) : shell::Json(nullptr);
    return ack;
  }
  if (op == "children") {
    const auto place = folder_at(sim, *path);
    if (!place) return error_line(fmt::format("no folder at {}", *path));
    // Starting from an explicit array makes an empty folder answer [] and not null.
    shell::Json objects = shell::Json::array();
    for (const auto& o : sim.children(place->storage_id, place->folder)) objects.push_back(object_json(o));
    ack["objects"] = std::move(objects);
    return ack;
  }
  auto bytes = sim.content(*path);
  if (!bytes) return error_line(fmt::format("no content at {}: {}", *path, bytes.error().display()));
  ack["base64"] = session::base64_encode(*bytes);
  return ack;
}

}  // namespace porvale::app::harness
