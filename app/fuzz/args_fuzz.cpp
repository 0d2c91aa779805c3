// libFuzzer target: arbitrary bytes as a page call's argument text, parsed the way both
// shells parse their input and read by every argument reader the dispatcher uses. The
// first byte may ask for an extreme built from the rest: the rest nested thousands of
// levels deep, or repeated into a value of megabytes. Nothing may crash, hang or throw,
// nothing parsed may nest deeper than the limit, and no complaint may echo a huge value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/arg_readers.hpp"
#include "shell/input_limits.hpp"

using porvale::app::frame::ArgReader;
using porvale::app::shell::Json;
using porvale::app::frame::Read;

namespace {

// A complaint quotes at most kMaxEchoBytes of a value, each byte escaped to at most six.
constexpr std::size_t kMaxComplaint = 6 * porvale::app::shell::kMaxEchoBytes + 200;

template <class T>
void check(const Read<T>& r) {
  if (!r && r.error().size() > kMaxComplaint) std::abort();
}

void read_all(const Json& v) {
  check(porvale::app::frame::read_u64(v));
  check(porvale::app::frame::read_text(v));
  check(porvale::app::frame::read_bool(v));
  check(porvale::app::frame::read_u64_list(v));
  check(porvale::app::frame::read_text_list(v));
  check(porvale::app::frame::read_text_map(v));
  if (porvale::app::frame::describe_json(v).size() > kMaxComplaint) std::abort();
}

// Builds the text to parse: the input as it is, or an extreme made from it.
std::string input_text(std::string_view data) {
  if (data.size() < 3) return std::string(data);
  const auto mode = static_cast<unsigned char>(data[0]);
  const std::size_t count = (static_cast<unsigned char>(data[1]) << 8 | static_cast<unsigned char>(data[2])) + 1;
  const std::string_view rest = data.substr(3);
  std::string out;
  switch (mode % 4) {
    case 1:  // arrays up to 65,536 deep around the rest
      out.append(count, '[').append(rest).append(count, ']');
      return out;
    case 2:  // objects keyed like arguments, as deep
      for (std::size_t i = 0; i < count; ++i) out += "{\"args\":";
      out.append(rest.empty() ? std::string_view("0") : rest).append(count, '}');
      return out;
    case 3: {  // the rest repeated into a text value of up to 4 MiB
      const std::size_t want = count * 64;
      out = "{\"storageId\":\"";
      while (out.size() < want && !rest.empty()) out.append(rest);
      out += "\",\"objectHandles\":[\"";
      out.append(want, 'x');
      out += "\"]}";
      return out;
    }
    default: return std::string(data.substr(1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = input_text(std::string_view(reinterpret_cast<const char*>(data), size));
  auto parsed = porvale::app::shell::parse_limited_json(text);
  if (!parsed) {
    if (parsed.error().size() > kMaxComplaint) std::abort();
    return 0;
  }
  // What the shells do with the arguments: copy them into the call and dump replies.
  const Json args = *parsed;
  if (porvale::app::shell::json_depth(args.dump(), SIZE_MAX) > porvale::app::shell::kMaxJsonDepth) std::abort();
  read_all(args);
  if (args.is_object() || args.is_array())
    for (const auto& item : args) read_all(item);

  const ArgReader reader("walk", args);
  for (std::string_view key : {"storageId", "parentHandle", "tabId", "objectHandles", "paths", "fields", "args"}) {
    check(reader.required(key, porvale::app::frame::read_u64));
    check(reader.required(key, porvale::app::frame::read_text));
    check(reader.required(key, porvale::app::frame::read_bool));
    check(reader.required(key, porvale::app::frame::read_u64_list));
    check(reader.required(key, porvale::app::frame::read_text_list));
    check(reader.required(key, porvale::app::frame::read_text_map));
    check(reader.optional_u64(key));
    (void)reader.required_value(key);
  }
  return 0;
}
