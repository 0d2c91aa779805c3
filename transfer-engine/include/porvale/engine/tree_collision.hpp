// What a folder upload does when the name of the dropped folder itself is already taken
// in the destination folder, and how the rule is read from a command's JSON arguments.
// Inside the uploaded tree the rule plays no part: existing folders are merged into and
// files whose name is taken are skipped.
//
// JSON form: the rule's name as a string ("Refuse", "Merge", "Rename", case-sensitive), or
// an object with exactly one member whose key is that name and whose value is null. An
// absent `collision` member means Refuse; a null one is refused like any other bad value.
//
// The readers take the caller's describer of JSON values (what was found, for the
// complaint: `string "x"`, "integer `1`", "null", "map", ...), so the texts match the
// other argument readers of the program. They work with any nlohmann JSON type.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace porvale::engine {

enum class TreeCollision {
  Refuse = 0,  // fail when the name is taken
  Merge = 1,   // add into the folder that is already there
  Rename = 2,  // put the copy beside it under the next free name
};

inline constexpr std::array<std::string_view, 3> kTreeCollisionNames{"Refuse", "Merge", "Rename"};

[[nodiscard]] inline std::string_view tree_collision_name(TreeCollision c) {
  return kTreeCollisionNames[static_cast<std::size_t>(c)];
}

// The rule of that exact name; nullopt for any other text.
[[nodiscard]] inline std::optional<TreeCollision> tree_collision_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kTreeCollisionNames.size(); ++i) {
    if (kTreeCollisionNames[i] == name) return static_cast<TreeCollision>(i);
  }
  return std::nullopt;
}

using CollisionRead = tl::expected<TreeCollision, std::string>;

// The rule named `name`; `unit`, when given, is the member's value of the object form and
// must be null.
template <class JsonT, class Describe>
[[nodiscard]] CollisionRead visit_tree_collision_variant(std::string_view name, const JsonT* unit,
                                                         const Describe& describe) {
  auto rule = tree_collision_from_name(name);
  if (!rule) {
    return tl::unexpected(fmt::format("unknown variant `{}`, expected one of `Refuse`, `Merge`, `Rename`", name));
  }
  if (unit != nullptr && !unit->is_null()) {
    return tl::unexpected(fmt::format("invalid type: {}, expected unit", describe(*unit)));
  }
  return *rule;
}

// The object form: exactly one member, named after the rule, holding null.
template <class JsonT, class Describe>
[[nodiscard]] CollisionRead tree_collision_from_map(const JsonT& object, const Describe& describe) {
  if (object.size() != 1) return tl::unexpected(std::string("invalid value: map, expected map with a single key"));
  const auto member = object.begin();
  const std::string& key = member.key();
  return visit_tree_collision_variant(key, &member.value(), describe);
}

// The rule from a JSON value: a string or a single-key object.
template <class JsonT, class Describe>
[[nodiscard]] CollisionRead deserialize_tree_collision(const JsonT& value, const Describe& describe) {
  if (value.is_string()) {
    const auto& name = value.template get_ref<const typename JsonT::string_t&>();
    return visit_tree_collision_variant<JsonT>(name, nullptr, describe);
  }
  if (value.is_object()) return tree_collision_from_map(value, describe);
  return tl::unexpected(fmt::format("invalid type: {}, expected string or map", describe(value)));
}

// The `collision` member of an argument object: Refuse when the object has none.
template <class JsonT, class Describe>
[[nodiscard]] CollisionRead read_collision_member(const JsonT& object, std::string_view key,
                                                  const Describe& describe) {
  const auto found = object.find(std::string(key));
  if (found == object.end()) return TreeCollision::Refuse;
  return deserialize_tree_collision(*found, describe);
}

}  // namespace porvale::engine
