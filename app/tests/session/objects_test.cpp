// The object commands on the simulated device: typed names, name checks (also of
// commands running at once), capability refusals, the device's own refusals and a link
// that goes away mid-command.
#include <latch>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "session/typed_name.hpp"

namespace porvale::app::session {
namespace {

using testing::SessionFixture;

// Given to delete_object in place of the fixture's storage by the unknown_storage row below, which
// expects "not found" without setting up a fault. It must therefore stay different from the id of
// a storage the simulated device has.
constexpr std::uint64_t kNoStorage = 0x7777;

// White space goes first and unsuitable characters are replaced afterwards: "  a/b:c  " is cut to
// "a/b:c" and then becomes "a_b_c", with no underscore for the padding. Runs of spaces inside a
// name stay as typed. When trimming leaves nothing the result is nullopt rather than an empty
// string, and that is what the commands turn into "A name is required."
TEST(TypedName, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* label;
    std::string typed;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"plain", "photos", "photos"},
      {"ascii_padding", " \t\n\v\f\r photos \r\n", "photos"},
      {"inner_kept", "  my  photos  ", "my  photos"},
      {"nel_and_nbsp", "\xC2\x85\xC2\xA0photos\xC2\xA0\xC2\x85", "photos"},
      {"ogham_space", "\xE1\x9A\x80photos\xE1\x9A\x80", "photos"},
      {"en_quad_to_hair_space", "\xE2\x80\x80\xE2\x80\x8Aphotos\xE2\x80\x85", "photos"},
      {"line_and_paragraph_separators", "\xE2\x80\xA8photos\xE2\x80\xA9", "photos"},
      {"narrow_nbsp_math_space_ideographic", "\xE2\x80\xAF\xE2\x81\x9Fphotos\xE3\x80\x80", "photos"},
      {"zero_width_space_is_not_white_space", "\xE2\x80\x8Bphotos", "\xE2\x80\x8Bphotos"},
      {"sanitised_after_trimming", "  a/b:c  ", "a_b_c"},
      {"question_mark", "x?y", "x_y"},
      {"only_spaces", "    ", std::nullopt},
      {"only_ideographic_space", "\xE3\x80\x80", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both sides are optionals, so an empty string returned for a blank name would fail here;
    // nullopt is the one accepted result for it.
    EXPECT_EQ(typed_name(c.typed), c.name);
  }
}

// The fixture is never connected. The commands run while the list is being built, and two of them
// are given an empty name: the answer is still about the device, so the session is looked for
// before the name is judged.
TEST(ObjectCommands, WithoutASessionEveryCommandAnswersNoDeviceConnected) {
  SessionFixture f;
  const std::vector<std::pair<const char*, shell::CommandResult>> answers = {
      {"create_folder", create_folder(f.handle(), f.state, f.storage, "", std::nullopt)},
      {"rename_object", rename_object(f.handle(), f.state, f.storage, 1, "")},
      {"move_objects", move_objects(f.handle(), f.state, f.storage, {1}, f.storage, std::nullopt)},
      {"delete_object", delete_object(f.handle(), f.state, f.storage, 1)},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No device connected");
  }
  // Being refused must also leave no trace: the port was asked nothing and the shell was sent no
  // event, not even one about a lost device.
  EXPECT_TRUE(f.port->requests().empty());
  EXPECT_TRUE(f.shell->events().empty());
}

TEST(CreateFolder, RefusesAnEmptyNameBeforeAnyRequest) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  // Drops whatever connecting sent to the port, so that the check at the end concerns the command
  // alone.
  f.port->clear_requests();
  auto answer = create_folder(f.handle(), f.state, f.storage, " \t ", std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "A name is required.");
  EXPECT_TRUE(f.port->requests().empty());
}

