// libFuzzer target: arbitrary bytes as a page call's argument text, read by every
// argument reader the dispatcher uses. Nothing may crash, hang or throw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/arg_readers.hpp"

using porvale::app::ArgReader;
using porvale::app::Json;

namespace {

void read_all(const Json& v) {
  (void)porvale::app::read_u64(v);
  (void)porvale::app::read_text(v);
  (void)porvale::app::read_bool(v);
  (void)porvale::app::read_u64_list(v);
  (void)porvale::app::read_text_list(v);
  (void)porvale::app::read_text_map(v);
  (void)porvale::app::describe_json(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  read_all(args);
  if (args.is_object() || args.is_array())
    for (const auto& item : args) read_all(item);

  const ArgReader reader("walk", args);
  for (std::string_view key : {"storageId", "parentHandle", "tabId", "objectHandles", "paths", "fields", "args"}) {
    (void)reader.required(key, porvale::app::read_u64);
    (void)reader.required(key, porvale::app::read_text);
    (void)reader.required(key, porvale::app::read_bool);
    (void)reader.required(key, porvale::app::read_u64_list);
    (void)reader.required(key, porvale::app::read_text_list);
    (void)reader.required(key, porvale::app::read_text_map);
    (void)reader.optional_u64(key);
    (void)reader.required_value(key);
  }
  return 0;
}
