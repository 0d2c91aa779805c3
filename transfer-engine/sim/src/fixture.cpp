/*
 * Builds a simulated device from a JSON fixture. Both load_fixture overloads end in load_into,
 * which walks the sections in a fixed order and fills the port through SimPort's own methods, so a
 * fixture meets the same checks as direct calls. Device, storage and object descriptions are
 * wrapped in a Node, which refuses unknown keys, checks types and carries a path such as
 * storages[0].objects[2] into the error text. Errors travel up as results; the first one returned
 * ends the load and the half-filled port is dropped.
 */
#include "porvale/sim/fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "base64.hpp"

namespace porvale::sim {
namespace {

using engine::EngineError;
using nlohmann::json;
namespace fs = std::filesystem;

// Puts the place before the reason, as in "fixture: storages[0].objects[2]: must be an object".
EngineError bad(const std::string& where, const std::string& why) {
  return EngineError::other(fmt::format("fixture: {}: {}", where, why));
}

// Typed access to one JSON object of the fixture, naming its place in every error.
class Node {
 public:
  // Refers to `j` without copying it, so the JSON must outlive the Node. The loaders pass parts of
  // the fixture, which lives for the whole load.
  Node(const json& j, std::string where) : j_(j), where_(std::move(where)) {}

  [[nodiscard]] const std::string& where() const { return where_; }
  // For a value that is not an object contains() answers false, and the typed getters would then
  // return their fallbacks. The loaders therefore call only() before they read a key.
  [[nodiscard]] bool has(const char* key) const { return j_.contains(key); }
  [[nodiscard]] const json& at(const char* key) const { return j_.at(key); }

  // Refusing unknown keys makes a misspelling such as "capacty" fail the load, where it would
  // otherwise leave the default in force unnoticed.
  engine::Status only(const std::set<std::string>& keys) const {
    if (!j_.is_object()) return engine::fail(bad(where_, "must be an object"));
    for (const auto& [key, value] : j_.items())
      if (!keys.contains(key)) return engine::fail(bad(where_, fmt::format("unknown key \"{}\"", key)));
    return {};
  }
  // Only an absent key gives the fallback; a key that is present with another type, null included,
  // is an error.
  engine::Result<std::string> text(const char* key, std::string fallback) const {
    if (!has(key)) return fallback;
    if (!at(key).is_string()) return engine::fail(bad(where_, fmt::format("\"{}\" must be a text", key)));
    return at(key).get<std::string>();
  }
  engine::Result<bool> flag(const char* key, bool fallback) const {
    if (!has(key)) return fallback;
    if (!at(key).is_boolean()) return engine::fail(bad(where_, fmt::format("\"{}\" must be true or false", key)));
    return at(key).get<bool>();
  }
  // A whole number, written as a JSON number or as a text in decimal or "0x" hexadecimal.
  engine::Result<std::uint64_t> number(const char* key, std::uint64_t fallback, std::uint64_t max = UINT64_MAX) const {
    // The fallback is returned without the check against `max`, so the caller must pass one that
    // is in range.
    if (!has(key)) return fallback;
    const auto& v = at(key);
    std::uint64_t n = 0;
    // JSON built in C++ from a signed int is stored as signed, so a non-negative one is accepted
    // beside the unsigned kind. A fraction or a float such as 3.0 matches neither and ends in the
    // last branch.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      n = v.get<std::uint64_t>();
    } else if (v.is_string()) {
      const auto s = v.get<std::string>();
      std::size_t used = 0;
      try {
        // Base 0 lets the prefix choose the base, so "0x10" and "16" both give 16.
        n = std::stoull(s, &used, 0);
      } catch (const std::exception&) {
        // stoull throws for text without digits and for values beyond 64 bits. Zero makes the
        // length comparison below fail in both cases.
        used = 0;
      }
      // The whole text must be used up: "12ab" stops with `used` at 2 of 4 characters. A leading
      // minus is refused here because stoull accepts it and would turn "-1" into the largest
      // value.
      if (s.empty() || used != s.size() || s.front() == '-')
        return engine::fail(bad(where_, fmt::format("\"{}\" is not a number: \"{}\"", key, s)));
    } else {
      return engine::fail(bad(where_, fmt::format("\"{}\" must be a whole number >= 0", key)));
    }
    if (n > max) return engine::fail(bad(where_, fmt::format("\"{}\" is too large", key)));
    return n;
  }