// The answer of create_folder is the new Object's handle as JSON, which the test uses to look the
// folder up on the device instead of trusting the answer by itself.
TEST(CreateFolder, CreatesTheSanitisedNameAndAnswersItsHandle) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t parent = *f.port->add_folder(f.storage, std::nullopt, "DCIM");
  struct Case {
    const char* label;
    std::optional<std::uint64_t> parent;
  };
  // Both rows ask for the same name, which works because they make it in different folders: first
  // at the top of the storage, then inside DCIM. Two rows with one parent would have the second
  // refused as taken.
  for (const Case c : {Case{"root", std::nullopt}, Case{"folder", parent}}) {
    SCOPED_TRACE(c.label);
    auto answer = create_folder(f.handle(), f.state, f.storage, "  a/b:c  ", c.parent);
    ASSERT_TRUE(answer) << answer.error();
    const auto made = f.port->object(answer->get<std::uint32_t>());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "a_b_c");
    EXPECT_TRUE(made->is_folder());
    // The command takes nullopt for the top of the storage, while the device reports 0 as the
    // parent of an Object there; value_or(0) bridges the two.
    EXPECT_EQ(made->parent, c.parent.value_or(0));
  }
}

// The name is compared after it has been sanitised, so "a/b:c" collides with an existing "a_b_c".
// The existing one is a file, and it blocks a folder of that name just the same.
TEST(CreateFolder, RefusesANameTakenExactlyButNotOneDifferingInCase) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  (void)*f.port->add_file(f.storage, std::nullopt, "a_b_c", sim::text_content("x"));
  const std::uint32_t other = *f.port->add_folder(f.storage, std::nullopt, "other");
  (void)*f.port->add_folder(f.storage, other, "A_B_C");
  f.port->clear_requests();

  auto taken = create_folder(f.handle(), f.state, f.storage, "a/b:c", std::nullopt);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "a_b_c already exists in this folder.");
  // The refusal comes from the command's own name check: the device never got a create request.
  EXPECT_EQ(f.port->count_requests("create_folder"), 0u);

  // The folder "other" holds "A_B_C". The comparison is by exact characters, so "a_b_c" is free
  // there and the folder is made beside it.
  auto made = create_folder(f.handle(), f.state, f.storage, "a_b_c", other);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(f.port->object(made->get<std::uint32_t>())->name, "a_b_c");
}

// An Object whose description fails has no name to compare with, and create_folder goes on without
// it. Renaming is stricter: it refuses in such a folder, as
// AFolderTheDeviceWillNotFullyDescribeIsNotRenamedInto shows. A change to a shared name check has
// to keep that difference.
TEST(CreateFolder, ObjectsTheDeviceWillNotDescribeAreLeftOutOfTheNameTest) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t hidden = *f.port->add_folder(f.storage, std::nullopt, "new");
  ASSERT_TRUE(f.port->add_fault({{"fault", "undescribed"}, {"handle", hidden}}));
  // The device is asked and decides; the simulated one accepts a second "new".
  auto answer = create_folder(f.handle(), f.state, f.storage, "new", std::nullopt);
  EXPECT_TRUE(answer) << answer.error();
  EXPECT_EQ(f.port->count_requests("create_folder"), 1u);
}

// The capability is checked ahead of the name, so an empty name gets the same answer as a good
// one. Handle 1 need not exist, since the command ends before the device is asked about it.
TEST(RenameObject, RefusesWithoutTheCapabilityEvenForAnEmptyName) {
  SessionFixture f;
  f.port->set_capabilities({.move = true, .rename = false});
  ASSERT_TRUE(f.connect());
  f.port->clear_requests();
  for (const char* name : {"", "fine"}) {
    SCOPED_TRACE(name);
    auto answer = rename_object(f.handle(), f.state, f.storage, 1, name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "This Device does not support renaming.");
  }
  EXPECT_TRUE(f.port->requests().empty());
}

