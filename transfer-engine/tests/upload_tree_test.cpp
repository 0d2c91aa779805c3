// The folder upload: what is refused before any write, the top folder by the collision
// rule, the names inside the tree, what is left out, and the records of what it sent; and
// the collision rule as the page sends it. A run the world changes under is
// upload_tree_midrun_test.cpp's, a run the Device fails upload_tree_failures_test.cpp's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "porvale/engine/names.hpp"
#include "porvale/engine/tree_collision.hpp"
#include "porvale/engine/upload.hpp"

#include "upload_tree_fixture.hpp"

namespace porvale::engine {
namespace {

TEST_F(UploadTreeTest, WhatIsNotAPlainFolderIsRefusedBeforeAnyWrite) {
  write_file(tmp / "file.txt", "x");
  fs::create_directories(tmp / "real");
  write_file(tmp / "real" / "inside.txt", "x");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  // A pipe is neither a regular file nor a folder, yet it is expected to get the same refusal text
  // as a file.
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  struct Row {
    fs::path path;
    std::string error;
  };
  // The link is tried with and without a trailing slash because on POSIX systems a trailing slash
  // makes a path lookup follow the link, so a plain check of that spelling would see the real
  // folder behind it. The root folder is here because it has no last component to take a name
  // from.
  const Row rows[] = {
      {tmp / "file.txt", fmt::format("Invalid path: {} is a file; upload_file handles those", (tmp / "file.txt").string())},
      {tmp / "pipe", fmt::format("Invalid path: {} is a file; upload_file handles those", (tmp / "pipe").string())},
      {tmp / "link",
       fmt::format("Invalid path: {} is a link, and a link is not copied: what it points at may sit outside the "
                   "folder you dropped",
                   (tmp / "link").string())},
      {fs::path((tmp / "link").string() + "/"),
       fmt::format("Invalid path: {}/ is a link, and a link is not copied: what it points at may sit outside the "
                   "folder you dropped",
                   (tmp / "link").string())},
      {tmp / "missing", "IO error: No such file or directory"},
      {fs::path("/"), "Invalid path: unusable folder name: /"},
  };
  // The rows share one simulated port, so the two checks after the loop cover all six refusals at
  // once.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    auto r = run(row.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.display(), row.error);
  }
  EXPECT_EQ(writes(), 0u);
  EXPECT_TRUE(device_names().empty());
}

TEST_F(UploadTreeTest, TopFolderByTheCollisionRule) {
  write_file(tmp / "Photos" / "a.txt", "new a");
  struct Row {
    const char* label;
    Names before;  // folders in the destination ("=file" marks a file)
    TreeCollision rule;
    std::string error;  // empty: succeeds
    std::string lands_in;
  };
  // The rule decides only what happens when the name is taken. Rename counts upwards from 2 until
  // a name is free, so with Photos and Photos 2 present it lands in Photos 3. Merge needs a folder
  // to merge into and fails on a file, while Rename steps past a file just as it does past a
  // folder.
  const Row rows[] = {
      {"free name, Refuse", {}, TreeCollision::Refuse, "", "Photos"},
      {"taken, Refuse", {"Photos"}, TreeCollision::Refuse, "Photos already exists in this folder as a folder", ""},
      {"taken by a file, Refuse", {"=Photos"}, TreeCollision::Refuse, "Photos already exists in this folder", ""},
      {"taken, Rename", {"Photos", "Photos 2"}, TreeCollision::Rename, "", "Photos 3"},
      {"taken, Merge", {"Photos"}, TreeCollision::Merge, "", "Photos"},
      {"taken by a file, Merge", {"=Photos"}, TreeCollision::Merge,
       "Photos already exists in that folder as a file, so there is nothing to merge into", ""},
      {"taken by a file, Rename", {"=Photos"}, TreeCollision::Rename, "", "Photos 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row gets a fresh port and storage; otherwise the folders and request counts of earlier
    // rows would leak into the name search and the counts below.
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    const auto dest = add_folder("dest");
    for (const auto& name : row.before) {
      // The leading marker is stripped here, so "=Photos" puts a file called Photos in the
      // destination.
      if (name.starts_with("=")) {
        add_file(name.substr(1), "a file", dest);
      } else {
        add_folder(name, dest);
      }
    }
    // The listing is taken after the setup and before the run, so a refused upload can be shown to
    // have left the destination as it was.
    const Names before = names_at("dest");
    auto r = run(tmp / "Photos", row.rule, dest);
    if (!row.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().error.display(), row.error);
      EXPECT_EQ(names_at("dest"), before);
      EXPECT_EQ(writes(), 0u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().error.display();
    // The third value is the next free transfer id: the run starts at 40 and each uploaded file
    // uses one, so a single file gives 41.
    EXPECT_EQ(*r, (TreeTransferResult{1, 0, 41, ""}));
    EXPECT_EQ(text_at("dest/" + row.lands_in + "/a.txt"), "new a");
    // Merge reuses the folder that is already there, so nothing is created; the other successful
    // rows create exactly the top folder, since the local tree has no subfolders.
    EXPECT_EQ(port->count_requests("create_folder"), row.rule == TreeCollision::Merge ? 0u : 1u);
  }
}

TEST_F(UploadTreeTest, TopFolderNameIsSanitisedAndMayBeHidden) {
  write_file(tmp / "a:b" / "x.txt", "x");
  write_file(tmp / ".config" / "y.txt", "y");
  // The device already holds the sanitised form of the local name, so a:b must collide even though
  // the two names differ as typed. The error carries a_b, the name that was looked up, not the
  // local one.
  add_folder("a_b");
  auto r = run(tmp / "a:b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, EngineError(EngineError::AlreadyExists{"a_b", true}));
  // The last argument turns hidden entries off, yet .config still uploads: the filter applies to
  // what is found inside the tree, not to the folder the caller picked.
  r = run(tmp / ".config", TreeCollision::Refuse, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(text_at(".config/y.txt"), "y");
}

// Merge works entry by entry: folders present on both sides are joined, and a file whose name is
// taken on the device is left out rather than replaced or renamed. Only b.txt and sub/c.txt have
// free names, which gives the two uploaded files.
TEST_F(UploadTreeTest, MergeNeverOverwritesInsideTheTree) {
  write_file(tmp / "Photos" / "a.txt", "local a");
  write_file(tmp / "Photos" / "b.txt", "local b");
  write_file(tmp / "Photos" / "sub" / "c.txt", "local c");
  write_file(tmp / "Photos" / "sub" / "old.txt", "local old");
  // A subfolder whose name is a file on the device: its files count as skipped.
  write_file(tmp / "Photos" / "blocked" / "1.txt", "1");
  // This file sits one level further down, so the skipped count is right only if the walk below
  // the blocked folder is recursive.
  write_file(tmp / "Photos" / "blocked" / "deeper" / "2.txt", "2");
  write_file(tmp / "Photos" / "blocked" / ".hidden", "h");
  fs::create_symlink(tmp / "Photos" / "a.txt", tmp / "Photos" / "blocked" / "link.txt");
  // A file whose name is a folder on the device: skipped, never put beside the folder.
  write_file(tmp / "Photos" / "album", "local file");
  const auto photos = add_folder("Photos");
  add_file("a.txt", "device a", photos);
  add_file("old.txt", "device old", add_folder("sub", photos));
  add_file("blocked", "device file", photos);
  const auto album = add_folder("album", photos);
  add_file("in.jpg", "device in", album);

  auto r = run(tmp / "Photos", TreeCollision::Merge, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().error.display();
  // a.txt, album and sub/old.txt are taken; blocked holds two files below it (hidden and links not counted).
  EXPECT_EQ(r->files, 2u);
  EXPECT_EQ(r->skipped, 5u);
  EXPECT_EQ(names_at("Photos/album"), (Names{"in.jpg"}));
  // The handle from the setup is checked as well as the name, so deleting the folder and making
  // something else in its place would not pass.
  EXPECT_TRUE(port->object(album)->is_folder());
  EXPECT_EQ(text_at("Photos/a.txt"), "device a");
  EXPECT_EQ(text_at("Photos/b.txt"), "local b");
  EXPECT_EQ(text_at("Photos/sub/old.txt"), "device old");
  EXPECT_EQ(text_at("Photos/sub/c.txt"), "local c");
  EXPECT_EQ(text_at("Photos/blocked"), "device file");
  // The full listing also rules out a renamed copy such as "blocked 2" or "album 2" beside the
  // taken names.
  EXPECT_EQ(names_at("Photos"), (Names{"a.txt", "album", "b.txt", "blocked", "sub"}));
  // The folder sub already exists and is reused, and nothing is created for blocked or for deeper
  // beneath it.
  EXPECT_EQ(port->count_requests("create_folder"), 0u);
}

TEST_F(UploadTreeTest, NamesThatMeetAfterSanitisingGetFreeNames) {
  write_file(tmp / "Files" / "a:b.txt", "colon");
  write_file(tmp / "Files" / "a_b.txt", "underscore");
  write_file(tmp / "Mixed" / "a:b" / "in.txt", "in the folder");
  write_file(tmp / "Mixed" / "a_b", "the file");
  ASSERT_TRUE(run(tmp / "Files"));
  // Both files sanitise to a_b.txt, and the one met first keeps that name. Directory order depends
  // on the file system, so the test reads the actual order instead of assuming one.
  const Names order = directory_order(tmp / "Files");
  const std::string first = order[0] == "a:b.txt" ? "colon" : "underscore";
  const std::string second = order[0] == "a:b.txt" ? "underscore" : "colon";
  EXPECT_EQ(text_at("Files/a_b.txt"), first);
  // The number goes before the extension, so the second file becomes "a_b 2.txt" and keeps its
  // type.
  EXPECT_EQ(text_at("Files/a_b 2.txt"), second);

  ASSERT_TRUE(run(tmp / "Mixed"));
  // Files and folders draw on the same set of names. If the folder a:b comes first it takes a_b
  // and the file becomes "a_b 2"; in the other order the folder is numbered, and in.txt must
  // follow it there.
  const bool folder_first = directory_order(tmp / "Mixed")[0] == "a:b";
  EXPECT_EQ(text_at(folder_first ? "Mixed/a_b 2" : "Mixed/a_b"), "the file");
  EXPECT_EQ(text_at(folder_first ? "Mixed/a_b/in.txt" : "Mixed/a_b 2/in.txt"), "in the folder");
}

TEST_F(UploadTreeTest, HiddenLinksPipesAndUndecodableNames) {
  write_file(tmp / "Top" / ".DS_Store", "finder");
  write_file(tmp / "Top" / "real.txt", "real");
  fs::create_symlink(tmp / "Top" / "real.txt", tmp / "Top" / "link.txt");
  // This link points at the parent of Top, so following it would lead the walk back into Top again
  // and again.
  fs::create_directory_symlink(tmp.path(), tmp / "Top" / "up");
  ASSERT_EQ(::mkfifo((tmp / "Top" / "pipe").c_str(), 0600), 0);
  // The byte 0xFF never occurs in valid UTF-8, so this name cannot be decoded. It counts as
  // skipped instead of failing the run.
  write_file(tmp / "Top" / "bad\xff.txt", "not utf-8");
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden included" : "hidden passed over");
    // A new port for each pass keeps the Refuse rule from tripping over the Top folder made by the
    // pass before.
    port = std::make_shared<sim::SimPort>(clock);
    storage = *port->add_storage({});
    auto r = run(tmp / "Top", TreeCollision::Refuse, std::nullopt, hidden);
    ASSERT_TRUE(r) << r.error().error.display();
    // Two links, the pipe and the undecodable name are skipped; hidden entries never count.
    EXPECT_EQ(r->skipped, 4u);
    EXPECT_EQ(r->files, hidden ? 2u : 1u);
    EXPECT_EQ(names_at("Top"), hidden ? (Names{".DS_Store", "real.txt"}) : (Names{"real.txt"}));
  }
}

TEST_F(UploadTreeTest, OneIdPerUploadedFileAndTheSameCountsWithoutRecords) {
  write_file(tmp / "T" / "one.txt", "1");
  write_file(tmp / "T" / "sub" / "two.txt", "22");
  write_file(tmp / "T" / "sub" / "three.txt", "333");
  add_folder("T");
  auto r = run(tmp / "T", TreeCollision::Rename);
  ASSERT_TRUE(r) << r.error().error.display();
  // Three files starting from id 40 leave 43 as the next id; making the folders uses no ids.
  EXPECT_EQ(*r, (TreeTransferResult{3, 0, 43, ""}));
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].transfer_id, 40 + i);
    // The path below T is recovered from the recorded local path and looked up under "T 2", the
    // renamed top folder. Each file's content is its length repeated as a digit, so a record with
    // 2 bytes must lead to the text "22".
    EXPECT_EQ(text_at("T 2/" + fs::path(files[i].local_path).lexically_relative(tmp / "T").string()),
              std::string(files[i].bytes, files[i].bytes == 1 ? '1' : files[i].bytes == 2 ? '2' : '3'));
  }
  // The record pairs the bare file name with the full local path, and the file directly in T is
  // expected ahead of those in sub.
  EXPECT_EQ(files[0], (TransferredFile{40, "one.txt", 1, (tmp / "T" / "one.txt").string()}));

  Device d = open();
  // This goes straight to upload_tree with empty options at the end and starts from 40 again, so
  // it must reach the same totals. T and "T 2" are taken by now, which makes the new folder "T 3".
  auto quiet = upload_tree(d, storage, std::nullopt, tmp / "T", TreeCollision::Rename, true, true, std::nullopt,
                           std::nullopt, 40);
  ASSERT_TRUE(quiet) << quiet.error().error.display();
  EXPECT_EQ(*quiet, (TreeTransferResult{3, 0, 43, ""}));
  EXPECT_EQ(names_at(""), (Names{"T", "T 2", "T 3"}));
}

TEST_F(UploadTreeTest, EmptyFolderMakesOneFolder) {
  fs::create_directories(tmp / "Empty");
  auto r = run(tmp / "Empty");
  ASSERT_TRUE(r) << r.error().error.display();
  // With no file sent, the next id stays at the starting value of 40.
  EXPECT_EQ(*r, (TreeTransferResult{0, 0, 40, ""}));
  EXPECT_EQ(names_at(""), Names{"Empty"});
  EXPECT_EQ(port->count_requests("create_folder"), 1u);
  // A created folder is known to be empty and is not listed.
  const auto empty = port->find(storage, "Empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(port->count_requests(fmt::format("list {} {}", storage, empty->handle)), 0u);
}

// The describer of the program's argument readers, in miniature.
std::string describe(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  if (v.is_number()) return fmt::format("integer `{}`", v.dump());
  // Null, strings, booleans and numbers have returned by now, so parsed JSON can only be an array
  // or an object here.
  return v.is_array() ? "sequence" : "map";
}

TEST(TreeCollisionJson, ReadsTheNameOrASingleKeyMapAndRefusesTheRest) {
  struct Row {
    const char* json;
    std::optional<TreeCollision> rule;
    std::string error;
  };
  // In the map form the number of keys is checked first, so an empty map and a two-key map get the
  // same error. Then the key must be an exact, case-sensitive name, and its value must be null: an
  // empty map as the value is refused too.
  const Row rows[] = {
      {R"("Refuse")", TreeCollision::Refuse, ""},
      {R"("Merge")", TreeCollision::Merge, ""},
      {R"("Rename")", TreeCollision::Rename, ""},
      {R"({"Rename": null})", TreeCollision::Rename, ""},
      {R"({"Merge": null})", TreeCollision::Merge, ""},
      {R"("merge")", std::nullopt, "unknown variant `merge`, expected one of `Refuse`, `Merge`, `Rename`"},
      {R"({"rename": null})", std::nullopt, "unknown variant `rename`, expected one of `Refuse`, `Merge`, `Rename`"},
      {R"({"Merge": 1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"Merge": {}})", std::nullopt, "invalid type: map, expected unit"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"Merge": null, "Rename": null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
      {R"(1)", std::nullopt, "invalid type: integer `1`, expected string or map"},
      {R"(["Merge"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    auto r = deserialize_tree_collision(nlohmann::json::parse(row.json), describe);
    // A row with a rule expects success; a row without one expects its error text.
    if (row.rule) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *row.rule);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.error);
    }
  }
  // The member of an argument object: absent is Refuse, null is refused.
  const auto ordered = nlohmann::ordered_json::parse(R"({"local_dir": "/x", "collision": {"Merge": null}})");
  const auto to_text = [](const nlohmann::ordered_json& v) { return v.dump(); };
  EXPECT_EQ(read_collision_member(ordered, "collision", to_text), TreeCollision::Merge);
  EXPECT_EQ(read_collision_member(nlohmann::ordered_json::object(), "collision", to_text), TreeCollision::Refuse);
  auto null_member = read_collision_member(nlohmann::json::parse(R"({"collision": null})"), "collision", describe);
  ASSERT_FALSE(null_member);
  EXPECT_EQ(null_member.error(), "invalid type: null, expected string or map");
  EXPECT_EQ(tree_collision_name(TreeCollision::Rename), "Rename");
}

}  // namespace
}  // namespace porvale::engine