 private:
  const json& j_;
  std::string where_;
};

// Evaluates `expr` once, then either returns its error from the enclosing function or declares
// `var` with the value moved out. It expands to several statements and leaves two names in the
// scope, so it needs a braced block and cannot stand as the sole body of an if.
#define PV_TRY(var, expr)                              \
  auto var##_r = (expr);                               \
  if (!var##_r) return engine::fail(var##_r.error()); \
  auto var = std::move(*var##_r)

// Supplies the seed of a file that gives none. It depends on the name alone, so reloading a
// fixture yields the same seed, and equal names in different folders share one.
std::uint64_t name_seed(const std::string& name) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which would make
  // the hash depend on the platform's char.
  for (const unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The USB listing of a device; product and serial are a text, or null for a device that
// gives no USB string, and default to `product` and `serial`.
engine::Result<engine::DeviceListing> load_listing(const Node& n, const std::string& product,
                                                   const std::string& serial) {
  engine::DeviceListing listing;
  // The 0xFFFF limits make the casts to 16 bits below lossless.
  PV_TRY(vendor, n.number("vendor_id", 0x18D1, 0xFFFF));
  PV_TRY(product_id, n.number("product_id", 0x4EE1, 0xFFFF));
  PV_TRY(location, n.number("location_id", 0x14200000));
  listing.vendor_id = static_cast<std::uint16_t>(vendor);
  listing.product_id = static_cast<std::uint16_t>(product_id);
  listing.location_id = location;
  for (const auto& [key, field, fallback] : {std::tuple{"product", &listing.product, &product},
                                             std::tuple{"serial", &listing.serial, &serial}}) {
    // A null takes neither branch, so the field keeps the state it has in a new listing.
    if (!n.has(key)) {
      *field = *fallback;
    } else if (!n.at(key).is_null()) {
      PV_TRY(value, n.text(key, {}));
      *field = value;
    }
  }
  return listing;
}

engine::Status load_device(SimPort& port, const Node& n) {
  if (auto ok = n.only({"manufacturer", "model", "serial_number", "device_version", "vendor_id", "product_id",
                        "product", "serial", "location_id"});
      !ok)
    return ok;
  // Starting from the port's current info lets keys that are left out keep the values it already
  // has.
  auto info = port.device_info();
  PV_TRY(manufacturer, n.text("manufacturer", info.manufacturer));
  PV_TRY(model, n.text("model", info.model));
  PV_TRY(serial_number, n.text("serial_number", info.serial_number));
  PV_TRY(device_version, n.text("device_version", info.device_version));
  port.set_device_info({manufacturer, model, serial_number, device_version});
  // The values just read serve as defaults, so a device that gives only "model" also shows that
  // model as its USB product.
  PV_TRY(listing, load_listing(n, model, serial_number));
  port.set_listing(listing);
  return {};
}

engine::Status load_capabilities(SimPort& port, const Node& n) {
  if (auto ok = n.only({"move", "rename", "partial", "exclusive_claim"}); !ok) return ok;
  // Unlike load_device, this replaces the whole set: a key that is left out goes to the fallback
  // written here, whatever the port had before.
  SimCapabilities caps;
  PV_TRY(move, n.flag("move", true));
  PV_TRY(rename, n.flag("rename", true));
  PV_TRY(partial, n.text("partial", "64"));
  PV_TRY(exclusive_claim, n.flag("exclusive_claim", false));
  caps.move = move;
  caps.rename = rename;
  caps.exclusive_claim = exclusive_claim;
  if (partial == "64") caps.partial = PartialReads::Bits64;
  else if (partial == "32") caps.partial = PartialReads::Bits32;
  else if (partial == "none") caps.partial = PartialReads::None;
  else return engine::fail(bad(n.where(), "\"partial\" is \"64\", \"32\" or \"none\""));
  // Reached only when all keys were valid, so a bad one leaves the port's capabilities as they
  // were.
  port.set_capabilities(caps);
  return {};
}

// With neither key present the result is an empty vector, not an error, so callers that need to
// tell the two apart test for the keys first.
engine::Result<std::vector<std::uint8_t>> bytes_of(const Node& n, const char* text_key, const char* base64_key) {
  if (n.has(text_key) && n.has(base64_key))
    return engine::fail(bad(n.where(), fmt::format("give \"{}\" or \"{}\", not both", text_key, base64_key)));
  if (n.has(base64_key)) {
    PV_TRY(encoded, n.text(base64_key, {}));
    auto decoded = detail::base64_decode(encoded);
    if (!decoded) return engine::fail(bad(n.where(), fmt::format("\"{}\" is not valid Base64", base64_key)));
    return std::move(*decoded);
  }
  // The text's bytes are taken as they stand, without a terminator: "abc" gives three bytes.
  PV_TRY(text, n.text(text_key, {}));
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Declared ahead because load_object and load_objects call each other for nested folders.
engine::Status load_objects(SimPort& port, std::uint32_t storage, std::optional<std::uint32_t> parent, const json& list,
                            const std::string& where);

engine::Status load_generated(SimPort& port, std::uint32_t storage, std::uint32_t parent, const Node& g) {
  if (auto ok = g.only({"count", "prefix", "suffix", "size", "seed", "start", "digits"}); !ok) return ok;
  PV_TRY(count, g.number("count", 0, 10'000'000));
  PV_TRY(prefix, g.text("prefix", ""));
  PV_TRY(suffix, g.text("suffix", ""));
  PV_TRY(size, g.number("size", 0));
  PV_TRY(seed, g.number("seed", 1));
  PV_TRY(start, g.number("start", 1));
  // The default width is that of the last number, which gives names of equal length that sort in
  // numeric order: start 8 with count 3 ends at 10, so the files are 08, 09 and 10. A count of
  // zero is handled apart because count - 1 would wrap around.
  const auto widest = std::to_string(start + (count == 0 ? 0 : count - 1)).size();
  PV_TRY(digits, g.number("digits", widest, 20));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto name = fmt::format("{}{:0{}}{}", prefix, start + i, digits, suffix);
    // The seed moves on with the file, so each one gets its own: with seed 1 and start 5, file 5
    // has seed 1 and file 6 has seed 2.
    auto added = port.add_file(storage, parent, name, seeded_content(seed + i, size));
    if (!added) return engine::fail(bad(g.where(), added.error().display()));
  }
  return {};
}

engine::Status load_object(SimPort& port, std::uint32_t storage, std::optional<std::uint32_t> parent, const Node& n) {
  if (auto ok = n.only({"name", "folder", "children", "generate", "size", "seed", "content", "content_base64",
                        "thumbnail", "thumbnail_base64", "format"});
      !ok)
    return ok;
  if (!n.has("name")) return engine::fail(bad(n.where(), "an object needs a \"name\""));
  PV_TRY(name, n.text("name", {}));
  PV_TRY(folder, n.flag("folder", false));
  PV_TRY(format, n.number("format", 0, 0xFFFF));
  const bool has_content = n.has("content") || n.has("content_base64");
  std::uint32_t handle = 0;
  if (folder) {
    // Keys that only make sense for a file are refused before the folder is added.
    for (const char* key : {"size", "seed", "content", "content_base64"})
      if (n.has(key)) return engine::fail(bad(n.where(), fmt::format("a folder has no \"{}\"", key)));
    // The folder goes in before its contents, because its handle is the parent they are added
    // under.
    auto added = port.add_folder(storage, parent, name);
    if (!added) return engine::fail(bad(n.where(), added.error().display()));
    handle = *added;
    // A folder may have both keys; the listed children are then added before the generated files.
    if (n.has("children"))
      if (auto ok = load_objects(port, storage, handle, n.at("children"), n.where() + ".children"); !ok) return ok;
    if (n.has("generate"))
      if (auto ok = load_generated(port, storage, handle, Node(n.at("generate"), n.where() + ".generate")); !ok)
        return ok;
  } else {
    if (n.has("children") || n.has("generate"))
      return engine::fail(bad(n.where(), "only a folder (\"folder\": true) has \"children\" or \"generate\""));
    // "content" fixes both the bytes and their number, so a size or seed beside it would
    // contradict it.
    if (has_content && (n.has("size") || n.has("seed")))
      return engine::fail(bad(n.where(), "give \"content\" or \"size\" with \"seed\", not both"));
    std::shared_ptr<const Content> content;
    if (has_content) {
      PV_TRY(bytes, bytes_of(n, "content", "content_base64"));
      content = bytes_content(std::move(bytes));
    } else {
      PV_TRY(size, n.number("size", 0));
      PV_TRY(seed, n.number("seed", name_seed(name)));
      content = seeded_content(seed, size);
    }
    // `format` is 0 when the key is absent, so presence is asked again here. Without the key
    // add_file gets nullopt and derives the format from the name, while an explicit 0 is passed on
    // as given.
    auto added = port.add_file(storage, parent, name, std::move(content),
                               n.has("format") ? std::optional(static_cast<std::uint16_t>(format)) : std::nullopt);
    if (!added) return engine::fail(bad(n.where(), added.error().display()));
    handle = *added;
  }
  // Applies to folders and files alike, since both branches above have set `handle`.
  if (n.has("thumbnail") || n.has("thumbnail_base64")) {
    PV_TRY(thumb, bytes_of(n, "thumbnail", "thumbnail_base64"));
    if (auto ok = port.set_thumbnail(handle, std::move(thumb)); !ok) return ok;
  }
  return {};
}

engine::Status load_objects(SimPort& port, std::uint32_t storage, std::optional<std::uint32_t> parent, const json& list,
                            const std::string& where) {
  if (!list.is_array()) return engine::fail(bad(where, "must be a list"));
  // Siblings are added in list order, and the index extends the error path: item 2 of
  // "storages[0].objects" becomes "storages[0].objects[2]".
  for (std::size_t i = 0; i < list.size(); ++i)
    if (auto ok = load_object(port, storage, parent, Node(list[i], fmt::format("{}[{}]", where, i))); !ok) return ok;
  return {};
}

// Fills a storage from a local folder: folders recursively, regular files read on demand,
// everything else (links, FIFOs, sockets, devices) skipped. Entries in name order.
engine::Status mirror(SimPort& port, std::uint32_t storage, std::optional<std::uint32_t> parent, const fs::path& dir,
                      const std::string& where) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // The error_code overloads report through `ec` instead of throwing. A failure on opening or
  // midway ends the loop, and the check after it rejects the partial list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return engine::fail(bad(where, fmt::format("cannot read {}: {}", dir.string(), ec.message())));
  // The iterator's order is unspecified; sorting makes the order of insertion the same from run to
  // run.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    struct stat st {};
    // lstat examines a link itself, so a link back to an outer folder cannot send the recursion in
    // circles. An entry that cannot be examined, such as one deleted since the listing, is passed
    // over without an error.
    if (::lstat(entry.c_str(), &st) != 0) continue;
    const auto name = entry.filename().string();
    if (S_ISDIR(st.st_mode)) {
      auto folder = port.add_folder(storage, parent, name);
      if (!folder) return engine::fail(bad(where, folder.error().display()));
      if (auto ok = mirror(port, storage, *folder, entry, where); !ok) return ok;
    } else if (S_ISREG(st.st_mode)) {
      auto file = port.add_file(storage, parent, name, file_content(entry, static_cast<std::uint64_t>(st.st_size)));
      if (!file) return engine::fail(bad(where, file.error().display()));
    }
  }
  return {};
}

engine::Status load_storage(SimPort& port, const Node& n, const fs::path& base) {
  if (auto ok = n.only({"id", "description", "capacity", "free", "access", "objects", "mirror"}); !ok) return ok;
  SimStorageSpec spec;
  // An id of 0, given or by default, leaves the choice to add_storage.
  PV_TRY(id, n.number("id", 0, 0xFFFFFFFF));
  PV_TRY(description, n.text("description", spec.description));
  PV_TRY(capacity, n.number("capacity", spec.capacity));
  // Read after the capacity, which caps the default: a small storage that gives no "free" does not
  // start with more free space than it can hold.
  PV_TRY(free, n.number("free", std::min(spec.free, capacity)));
  spec.id = static_cast<std::uint32_t>(id);
  spec.description = description;
  spec.capacity = capacity;
  spec.free = free;
  // Text is matched against the names; anything else goes to number(), which reports wrong types.
  // An absent key gives 0, the same as "read-write".
  if (n.has("access") && n.at("access").is_string()) {
    const auto access = n.at("access").get<std::string>();
    if (access == "read-write") spec.access = 0x0000;
    else if (access == "read-only") spec.access = 0x0001;
    else if (access == "read-only-delete") spec.access = 0x0002;
    else return engine::fail(bad(n.where(), "\"access\" is \"read-write\", \"read-only\", \"read-only-delete\" or 0, 1, 2"));
  } else {
    PV_TRY(access, n.number("access", 0, 2));
    spec.access = static_cast<std::uint16_t>(access);
  }
  auto storage = port.add_storage(spec);
  if (!storage) return engine::fail(bad(n.where(), storage.error().display()));
  // Both sources may be given: the local files go in first, then the listed objects, under the
  // same storage root.
  if (n.has("mirror")) {
    PV_TRY(folder, n.text("mirror", {}));
    // A relative folder is taken from `base`, not from the working directory of the process.
    const fs::path dir = fs::path(folder).is_absolute() ? fs::path(folder) : base / folder;
    if (auto ok = mirror(port, *storage, std::nullopt, dir, n.where() + ".mirror"); !ok) return ok;
  }
  if (n.has("objects"))
    if (auto ok = load_objects(port, *storage, std::nullopt, n.at("objects"), n.where() + ".objects"); !ok) return ok;
  return {};
}

// Sections take effect in the order of this function, not in that of the JSON text.
engine::Status load_into(SimPort& port, const json& fixture, const fs::path& base) {
  const Node root(fixture, "top level");
  if (auto ok = root.only({"device", "also_attached", "capabilities", "storages", "faults"}); !ok) return ok;
  if (root.has("device"))
    if (auto ok = load_device(port, Node(root.at("device"), "device")); !ok) return ok;
  if (root.has("also_attached")) {
    const auto& list = root.at("also_attached");
    if (!list.is_array()) return engine::fail(bad("also_attached", "must be a list"));
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Node n(list[i], fmt::format("also_attached[{}]", i));
      if (auto ok = n.only({"vendor_id", "product_id", "product", "serial", "location_id"}); !ok) return ok;
      // The default serials start at 2 and so differ from each other: entry 0 is SIM0002, entry 1
      // is SIM0003.
      PV_TRY(listing, load_listing(n, "Simulated Phone", fmt::format("SIM{:04}", i + 2)));
      port.add_attached(listing);
    }
  }
  if (root.has("capabilities"))
    if (auto ok = load_capabilities(port, Node(root.at("capabilities"), "capabilities")); !ok) return ok;
  if (root.has("storages")) {
    const auto& list = root.at("storages");
    if (!list.is_array()) return engine::fail(bad("storages", "must be a list"));
    for (std::size_t i = 0; i < list.size(); ++i)
      if (auto ok = load_storage(port, Node(list[i], fmt::format("storages[{}]", i)), base); !ok) return ok;
  }
  // Faults come last because a path in a fault is resolved to a handle when it is parsed, and a
  // "parent" fault changes the tree at once. Both need the storages to be filled already.
  if (root.has("faults")) {
    const auto& list = root.at("faults");
    if (!list.is_array()) return engine::fail(bad("faults", "must be a list"));
    for (std::size_t i = 0; i < list.size(); ++i)
      if (auto ok = port.add_fault(list[i]); !ok)
        return engine::fail(bad(fmt::format("faults[{}]", i), ok.error().display()));
  }
  return {};
}

}  // namespace