// The command gets no folder; it finds the Object's parent and compares with what lies there. That
// is why "b.jpg" in DCIM blocks the rename and "c.jpg" at the top of the storage does not.
TEST(RenameObject, ChecksTheSiblingsOfTheObjectsOwnFolder) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t dcim = *f.port->add_folder(f.storage, std::nullopt, "DCIM");
  const std::uint32_t photo = *f.port->add_file(f.storage, dcim, "a.jpg", sim::text_content("x"));
  (void)*f.port->add_file(f.storage, dcim, "b.jpg", sim::text_content("y"));
  (void)*f.port->add_file(f.storage, std::nullopt, "c.jpg", sim::text_content("z"));
  struct Case {
    const char* label;
    std::string typed;
    shell::CommandResult answer;
    std::string name_after;
  };
  // The rows run in order on one photo and each starts from the name the previous one left: a.jpg
  // through the first three, then c.jpg, then x_y. Moving "own_name_is_sent" after a successful
  // rename would change what it tests, which is that an Object does not block its own name.
  const std::vector<Case> cases = {
      {"sibling_name", "b.jpg", tl::unexpected(std::string("b.jpg already exists in this folder.")), "a.jpg"},
      {"empty", "  ", tl::unexpected(std::string("A name is required.")), "a.jpg"},
      {"own_name_is_sent", " a.jpg ", shell::Json("a.jpg"), "a.jpg"},
      {"name_used_in_another_folder", "c.jpg", shell::Json("c.jpg"), "c.jpg"},
      {"sanitised", "x?y", shell::Json("x_y"), "x_y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    f.port->clear_requests();
    EXPECT_EQ(rename_object(f.handle(), f.state, f.storage, photo, c.typed), c.answer);
    EXPECT_EQ(f.port->object(photo)->name, c.name_after);
    // A refused name costs no rename request, and an accepted one costs exactly one, even when "
    // a.jpg " trims to the name the photo already has.
    EXPECT_EQ(f.port->count_requests("rename_object"), c.answer ? 1u : 0u);
  }
}

// The strings are built with an explicit length because a plain literal would end at its first NUL
// and the test would pass a shorter, valid name. For example, "  a\0b  " is 7 characters: two
// spaces, a, the NUL, b and two spaces. Padding around the name must not change the answer.
TEST(ObjectCommands, ANameHoldingNulIsRefusedBeforeAnyRequest) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t photo = *f.port->add_file(f.storage, std::nullopt, "a.jpg", sim::text_content("x"));
  // The device's library would cut the name at the NUL and make "a" of "a\0b".
  const std::vector<std::pair<const char*, std::string>> names = {
      {"inside", std::string("a\0b", 3)},
      {"at_the_end", std::string("a.jpg\0", 6)},
      {"alone", std::string(1, '\0')},
      {"padded_with_spaces", std::string("  a\0b  ", 7)},
  };
  for (const auto& [label, name] : names) {
    SCOPED_TRACE(label);
    f.port->clear_requests();
    const std::vector<std::pair<const char*, shell::CommandResult>> answers = {
        {"create_folder", create_folder(f.handle(), f.state, f.storage, name, std::nullopt)},
        {"rename_object", rename_object(f.handle(), f.state, f.storage, photo, name)},
    };
    for (const auto& [command, answer] : answers) {
      SCOPED_TRACE(command);
      EXPECT_EQ(answer, shell::CommandResult(tl::unexpected(std::string("A name cannot contain the NUL character."))));
    }
    // Checked once for both commands, so neither of them may ask the device anything before it has
    // looked for the NUL.
    EXPECT_TRUE(f.port->requests().empty());
  }
  EXPECT_EQ(f.port->object(photo)->name, "a.jpg");
}

// An Object at the top has no parent folder to list, so its siblings are those of the storage
// root. Here a folder's name blocks a file, the reverse of the create_folder case above.
TEST(RenameObject, ATopLevelObjectIsCheckedAgainstTheStorageRoot) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t note = *f.port->add_file(f.storage, std::nullopt, "note.txt", sim::text_content("x"));
  (void)*f.port->add_folder(f.storage, std::nullopt, "Music");
  auto answer = rename_object(f.handle(), f.state, f.storage, note, "Music");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Music already exists in this folder.");
}

