// The fixture loader: the sample fixture, mirrored local folders and refused fixtures.
#include "porvale/sim/fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "porvale/testing/local_files.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using porvale::testing::bytes_of;
using porvale::testing::TempFolder;
using porvale::testing::write_file;

const fs::path kFixtures = PORVALE_SIM_TEST_FIXTURES;

// The values expected here are those written in sim_phone.json, so a change to that file has to be
// matched by a change in this test.
TEST(SimFixture, LoadsTheSamplePhone) {
  auto clock = std::make_shared<engine::ManualClock>();
  auto loaded = load_fixture(kFixtures / "sim_phone.json", clock);
  ASSERT_TRUE(loaded) << loaded.error().display();
  // The port stays owned by loaded; this is only a reference to it, so loaded has to live as long
  // as port is used.
  auto& port = **loaded;

  const auto devices = *port.enumerate();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0], (engine::DeviceListing{0x18D1, 0x4EE1, std::string("Sim Phone 7 (MTP)"), std::nullopt, 336592896}));
  auto session = *port.open({});
  EXPECT_EQ(session->device_info().manufacturer, "Porvale Labs");
  EXPECT_EQ(session->device_info().model, "Sim Phone 7");
  EXPECT_EQ(session->device_info().serial_number, "PV7-0042");
  EXPECT_EQ(session->device_info().device_version, "14.2");
  EXPECT_TRUE(session->capabilities().move);
  EXPECT_FALSE(session->capabilities().rename);
  EXPECT_TRUE(session->capabilities().partial_read);
  // Partial reads without the 64-bit form: this phone can start a partial read only at an offset
  // that fits in 32 bits.
  EXPECT_FALSE(session->capabilities().partial_read_64);

  const auto storages = *session->storages();
  ASSERT_EQ(storages.size(), 2u);
  // 65537 is 0x00010001, so the two storage ids differ in their upper half alone, 1 here and 2 for
  // the SD card.
  EXPECT_EQ(storages[0].id, 65537u);
  EXPECT_EQ(storages[0].free_space, 64000000000u);
  EXPECT_EQ(storages[1].id, 0x00020001u);
  EXPECT_EQ(storages[1].description, "SD card");
  // Access 1 is the read-only setting: a storage with it refuses uploads, new folders, renames and
  // deletes.
  EXPECT_EQ(storages[1].access_capability, 1u);

  const auto photo = port.find("/Internal shared storage/DCIM/Camera/IMG_0001.jpg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->size, 4000000u);
  EXPECT_EQ(photo->format, 0x3801);
  const auto head = *session->read_partial(photo->handle, 1000, 4);
  // The second argument is the position in the file, not in the buffer: head[0] must equal byte
  // 1000 of the stream for seed 1, and head[3] byte 1003.
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(head[i], seeded_byte(1, 1000 + i));
  EXPECT_EQ(*session->thumbnail(photo->handle), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  // This thumbnail is plain text, which shows that the bytes given in the fixture come back as
  // they are, with no check that they form an image.
  EXPECT_EQ(*session->thumbnail(port.find("/Internal shared storage/DCIM/Camera/IMG_0002.jpg")->handle),
            bytes_of("not really a jpeg"));
  EXPECT_EQ(*port.content("/Internal shared storage/notes.txt"), bytes_of("buy milk\n"));
  // The zero byte and 0xFF would be lost or altered if this content went through C strings or text
  // decoding.
  EXPECT_EQ(*port.content("/SD card/readme.bin"), (std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
  // 3221225472 is 3 GiB, which is more than a signed 32-bit size can hold.
  EXPECT_EQ(port.find("/Internal shared storage/movie.mp4")->size, 3221225472u);

  const auto music = port.find("/Internal shared storage/Music");
  ASSERT_TRUE(music);
  const auto tracks = port.children(65537, music->handle);
  ASSERT_EQ(tracks.size(), 12u);
  // Numbers are padded with zeros, here to two digits for twelve files, so the order by name and
  // the order by number agree.
  EXPECT_EQ(tracks.front().name, "track 01.mp3");
  EXPECT_EQ(tracks.back().name, "track 12.mp3");
  EXPECT_EQ(tracks.back().size, 1000u);

  // The fixture's own fault: every listing takes 20 ms on the clock.
  ASSERT_TRUE(session->list(65537, std::nullopt));
  // The total has to be exactly 20 ms, so the reads and thumbnails above cost no time, and neither
  // did port.children, which goes round the session. A second session->list before this line would
  // change the sum.
  EXPECT_EQ(clock->slept(), std::chrono::milliseconds(20));
}

TEST(SimFixture, GeneratorNamesAndSeeds) {
  // The brace depth matters. The JSON library makes an object of a list whose elements are all
  // pairs starting with a string, and an array of other lists, so the additional braces around
  // "objects" and "name" are what make arrays of one element.
  const json fixture = {{"storages",
                         {{{"objects",
                            {{{"name", "many"},
                              {"folder", true},
                              {"generate", {{"count", 5000}, {"prefix", "IMG_"}, {"suffix", ".jpg"}, {"size", 10}}}}}}}}}};
  auto port = load_fixture(fixture, ".", std::make_shared<engine::ManualClock>());
  ASSERT_TRUE(port) << port.error().display();
  // The fixture gives its storage no description, so the path has to use the default one,
  // "Internal storage".
  const auto folder = (*port)->find("/Internal storage/many");
  ASSERT_TRUE(folder);
  const auto files = (*port)->children(folder->storage_id, folder->handle);
  ASSERT_EQ(files.size(), 5000u);
  EXPECT_EQ(files[0].name, "IMG_0001.jpg");
  // Names count from 1 while the vector counts from 0, so index 4999 is number 5000, the last
  // file.
  EXPECT_EQ(files[4999].name, "IMG_5000.jpg");
  // File i is seeded with seed + i (the seed defaults to 1), so each has its own bytes.
  EXPECT_EQ(*(*port)->content(files[0].handle), *read_all(*seeded_content(1, 10)));
  // Seeds follow the zero-based index rather than the number in the name: IMG_0002.jpg is file 1
  // and so gets seed 1 + 1 = 2.
  EXPECT_EQ(*(*port)->content(files[1].handle), *read_all(*seeded_content(2, 10)));
}

TEST(SimFixture, FurtherAttachedDevicesAreListedAfterThisOne) {
  // The ids are given once as a hexadecimal string and once as a number, as the loader takes both.
  // The null product stands for a device that reports no product name.
  const json fixture = {{"device", {{"model", "First"}, {"serial_number", "S1"}}},
                        {"also_attached", {{{"vendor_id", "0x1234"}, {"product_id", 1}, {"product", nullptr}}}}};
  auto port = load_fixture(fixture, ".", std::make_shared<engine::ManualClock>());
  ASSERT_TRUE(port) << port.error().display();
  const auto devices = *(*port)->enumerate();
  ASSERT_EQ(devices.size(), 2u);
  // The fixture names no product, so the listing falls back on the model.
  EXPECT_EQ(devices[0].product, "First");
  EXPECT_EQ(devices[0].serial, "S1");
  EXPECT_EQ(devices[1].vendor_id, 0x1234);
  EXPECT_EQ(devices[1].product, std::nullopt);
  // Two devices are listed, but opening with default options reaches the one the fixture
  // describes.
  EXPECT_EQ((*(*port)->open({}))->device_info().model, "First");
}

TEST(SimFixture, MirrorsALocalFolderLazily) {
  TempFolder dir;
  write_file(dir / "phone/DCIM/a.jpg", "AAAA");
  write_file(dir / "phone/DCIM/deeper/b.txt", "bee");
  write_file(dir / "phone/top.txt", "top");
  // Opening a FIFO for reading blocks until a writer comes, so a loader that treated it as a file
  // could hang here.
  ASSERT_EQ(::mkfifo((dir.path() / "phone/pipe").c_str(), 0600), 0);
  // The link leads to a regular file, so it is skipped for being a link and not for what it points
  // to.
  fs::create_symlink(dir.path() / "phone/top.txt", dir.path() / "phone/link.txt");
  // The stream is a temporary, closed and flushed at the end of this statement, before the fixture
  // is loaded. The mirror path is relative and is found beside fixture.json, not in the working
  // directory.
  std::ofstream(dir.path() / "fixture.json") << R"({"storages": [{"description": "Phone", "mirror": "phone"}]})";

  auto loaded = load_fixture(dir.path() / "fixture.json", std::make_shared<engine::ManualClock>());
  ASSERT_TRUE(loaded) << loaded.error().display();
  auto& port = **loaded;
  const auto storage = port.storages().at(0).id;
  std::vector<std::string> top;
  for (const auto& o : port.children(storage, std::nullopt)) top.push_back(o.name);
  EXPECT_EQ(top, (std::vector<std::string>{"DCIM", "top.txt"}));  // the FIFO and the link are skipped
  EXPECT_EQ(port.find("/Phone/DCIM/a.jpg")->size, 4u);
  EXPECT_EQ(*port.content("/Phone/DCIM/deeper/b.txt"), bytes_of("bee"));

  // Content is read when asked for, from the file as it is then.
  write_file(dir / "phone/DCIM/a.jpg", "BBBB");
  auto session = *port.open({});
  // The new text is as long as the old one, so the size of 4 seen earlier still fits and only the
  // bytes can differ.
  EXPECT_EQ(*session->read_partial(port.find("/Phone/DCIM/a.jpg")->handle, 0, 4), bytes_of("BBBB"));
  // The tree keeps its entry for the removed file: find still answers with a handle, and it is the
  // read that fails.
  fs::remove(dir.path() / "phone/top.txt");
  const auto gone = session->read_partial(port.find("/Phone/top.txt")->handle, 0, 3);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, engine::MtpErrorKind::Io);
}

TEST(SimFixture, InvalidFixturesSayWhereAndWhy) {
  struct Row {
    const char* label;
    json fixture;
    // A fragment of the message is enough to match, so the wording around it may change freely.
    std::string says;
  };
  // Positions in messages count from zero: in the typo row the first object is valid, so the fault
  // is reported at objects[1], the one named "b".
  const Row rows[] = {
      {"unknown top-level key", {{"storage", json::array()}}, "top level: unknown key \"storage\""},
      {"typo in an object",
       {{"storages", {{{"objects", {{{"name", "a"}}, {{"name", "b"}, {"sise", 3}}}}}}}},
       "storages[0].objects[1]: unknown key \"sise\""},
      {"bad partial", {{"capabilities", {{"partial", "16"}}}}, "capabilities: \"partial\" is"},
      {"folder with a size", {{"storages", {{{"objects", {{{"name", "f"}, {"folder", true}, {"size", 1}}}}}}}}, "no \"size\""},
      {"content and seed", {{"storages", {{{"objects", {{{"name", "f"}, {"content", "x"}, {"seed", 1}}}}}}}}, "not both"},
      {"bad base64", {{"storages", {{{"objects", {{{"name", "f"}, {"content_base64", "!!"}}}}}}}}, "not valid Base64"},
      {"nameless", {{"storages", {{{"objects", {json::object()}}}}}}, "needs a \"name\""},
      {"negative size", {{"storages", {{{"objects", {{{"name", "f"}, {"size", -1}}}}}}}}, "\"size\" must be"},
      {"bad access", {{"storages", {{{"access", "sometimes"}}}}}, "\"access\" is"},
      {"missing mirror", {{"storages", {{{"mirror", "/nonexistent/porvale"}}}}}, "cannot read /nonexistent/porvale"},
      {"bad fault", {{"faults", {{{"fault", "gremlin"}}}}}, "faults[0]: fault: unknown fault type"},
      {"duplicate storage id", {{"storages", {{{"id", 7}}, {{"id", 7}}}}}, "storage 7 exists already"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The folder "." is what relative paths would start from; the one row with a path gives an
    // absolute one, so it plays no part here.
    const auto port = load_fixture(row.fixture, ".", std::make_shared<engine::ManualClock>());
    // ASSERT leaves the whole test, so a row that loads by mistake also keeps the later rows from
    // running. Asking a loaded result for its error would not be valid.
    ASSERT_FALSE(port);
    EXPECT_NE(port.error().display().find(row.says), std::string::npos) << port.error().display();
  }
}

TEST(SimFixture, UnreadableOrMalformedFiles) {
  TempFolder dir;
  const auto missing = load_fixture(dir.path() / "none.json", std::make_shared<engine::ManualClock>());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("cannot read fixture"), std::string::npos);
  // This file exists and can be read but ends before the value, so the failure has to come from
  // parsing and carry a different message from the missing file.
  std::ofstream(dir.path() / "broken.json") << "{\"device\": ";
  const auto broken = load_fixture(dir.path() / "broken.json", std::make_shared<engine::ManualClock>());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().display().find("is not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace porvale::sim
