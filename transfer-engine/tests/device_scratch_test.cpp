// Scratch Objects on the device: names that fit MTP's limits whatever the target's length,
// the plain upload when the device refuses to rename, the format of the final name, and a
// folder upload past a file it cannot read. The leftovers of dead or cut-off uploads are
// scratch_leftovers_test.cpp's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "porvale/engine/names.hpp"
#include "porvale/engine/scratch.hpp"
#include "porvale/testing/unprivileged.hpp"
#include "scratch_fixture.hpp"

namespace porvale::engine {
namespace {

using testing::DeviceScratchTest;
using testing::masked;
using testing::name_of;
using testing::Names;
using testing::write_file;

// The four ways an upload reaches the device here. Both tree routes call upload_folder the same
// way with TreeCollision::Merge; they differ only in whether the test puts a folder "T" on the
// device first. Fresh and Replace differ in the same manner by an existing file, plus the flag
// given to upload.
enum class Route { Fresh, Replace, TreeNew, TreeMerged };

TEST_F(DeviceScratchTest, LongNamesThroughEveryDeviceStagingPath) {
  struct Row {
    const char* label;
    Route route;
  };
  const Row rows[] = {
      {"upload to a free name", Route::Fresh},
      {"safe replace", Route::Replace},
      {"folder upload into a new folder", Route::TreeNew},
      {"folder upload merged into a folder", Route::TreeMerged},
  };
  // One-byte and three-byte characters: with the second unit, a cut at an arbitrary byte can land
  // inside a character, which plain ASCII would never show.
  for (const std::string unit : {"a", "\xE5\x86\x99"}) {
    // The lengths run up to 255 bytes, the most a common Linux file system takes for one name,
    // since the source file must first exist locally under that name.
    for (std::size_t bytes : {200u, 229u, 240u, 255u}) {
      const std::string name = name_of(bytes, unit);
      for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{}, {} bytes of {}-byte characters", row.label, name.size(), unit.size()));
        // Each combination needs an empty device: the exact listing and the scratch requests
        // checked below would otherwise include what the previous one left.
        fresh_port();
        testing::TempFolder dir;
        write_file(dir / "T" / name, "new bytes");
        // Path on the device where the new bytes are expected; the tree routes put "T/" in front
        // of it.
        std::string at = name;
        switch (row.route) {
          case Route::Fresh:
          case Route::Replace: {
            if (row.route == Route::Replace) add_file(name, "old bytes");
            auto r = upload(dir / "T" / name, row.route == Route::Replace);
            ASSERT_TRUE(r) << r.error().display();
            break;
          }
          case Route::TreeNew:
          case Route::TreeMerged: {
            if (row.route == Route::TreeMerged) add_folder("T");
            auto r = upload_folder(dir / "T", TreeCollision::Merge);
            ASSERT_TRUE(r) << r.error().error.display();
            EXPECT_EQ(r->files, 1u);
            at = "T/" + name;
            break;
          }
        }
        EXPECT_EQ(text_at(at), "new bytes");
        const Names scratch = scratch_requests();
        // Without this, a route that made no scratch Object at all would pass the loop below
        // unchecked.
        EXPECT_FALSE(scratch.empty());
        for (const auto& s : scratch) {
          EXPECT_LE(s.size(), kScratchNameMax) << s;
          EXPECT_EQ(lossy_utf8(s), s);  // never cut inside a character
        }
        // Dereferenced only for the tree routes; the other two never make a "T" on the device.
        const auto folder = port->find(storage, "T");
        const Names left = row.route == Route::TreeNew || row.route == Route::TreeMerged
                               ? device_names(folder->handle)
                               : device_names();
        // The whole listing is compared, so a leftover scratch copy fails the test, and for
        // Replace so does an old Object that stayed beside the new one.
        EXPECT_EQ(left, Names{name});
      }
    }
  }
}

// The rename capability is only guessed: a device that turns the rename down gets the
// plain upload under the final name, with the scratch copy deleted first.
TEST_F(DeviceScratchTest, ARefusedRenameFallsBackToThePlainUpload) {
  struct Row {
    const char* label;
    // All set together before the one upload of the row.
    std::vector<nlohmann::json> faults;
    Names left;
  };
  // In the last row the clean-up is refused as well: the scratch copy stays on the device, yet the
  // upload must still succeed under the final name.
  const Row rows[] = {
      {"access denied", {{{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}}}, {"a.txt"}},
      {"not supported", {{{"fault", "error"}, {"op", "rename_object"}, {"kind", "NotSupported"}}}, {"a.txt"}},
      {"device error", {{{"fault", "error"}, {"op", "rename_object"}, {"kind", "DeviceError"}}}, {"a.txt"}},
      {"and the scratch copy cannot be deleted",
       {{{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}},
        {{"fault", "error"}, {"op", "delete_object"}, {"kind", "AccessDenied"}}},
       {"a.txt", "a.txt.pv-incoming-<token>.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fresh_port();
    // A new logger for each row, so that the single warning expected below is this row's own.
    logger = std::make_shared<testing::KeepingLogger>();
    for (const auto& f : row.faults) fault(f);
    write_file(tmp / "a.txt", "the contents");
    auto r = upload(tmp / "a.txt");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(text_at("a.txt"), "the contents");
    // The handle returned must belong to the second, plain upload. In the last row the scratch
    // copy still exists too, and its handle would give the wrong name here.
    EXPECT_EQ(port->object(static_cast<std::uint32_t>(r->handle))->name, "a.txt");
    EXPECT_EQ(masked(device_names()), row.left);
    // The contents go over twice: once under the scratch name, then again under the final name
    // after the refused rename.
    EXPECT_EQ(port->count_requests("send_object"), 2u);
    EXPECT_EQ(logger->count_containing(Level::Warn, "refused to rename"), 1u);
  }
  // A folder upload takes the same way for each of its files.
  fresh_port();
  // Two files mean two renames, and both must be refused for each file to take the fallback, hence
  // from_call.
  fault({{"fault", "error"}, {"op", "rename_object"}, {"kind", "AccessDenied"}, {"from_call", 1}});
  write_file(tmp / "F" / "x.txt", "x");
  write_file(tmp / "F" / "y.txt", "y");
  auto tree = upload_folder(tmp / "F", TreeCollision::Refuse);
  ASSERT_TRUE(tree) << tree.error().error.display();
  EXPECT_EQ(tree->files, 2u);
  EXPECT_EQ(device_names(port->find(storage, "F")->handle), (Names{"x.txt", "y.txt"}));
}

// Whether the device takes the format sent or types a new Object from the name it is
// created under (keeping that through the rename), every route ends with the format of
// the final name: the scratch name ends in the final name's extension.
TEST_F(DeviceScratchTest, ObjectsCarryTheFormatOfTheirFinalName) {
  struct Row {
    const char* name;
    std::uint16_t format;
  };
  // b.JPG expects the code of a.jpg, so the case of the extension must not matter; e.tar.mp3 goes
  // by its last extension only, and d has none to go by.
  const Row rows[] = {{"a.jpg", 0x3801}, {"b.JPG", 0x3801}, {"c.txt", 0x3004}, {"d", 0x3000}, {"e.tar.mp3", 0x3009}};
  for (bool by_name : {false, true}) {
    for (const auto& row : rows) {
      for (Route route : {Route::Fresh, Route::Replace, Route::TreeNew, Route::TreeMerged}) {
        SCOPED_TRACE(fmt::format("{} by route {}{}", row.name, static_cast<int>(route),
                                 by_name ? ", typed by name" : ""));
        fresh_port();
        sim::SimCapabilities caps;
        // The other capabilities keep their defaults, so the two passes differ only in how the
        // device types a new Object.
        caps.types_by_name = by_name;
        port->set_capabilities(caps);
        testing::TempFolder dir;
        write_file(dir / "T" / row.name, "new");
        std::optional<std::uint64_t> handle;
        if (route == Route::Fresh || route == Route::Replace) {
          if (route == Route::Replace) add_file(row.name, "old");
          auto r = upload(dir / "T" / row.name, route == Route::Replace);
          ASSERT_TRUE(r) << r.error().display();
          handle = r->handle;
        } else {
          if (route == Route::TreeMerged) add_folder("T");
          auto r = upload_folder(dir / "T", TreeCollision::Merge);
          ASSERT_TRUE(r) << r.error().error.display();
          // The result of a folder upload is not used for a handle here, so the Object is looked
          // up by its path.
          handle = port->find(storage, std::string("T/") + row.name)->handle;
        }
        const auto made = port->object(static_cast<std::uint32_t>(*handle));
        EXPECT_EQ(made->name, row.name);
        EXPECT_EQ(made->format, row.format);
      }
    }
  }
}

using porvale::testing::Unprivileged;

TEST_F(DeviceScratchTest, AnUnreadableFileInAFolderUploadIsSkippedCountedAndNamed) {
  write_file(tmp / "T" / "a.txt", "a");
  write_file(tmp / "T" / "secret.txt", "s");
  write_file(tmp / "T" / "b.txt", "b");
  ASSERT_EQ(::chmod((tmp / "T" / "secret.txt").c_str(), 0), 0);
  // The upload below runs under another identity, which must still be able to enter the temporary
  // folder; otherwise it would fail on the whole tree rather than on the one file.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  // Declared outside the block so the result outlives the change of identity, and started as an
  // error so that only a real upload result can pass the check after it.
  TreeOutcome r = tl::unexpected(TreeStopped{EngineError::other("not run"), {}, {}});
  {
    // File modes do not stop root from reading, so under a root test run mode 0 alone would not
    // make secret.txt unreadable. The block keeps the checks that follow outside this scope.
    const Unprivileged as_nobody;
    r = upload_folder(tmp / "T", TreeCollision::Refuse);
  }
  ASSERT_TRUE(r) << r.error().error.display();
  EXPECT_EQ(r->files, 2u);
  EXPECT_EQ(r->skipped, 1u);
  EXPECT_EQ(device_names(port->find(storage, "T")->handle), (Names{"a.txt", "b.txt"}));
  std::size_t named = 0;
  for (const auto& e : logger->events()) {
    // An event may carry no message, so that is tested before the text is searched.
    if (e.level != Level::Warn || !e.message || e.message->find("could not be read") == std::string::npos) continue;
    for (const auto& f : e.fields) {
      // The name is compared first: std::get throws when the field holds another type, and only
      // "file" is expected to be a string.
      if (f.name == "file" && std::get<std::string>(f.value) == "secret.txt") ++named;
    }
  }
  // Exactly one warning names the file, matching the one skipped above; a count alone would not
  // tell the user which file is missing.
  EXPECT_EQ(named, 1u);
}

}  // namespace
}  // namespace porvale::engine