// A sibling without a description might already have the wanted name, so the rename is refused
// although "other.txt" clashes with nothing known. The error gives the number of such Objects,
// here 1, and the session goes on.
TEST(RenameObject, AFolderTheDeviceWillNotFullyDescribeIsNotRenamedInto) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t note = *f.port->add_file(f.storage, std::nullopt, "note.txt", sim::text_content("x"));
  const std::uint32_t hidden = *f.port->add_file(f.storage, std::nullopt, "hidden", sim::text_content("y"));
  ASSERT_TRUE(f.port->add_fault({{"fault", "undescribed"}, {"handle", hidden}}));
  auto answer = rename_object(f.handle(), f.state, f.storage, note, "other.txt");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("would not describe 1 Object(s)"), std::string::npos) << answer.error();
  EXPECT_EQ(f.port->count_requests("rename_object"), 0u);
  EXPECT_TRUE(f.has_session());
}

// Renaming is left on, which shows that moving depends on its own flag. Handles 1 and 2 need not
// exist, because the refusal comes before any request.
TEST(MoveObjects, RefusesWithoutTheCapabilityAndSendsNothing) {
  SessionFixture f;
  f.port->set_capabilities({.move = false, .rename = true});
  ASSERT_TRUE(f.connect());
  f.port->clear_requests();
  auto answer = move_objects(f.handle(), f.state, f.storage, {1, 2}, f.storage, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "This Device does not support moving Objects between its own folders.");
  EXPECT_TRUE(f.port->requests().empty());
}

TEST(MoveObjects, AnswersTheCountAndLogsIt) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t dest = *f.port->add_folder(f.storage, std::nullopt, "dest");
  const std::uint32_t a = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
  const std::uint32_t b = *f.port->add_file(f.storage, std::nullopt, "b", sim::text_content("y"));
  struct Case {
    const char* label;
    std::vector<std::uint64_t> handles;
    std::uint64_t moved;
  };
  // An empty list is a success that answers 0 and still writes its log line. It runs first and
  // leaves dest empty, so the second row finds both names free and answers 2.
  for (const auto& c : {Case{"empty_list", {}, 0}, Case{"two_files", {a, b}, 2}}) {
    SCOPED_TRACE(c.label);
    // Without this the second row would find the first row's line as well, and the count of one
    // line per command would fail.
    f.logger->clear();
    EXPECT_EQ(move_objects(f.handle(), f.state, f.storage, c.handles, f.storage, dest), shell::CommandResult(shell::Json(c.moved)));
    const auto logged = f.logger->with_message("moved Objects on the Device");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, engine::Level::Info);
    ASSERT_EQ(logged[0].fields.size(), 1u);
    EXPECT_EQ(logged[0].fields[0].name, "moved");
    // std::get throws when the field holds another type, so this also pins the count to an
    // unsigned 64-bit value.
    EXPECT_EQ(std::get<std::uint64_t>(logged[0].fields[0].value), c.moved);
  }
  EXPECT_EQ(f.port->object(a)->parent, dest);
  EXPECT_EQ(f.port->object(b)->parent, dest);
}

// The text has no full stop, unlike the one create_folder and rename_object give for a taken name.
// No count follows either, since nothing had moved yet; the next test shows the wording once
// something has.
TEST(MoveObjects, ANameTakenInTheDestinationIsTheEnginesTextAndNothingIsLogged) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t dest = *f.port->add_folder(f.storage, std::nullopt, "dest");
  (void)*f.port->add_file(f.storage, dest, "a", sim::text_content("old"));
  const std::uint32_t a = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("new"));
  auto answer = move_objects(f.handle(), f.state, f.storage, {a}, f.storage, dest);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "a already exists in this folder");
  EXPECT_TRUE(f.logger->with_message("moved Objects on the Device").empty());
  EXPECT_TRUE(f.has_session());
}