engine::Result<std::shared_ptr<SimPort>> load_fixture(const json& fixture, const fs::path& base,
                                                      std::shared_ptr<engine::Clock> clock) {
  auto port = std::make_shared<SimPort>(std::move(clock));
  // Access to JSON of an unexpected shape can still throw inside the loaders. Catching it here
  // turns it into a result like the other fixture errors.
  try {
    if (auto ok = load_into(*port, fixture, base); !ok) return engine::fail(ok.error());
  } catch (const json::exception& e) {
    return engine::fail(bad("top level", e.what()));
  }
  return port;
}

// Reads the file whole and passes its folder as `base`, so that a relative "mirror" is found
// beside the fixture.
engine::Result<std::shared_ptr<SimPort>> load_fixture(const fs::path& path, std::shared_ptr<engine::Clock> clock) {
  std::ifstream in(path);
  if (!in) return engine::fail(EngineError::other(fmt::format("cannot read fixture {}: {}", path.string(), std::strerror(errno))));
  std::stringstream text;
  text << in.rdbuf();
  json fixture;
  try {
    fixture = json::parse(text.str());
  } catch (const json::parse_error& e) {
    return engine::fail(EngineError::other(fmt::format("fixture {} is not valid JSON: {}", path.string(), e.what())));
  }
  auto port = load_fixture(fixture, path.parent_path(), std::move(clock));
  // The JSON overload does not know which file it was given, so the path is added to its message
  // here.
  if (!port) return engine::fail(EngineError::other(fmt::format("{} ({})", port.error().display(), path.string())));
  return port;
}

}  // namespace porvale::sim
