/*
 * Pins down how JSON arguments become the typed records of the transfer commands, down to the
 * wording of each complaint. Every reader is paired with a formatter, so a row of the main table
 * needs just a JSON text and one expected string, whether the record is read or refused. A record
 * may come as an object keyed by field name or as an array in declared order, and the same reader
 * takes both. Further tests cover the key lookup tables, lists of dragged objects, and JSON
 * assembled in C++ instead of parsed from text.
 */
#include "transfers/running/transfer_args.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

namespace porvale::app::transfers {
namespace {

using engine::TreeCollision;

// Reads `json` with `reader` and renders the outcome: "!<complaint>" or the record's
// fields in declared order, so one table covers every record.
using Render = std::function<std::string(const shell::Json&)>;

// Prints an absent value as "none", which keeps it apart from a handle of 0.
std::string opt(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "none"; }

// Each reader returns a different record type, so R is deduced from the function pointer and then
// hidden behind Render; that is what lets rows for different records share a table. The formatter
// runs only when the read succeeded.
template <class R, class F>
Render rendering(frame::Read<R> (*reader)(const shell::Json&), F fields) {
  // Both captures are copies because the returned function outlives this call: the renderers below
  // are built once and used later by the tests.
  return [reader, fields](const shell::Json& json) {
    auto r = reader(json);
    return r ? fields(*r) : "!" + r.error();
  };
}

// The quotes around text fields make an empty path visible: the unknown_members_ignored row
// expects "1 2 '' 3 false false false".
const Render kDownload = rendering(read_download_args, [](const DownloadArgs& a) {
  return fmt::format("{} {} '{}' {} {} {} {}", a.storage_id, a.object_handle, a.local_path, a.transfer_id,
                     a.delete_source, a.verify_checksum, a.overwrite);
});
const Render kDownloadFolder = rendering(read_download_folder_args, [](const DownloadFolderArgs& a) {
  return fmt::format("{} {} '{}' '{}' {} {} {}", a.storage_id, a.object_handle, a.name, a.local_dir, a.transfer_id,
                     a.verify_checksum, a.include_hidden);
});
const Render kUpload = rendering(read_upload_args, [](const UploadArgs& a) {
  return fmt::format("{} '{}' {} {} {} {} {}", a.storage_id, a.local_path, opt(a.parent_handle), a.transfer_id,
                     a.delete_source, a.verify_checksum, a.overwrite);
});
// The collision rule is printed by name, so the default shows up as "Refuse" when the field is
// left out.
const Render kUploadFolder = rendering(read_upload_folder_args, [](const UploadFolderArgs& a) {
  return fmt::format("{} '{}' {} {} {} {} {}", a.storage_id, a.local_dir, opt(a.parent_handle), a.transfer_id,
                     a.verify_checksum, a.include_hidden, engine::tree_collision_name(a.collision));
});
const Render kDrag = rendering(read_drag_object, [](const DragObject& a) {
  return fmt::format("{} {} '{}' {} {} {} {}", a.storage_id, a.object_handle, a.name, a.is_folder, a.transfer_id,
                     a.verify_checksum, a.epoch);
});

struct Case {
  const char* label;
  // Points at one of the renderers above, which live as long as the program, so a row does not
  // copy a std::function.
  const Render* reader;
  const char* json;
  const char* expected;
};

// In object form the keys are visited in byte order and a wrong type stops the read at once, so
// "delete_source" is blamed before "verify_checksum". Missing fields are looked for afterwards, in
// declared order: with just storage_id and transfer_id given, the complaint names object_handle.
// Unknown keys are skipped, which is why camel case keys end in a missing storage_id. Absent and
// null differ: an absent overwrite or epoch takes its default while null is refused, but a null
// parent_handle counts as none.
TEST(TransferArgs, RecordsReadStrictly) {
  // In array form a last field that has a default may be left off: six elements are enough for a
  // download, while a folder download needs all seven because include_hidden has no default.
  // Elements are read before the length is judged, so eight elements with "x" in seventh place
  // complain about "x" and not about the length. A collision is either a name or an object with
  // exactly one key whose value is null, so {"Rename":null} reads as Rename while {} and
  // {"Merge":1} fail.
  const Case cases[] = {
      // Object form: defaults, required fields, reading order.
      {"download_all", &kDownload,
       R"({"storage_id":1,"object_handle":2,"local_path":"/a","transfer_id":3,"delete_source":false,"verify_checksum":true,"overwrite":true})",
       "1 2 '/a' 3 false true true"},
      {"download_overwrite_absent", &kDownload,
       R"({"storage_id":1,"object_handle":2,"local_path":"/a","transfer_id":3,"delete_source":true,"verify_checksum":false})",
       "1 2 '/a' 3 true false false"},
      {"download_overwrite_null", &kDownload,
       R"({"storage_id":1,"object_handle":2,"local_path":"/a","transfer_id":3,"delete_source":true,"verify_checksum":false,"overwrite":null})",
       "!invalid type: null, expected a boolean"},
      {"empty_object", &kDownload, "{}", "!missing field `storage_id`"},
      {"camel_case_keys_are_unknown", &kDownload,
       R"({"storageId":1,"objectHandle":2,"localPath":"/a","transferId":3,"deleteSource":false,"verifyChecksum":false})",
       "!missing field `storage_id`"},
      {"type_error_beats_missing_field", &kDownload, R"({"verify_checksum":"yes"})",
       "!invalid type: string \"yes\", expected a boolean"},
      {"first_key_in_byte_order_decides", &kDownload, R"({"verify_checksum":"v","delete_source":"d"})",
       "!invalid type: string \"d\", expected a boolean"},
      {"first_missing_in_declared_order", &kDownload, R"({"storage_id":1,"transfer_id":3})",
       "!missing field `object_handle`"},
      {"unknown_members_ignored", &kDownload,
       R"({"zzz":[1,2],"storage_id":1,"object_handle":2,"local_path":"","transfer_id":3,"delete_source":false,"verify_checksum":false,"Overwrite":"x"})",
       "1 2 '' 3 false false false"},
      {"not_object_nor_array", &kDownload, "5", "!invalid type: integer `5`, expected struct DownloadArgs"},
      {"null_record", &kUploadFolder, "null", "!invalid type: null, expected struct UploadFolderArgs"},
      {"string_record", &kDrag, R"("x")", "!invalid type: string \"x\", expected struct DragObject"},
      // Numbers.
      {"u64_fraction", &kDownload, R"([1,2,"/a",3.0,false,false])", "!invalid type: floating point `3.0`, expected u64"},
      {"u64_exponent", &kDownload, R"([1,2,"/a",3e0,false,false])", "!invalid type: floating point `3.0`, expected u64"},
      {"u64_negative", &kDownload, R"([1,2,"/a",-1,false,false])", "!invalid value: integer `-1`, expected u64"},
      {"u64_max", &kDownload, R"([1,2,"/a",18446744073709551615,false,false])",
       "1 2 '/a' 18446744073709551615 false false false"},
      {"u64_string", &kDownload, R"([1,"2","/a",3,false,false])", "!invalid type: string \"2\", expected u64"},
      {"text_number", &kDownload, R"([1,2,7,3,false,false])", "!invalid type: integer `7`, expected a string"},
      // Array form: lengths.
      {"download_six", &kDownload, R"([1,2,"/a",3,false,true])", "1 2 '/a' 3 false true false"},
      {"download_seven", &kDownload, R"([1,2,"/a",3,false,true,true])", "1 2 '/a' 3 false true true"},
      {"download_five", &kDownload, R"([1,2,"/a",3,false])",
       "!invalid length 5, expected struct DownloadArgs with 7 elements"},
      {"download_empty", &kDownload, "[]", "!invalid length 0, expected struct DownloadArgs with 7 elements"},
      {"download_eight", &kDownload, R"([1,2,"/a",3,false,true,true,0])",
       "!invalid length 8, expected fewer elements in array"},
      {"element_error_before_length", &kDownload, R"([1,2,"/a",3,false,true,"x",0])",
       "!invalid type: string \"x\", expected a boolean"},
      {"folder_download_six", &kDownloadFolder, R"([1,2,"n","/d",3,false])",
       "!invalid length 6, expected struct DownloadFolderArgs with 7 elements"},
      {"folder_download_seven", &kDownloadFolder, R"([1,2,"n","/d",3,false,true])", "1 2 'n' '/d' 3 false true"},
      {"upload_two", &kUpload, R"([1,"/a"])", "!invalid length 2, expected struct UploadArgs with 7 elements"},
      {"upload_null_parent", &kUpload, R"([1,"/a",null,3,false,false,false])", "1 '/a' none 3 false false false"},
      {"upload_parent", &kUpload, R"([1,"/a",9,3,false,false])", "1 '/a' 9 3 false false false"},
      {"upload_parent_negative", &kUpload, R"([1,"/a",-9,3,false,false])",
       "!invalid value: integer `-9`, expected u64"},
      // Optional parent in the object form.
      {"upload_parent_absent", &kUpload,
       R"({"storage_id":1,"local_path":"/a","transfer_id":3,"delete_source":false,"verify_checksum":false})",
       "1 '/a' none 3 false false false"},
      {"upload_parent_null", &kUpload,
       R"({"storage_id":1,"local_path":"/a","parent_handle":null,"transfer_id":3,"delete_source":false,"verify_checksum":false})",
       "1 '/a' none 3 false false false"},
      // Collision rule.
      {"collision_absent", &kUploadFolder,
       R"({"storage_id":1,"local_dir":"/d","transfer_id":3,"verify_checksum":false,"include_hidden":true})",
       "1 '/d' none 3 false true Refuse"},
      {"collision_name", &kUploadFolder,
       R"({"storage_id":1,"local_dir":"/d","transfer_id":3,"verify_checksum":false,"include_hidden":true,"collision":"Merge"})",
       "1 '/d' none 3 false true Merge"},
      {"collision_unit_object", &kUploadFolder,
       R"({"storage_id":1,"local_dir":"/d","transfer_id":3,"verify_checksum":false,"include_hidden":true,"collision":{"Rename":null}})",
       "1 '/d' none 3 false true Rename"},
      {"collision_lower_case", &kUploadFolder,
       R"({"storage_id":1,"local_dir":"/d","transfer_id":3,"verify_checksum":false,"include_hidden":true,"collision":"merge"})",
       "!unknown variant `merge`, expected one of `Refuse`, `Merge`, `Rename`"},
      {"collision_empty_object", &kUploadFolder, R"([1,"/d",null,3,false,true,{}])",
       "!invalid value: map, expected map with a single key"},
      {"collision_two_keys", &kUploadFolder, R"([1,"/d",null,3,false,true,{"Merge":null,"Rename":null}])",
       "!invalid value: map, expected map with a single key"},
      {"collision_value_not_unit", &kUploadFolder, R"([1,"/d",null,3,false,true,{"Merge":1}])",
       "!invalid type: integer `1`, expected unit"},
      {"collision_null", &kUploadFolder, R"([1,"/d",null,3,false,true,null])",
       "!invalid type: null, expected string or map"},
      {"collision_six_elements", &kUploadFolder, R"([1,"/d",5,3,false,true])", "1 '/d' 5 3 false true Refuse"},
      // Dragged Objects.
      {"drag_epoch_absent", &kDrag,
       R"({"storage_id":1,"object_handle":2,"name":"a.jpg","is_folder":false,"transfer_id":4,"verify_checksum":true})",
       "1 2 'a.jpg' false 4 true 0"},
      {"drag_epoch_null", &kDrag,
       R"({"storage_id":1,"object_handle":2,"name":"a.jpg","is_folder":false,"transfer_id":4,"verify_checksum":true,"epoch":null})",
       "!invalid type: null, expected u64"},
      {"drag_six", &kDrag, R"([1,2,"a",true,4,false])", "1 2 'a' true 4 false 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Parsing the text keeps the kind of each number: 3.0 and 3e0 both become the floating point
    // value 3.0, hence the same complaint, while 3 stays an integer.
    EXPECT_EQ((*c.reader)(shell::Json::parse(c.json)), c.expected);
  }
}

// The tables give the zero-based place of a field in declared order, so the seventh field is 6. A
// key that differs in case, spelling or a trailing space gives nullopt.
TEST(TransferArgs, KeyTablesMatchWholeKeysExactly) {
  // Index 0 is a real answer, distinct from nullopt, so callers must test for presence and not for
  // a non-zero value.
  EXPECT_EQ(download_args_field_ident("storage_id"), 0u);
  EXPECT_EQ(download_args_field_ident("overwrite"), 6u);
  EXPECT_EQ(download_args_field_ident("storageId"), std::nullopt);
  EXPECT_EQ(download_args_field_ident("storage_id "), std::nullopt);
  EXPECT_EQ(download_folder_args_field_ident("include_hidden"), 6u);
  // Place 2 agrees with the array form, where [1,"/a",9,3,false,false] has the parent 9 as its
  // third element.
  EXPECT_EQ(upload_args_field_ident("parent_handle"), 2u);
  EXPECT_EQ(upload_folder_args_field_ident("collision"), 6u);
  EXPECT_EQ(upload_folder_args_field_ident("Collision"), std::nullopt);
  EXPECT_EQ(drag_object_field_ident("epoch"), 6u);
  EXPECT_EQ(drag_object_field_ident("is_folder"), 3u);
}

// One bad element fails the whole list: in third_lacks_name two good objects come first, and the
// result is still the error alone. The complaint does not say which element was at fault.
TEST(TransferArgs, DragObjectListsReadWholeOrNotAtAll) {
  struct ListCase {
    const char* label;
    const char* json;
    const char* error;  // "" for success
    // Compared only when a success is expected; the zeros in the failing rows are not looked at.
    std::size_t count;
  };
  const ListCase cases[] = {
      {"empty", "[]", "", 0},
      {"two_forms", R"([[1,2,"a",false,3,false],{"storage_id":1,"object_handle":5,"name":"b","is_folder":true,"transfer_id":4,"verify_checksum":false}])",
       "", 2},
      {"not_a_list", R"({"storage_id":1})", "invalid type: map, expected a sequence", 0},
      {"element_kind", R"([[1,2,"a",false,3,false], 7])", "invalid type: integer `7`, expected struct DragObject", 0},
      {"third_lacks_name",
       R"([[1,2,"a",false,3,false],[1,3,"b",false,4,false],{"storage_id":1,"object_handle":4,"is_folder":false,"transfer_id":5,"verify_checksum":false}])",
       "missing field `name`", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = read_drag_objects(shell::Json::parse(c.json));
    // Looks at the first character: a terminator there means the text is empty and the read must
    // succeed.
    if (*c.error) {
      ASSERT_FALSE(r);
      // This test calls the reader directly, so the complaint has no leading "!" as it does in the
      // table above.
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->size(), c.count);
    }
  }
}

// Parsed text stores a non-negative integer as unsigned, while a C++ int is stored as signed. A
// reader that accepted just the unsigned kind would pass the big table and fail here.
TEST(TransferArgs, RecordsBuiltInCodeReadLikeParsedOnes) {
  // Plain ints make signed JSON numbers; a non-negative one is a u64 all the same.
  const shell::Json built = {{"storage_id", 1}, {"object_handle", 2}, {"local_path", "/a"}, {"transfer_id", 3},
                      {"delete_source", false}, {"verify_checksum", true}};
  // The built record has no overwrite, so the last value printed is its default, false.
  EXPECT_EQ(kDownload(built), "1 2 '/a' 3 false true false");
  // The sign of the value decides, not how it is stored: -3 gets the same kind of complaint as the
  // parsed -1 in the u64_negative row.
  EXPECT_EQ(kDownload(shell::Json::array({1, 2, "/a", -3, false, true})), "!invalid value: integer `-3`, expected u64");
}

}  // namespace
}  // namespace porvale::app::transfers