// A list that stops part way says how many Objects had moved, whichever failure stopped it,
// and the count appears once.
TEST(MoveObjects, AFailureAfterSomeMovedSaysHowMany) {
  // A null fault marks the row in which no request is made to fail and the list itself brings
  // about the clash.
  struct Case {
    const char* label;
    shell::Json fault;
    std::string error;
  };
  const Case cases[] = {
      {"device refuses the second move", {{"fault", "error"}, {"op", "move_object"}, {"kind", "AccessDenied"}, {"call", 2}},
       "MTP error: access denied. 1 had already moved."},
      {"second Object cannot be described",
       {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}, {"call", 2}},
       "MTP error: device busy. 1 had already moved."},
      {"second name taken", nullptr, "b already exists in the destination folder. 1 had already moved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    const std::uint32_t dest = *f.port->add_folder(f.storage, std::nullopt, "dest");
    const std::uint32_t a = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
    const std::uint32_t b = *f.port->add_file(f.storage, std::nullopt, "b", sim::text_content("y"));
    const std::uint32_t other = *f.port->add_folder(f.storage, std::nullopt, "other");
    const std::uint32_t twin = *f.port->add_file(f.storage, other, "b", sim::text_content("z"));
    // With a fault the order is a, b, twin: a moves and the trouble comes at b. Without one it is
    // b, twin, a: b moves, then twin, also named "b", finds the name taken in dest. Either way
    // exactly one Object has moved when the list stops, which gives the "1 had already moved" in
    // the expected texts.
    const std::vector<std::uint64_t> handles =
        c.fault.is_null() ? std::vector<std::uint64_t>{b, twin, a} : std::vector<std::uint64_t>{a, b, twin};
    if (!c.fault.is_null()) {
      // A copy, because the rows are const and b's handle is known only once this row's fixture
      // has made the file.
      shell::Json fault = c.fault;
      // b is described twice: where it is before the folders' turns are taken, then in its
      // place in the list; the second is the one that fails.
      if (fault.at("op") == "object_info") fault["handle"] = b;
      ASSERT_TRUE(f.port->add_fault(fault));
    }
    auto answer = move_objects(f.handle(), f.state, f.storage, handles, f.storage, dest);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    // The Object that moved before the failure stays in dest: the command does not take its
    // earlier moves back.
    EXPECT_EQ(f.port->object(static_cast<std::uint32_t>(handles[0]))->parent, dest);
    // The log line belongs to a list that went through; a partial move reports its count in the
    // error instead.
    EXPECT_TRUE(f.logger->with_message("moved Objects on the Device").empty());
  }
}

TEST(DeleteObject, DeletesFilesAndFoldersAlike) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t folder = f.folder_of(3);
  const std::uint32_t file = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
  for (const std::uint32_t handle : {folder, file}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(delete_object(f.handle(), f.state, f.storage, handle), shell::CommandResult(shell::Json(nullptr)));
    EXPECT_FALSE(f.port->object(handle));
  }
  // The folder was made with Objects inside, so a count of zero shows that its contents went with
  // it.
  EXPECT_EQ(f.port->object_count(), 0u);
}

// The rows share one fixture and one file, which works because each command is refused and leaves
// the file in place. The last two both rename but fail at different steps: "describe_busy" when
// the Object is looked up, "rename_stale" at the rename request itself.
TEST(ObjectCommands, DeviceRefusalsAnswerThePlainTextAndKeepTheSession) {
  SessionFixture f;
  ASSERT_TRUE(f.connect());
  const std::uint32_t file = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
  struct Case {
    const char* label;
    shell::Json fault;
    std::function<shell::CommandResult()> command;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"delete_refused", {{"fault", "error"}, {"op", "delete_object"}, {"kind", "AccessDenied"}},
       [&] { return delete_object(f.handle(), f.state, f.storage, file); }, "MTP error: access denied"},
      {"unknown_storage", nullptr, [&] { return delete_object(f.handle(), f.state, kNoStorage, file); },
       "MTP error: not found"},
      {"create_refused", {{"fault", "error"}, {"op", "create_folder"}, {"kind", "StorageFull"}},
       [&] { return create_folder(f.handle(), f.state, f.storage, "x", std::nullopt); }, "MTP error: storage full"},
      {"rename_stale", {{"fault", "error"}, {"op", "rename_object"}, {"kind", "StaleHandle"}},
       [&] { return rename_object(f.handle(), f.state, f.storage, file, "b"); }, "MTP error: stale object handle (device re-keyed it; re-list and retry)"},
      {"describe_busy", {{"fault", "error"}, {"op", "object_info"}, {"kind", "Busy"}},
       [&] { return rename_object(f.handle(), f.state, f.storage, file, "b"); }, "MTP error: device busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Faults left from the row before could strike first and give the wrong text, so each row
    // starts without them.
    f.port->clear_faults();
    if (!c.fault.is_null()) {
      ASSERT_TRUE(f.port->add_fault(c.fault));
    }
    auto answer = c.command();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_TRUE(f.has_session());
  }
  // A refusal is an answer from a device that is still there, so the shell must not hear that it
  // has gone.
  EXPECT_TRUE(f.shell->events().empty());
  EXPECT_TRUE(f.port->object(file));
}

// The op is the device request during which the link goes, and it can differ from the command's
// name: move_objects sends move_object. Unlike the refusals above, this failure ends the session,
// so each row needs a fixture of its own.
TEST(ObjectCommands, AnUnplugDuringTheCommandEndsTheSession) {
  struct Case {
    const char* label;
    const char* op;
    std::function<shell::CommandResult(SessionFixture&, std::uint32_t)> command;
  };
  const std::vector<Case> cases = {
      {"create_folder", "create_folder",
       [](SessionFixture& f, std::uint32_t) { return create_folder(f.handle(), f.state, f.storage, "x", std::nullopt); }},
      {"rename_object", "rename_object",
       [](SessionFixture& f, std::uint32_t h) { return rename_object(f.handle(), f.state, f.storage, h, "b"); }},
      {"move_objects", "move_object",
       [](SessionFixture& f, std::uint32_t h) {
         // The destination is made when the command runs, after the fault has been set. That does
         // no harm, as the fault waits for move_object.
         return move_objects(f.handle(), f.state, f.storage, {h}, f.storage, f.folder_of(0, "dest"));
       }},
      {"delete_object", "delete_object",
       [](SessionFixture& f, std::uint32_t h) { return delete_object(f.handle(), f.state, f.storage, h); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SessionFixture f;
    ASSERT_TRUE(f.connect());
    const std::uint32_t file = *f.port->add_file(f.storage, std::nullopt, "a", sim::text_content("x"));
    ASSERT_TRUE(f.port->add_fault({{"fault", "error"}, {"op", c.op}, {"kind", "Disconnected"}, {"unplug", true}}));
    auto answer = c.command(f, file);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "MTP error: device disconnected");
    EXPECT_FALSE(f.has_session());
    // Comparing the whole list makes a second disconnect event fail the test as well as a missing
    // one.
    EXPECT_EQ(f.event_names(), std::vector<std::string>{"device:disconnected"});
  }
}

// Runs the calls on threads of their own, released together.
std::vector<shell::CommandResult> all_at_once(const std::vector<std::function<shell::CommandResult()>>& calls) {
  // Counts one arrival per call. No thread gets past the latch until the last one has started, so
  // the early threads cannot finish before the late ones exist.
  std::latch go(static_cast<std::ptrdiff_t>(calls.size()));
  // Full size from the start: each thread writes its own element and the vector never grows, so no
  // lock is needed.
  std::vector<shell::CommandResult> answers(calls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is copied because the loop goes on changing it; the rest is captured by reference
    // and stays alive until the joins below.
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      answers[i] = calls[i]();
    });
  }
  // Joining comes before the return, as the threads still use the latch and the answers, and it
  // makes their writes visible to the caller.
  for (auto& t : threads) t.join();
  return answers;
}

// Ten commands at once that each give an Object the name "Same" in one folder, on a
// device slow enough that their name checks overlap: one Object takes the name, every
// other command is refused and changes nothing.
TEST(ObjectCommands, TenCommandsGivingOneNameAtOnceMakeOneObjectOfIt) {
  constexpr std::size_t kCallers = 10;
  using Calls = std::vector<std::function<shell::CommandResult()>>;
  struct Case {
    const char* label;
    // Builds the ten commands for one round and makes the Objects they need. The commands
    // themselves do not run yet.
    std::function<Calls(SessionFixture&, std::uint32_t dest)> calls;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"create_folder",
       [](SessionFixture& f, std::uint32_t dest) {
         // The commands outlive the function that builds them, so they copy dest and the file
         // handles; a reference to a parameter would dangle. The fixture may be held by reference
         // because it lives until the end of the round.
         Calls calls;
         for (std::size_t i = 0; i < kCallers; ++i)
           calls.emplace_back([&f, dest] { return create_folder(f.handle(), f.state, f.storage, "Same", dest); });
         return calls;
       },
       "Same already exists in this folder."},
      {"rename_object",
       [](SessionFixture& f, std::uint32_t dest) {
         Calls calls;
         for (std::size_t i = 0; i < kCallers; ++i) {
           // The files a0 to a9 lie in dest itself, since a rename checks the Object's own folder.
           const std::uint32_t file = *f.port->add_file(f.storage, dest, "a" + std::to_string(i), sim::text_content("x"));
           calls.emplace_back([&f, file] { return rename_object(f.handle(), f.state, f.storage, file, "Same"); });
         }
         return calls;
       },
       "Same already exists in this folder."},
      {"move_objects",
       [](SessionFixture& f, std::uint32_t dest) {
         Calls calls;
         for (std::size_t i = 0; i < kCallers; ++i) {
           // Each file called "Same" gets a source folder of its own, so the names do not clash
           // until the moves bring them together in dest.
           const std::uint32_t from = *f.port->add_folder(f.storage, std::nullopt, "from" + std::to_string(i));
           const std::uint32_t file = *f.port->add_file(f.storage, from, "Same", sim::text_content("x"));
           calls.emplace_back(
               [&f, file, dest] { return move_objects(f.handle(), f.state, f.storage, {file}, f.storage, dest); });
         }
         return calls;
       },
       "Same already exists in this folder"},
  };
  // Whether the checks of two callers overlap is up to the threads' timing; a few rounds
  // make an overlap all but certain.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round)
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} round {}", c.label, round));
    SessionFixture f(engine::system_clock());
    ASSERT_TRUE(f.connect());
    const std::uint32_t dest = *f.port->add_folder(f.storage, std::nullopt, "dest");
    // Each Object listed is a request of its own, so the name checks of several callers interleave.
    for (int i = 0; i < 2; ++i) (void)*f.port->add_file(f.storage, dest, "other" + std::to_string(i), sim::text_content("x"));
    // Built before the latency is added, so making the files and folders is not slowed down; only
    // the competing commands are.
    const Calls calls = c.calls(f, dest);
    for (const char* op : {"storage", "list", "list_item", "object_info", "create_folder", "rename_object", "move_object"}) {
      ASSERT_TRUE(f.port->add_fault({{"fault", "latency"}, {"op", op}, {"ms", 1}}));
    }

    std::size_t made = 0;
    for (const auto& answer : all_at_once(calls)) {
      if (answer) {
        ++made;
        continue;
      }
      // Losing the race must give exactly this text. A command that failed for another reason
      // would otherwise pass as a proper refusal.
      EXPECT_EQ(answer.error(), c.refusal);
    }
    EXPECT_EQ(made, 1u);
    std::size_t named = 0;
    // Looks at the folder itself as well as the answers, which would miss a command that was
    // refused but had changed something. After the rename case, for example, dest holds the two
    // others, nine files with their old names and one "Same".
    for (const auto& o : f.port->children(f.storage, dest)) named += o.name == "Same" ? 1 : 0;
    EXPECT_EQ(named, 1u);
  }
}

}  // namespace
}  // namespace porvale::app::session
