/*
 * Checks how file names and local paths are cleaned, numbered, refused and turned into scratch
 * names. Tests that have many inputs keep them in a table of literal inputs and results, with a
 * trace naming the failing row, and those that need real files work in a temporary folder. The
 * scratch name tests go round in a circle: a name is built from a target, a marker and a token,
 * taken apart again, matched against its target, and for long names rebuilt from a backup and a
 * copy. Three small builders supply names of a chosen byte length, since the limits count bytes
 * and not characters.
 */
#include "porvale/engine/names.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "porvale/testing/local_files.hpp"
#include "porvale/testing/temp_folder.hpp"

namespace porvale::engine {
namespace {

namespace fs = std::filesystem;
using porvale::testing::TempFolder;
using porvale::testing::write_file;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each replaced character becomes one underscore, so a two-byte é stays whole while the bar after
// it changes. Names made only of dots are replaced dot by dot, but a leading dot before other text
// stays, as do spaces. An empty name becomes a single underscore, so the result is never empty
// here.
TEST(SanitizeFilename, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL row gives its length, 3, because a plain literal would end at the NUL and test only
  // "a".
  const Case cases[] = {
      {"a/b:c*d", "a_b_c_d"},   {"Report?.txt", "Report_.txt"}, {"", "_"},
      {".", "_"},               {"....", "____"},               {".hidden", ".hidden"},
      {"..a", "..a"},           {"é|ü", "é_ü"},                 {"tab\there\nnl", "tab_here_nl"},
      {"\"<>\\", "____"},       {" . ", " . "},                 {std::string("a\0b", 3), "a_b"},
      {"del\x7f", "del_"},

  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_filename(c.in), c.out);
  }
}

// A name of `bytes` bytes made of `unit` repeated (cut to a whole number of units) and
// then `tail`.
std::string long_name(std::size_t bytes, const std::string& unit, const std::string& tail = "") {
  // The result can be shorter than asked, because units are never split: 255 bytes of a 3-byte
  // unit with ".jpg" gives 83 units, 249 + 4 = 253 bytes. Callers that need the exact size must
  // read it from the result.
  std::string out;
  while (out.size() + unit.size() + tail.size() <= bytes) out += unit;
  return out + tail;
}


// The cut comes out of the stem, so the extension survives: 98 three-byte characters and ".jpeg"
// are 299 bytes, and 83 characters with it make 254. When what follows the dot is itself too long,
// as in "a." and 300 x's, the name is still cut to the limit.
TEST(SanitizeFilename, LongNamesAreCutKeepingTheExtension) {
  struct Case {
    const char* label;
    std::string in;
    std::string tail;  // what the result ends with
  };
  const Case cases[] = {
      {"ascii 255 stays", long_name(255, "a", ".jpg"), ".jpg"},
      {"ascii 300", long_name(300, "a", ".jpg"), ".jpg"},
      {"3-byte 300", long_name(300, "\xE5\x86\x99", ".jpeg"), ".jpeg"},
      {"no extension", long_name(400, "\xE5\x86\x99"), "\xE5\x86\x99"},
      {"hidden long", "." + long_name(300, "b"), "b"},
      {"extension alone too long", "a." + long_name(300, "x"), "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = sanitize_filename(c.in);
    EXPECT_LE(out.size(), 255u);
    // The lower bound stops a cut that throws away too much. Keeping whole characters costs at
    // most three bytes below 255, since a UTF-8 character has at most four.
    EXPECT_GE(out.size(), 252u);
    EXPECT_TRUE(is_valid_utf8(out));
    EXPECT_TRUE(out.ends_with(c.tail)) << out;
    // The first byte must survive, which for the hidden name is its dot: losing it would make the
    // file visible.
    EXPECT_EQ(out.substr(0, 1), c.in.substr(0, 1));
  }
}

// Adding a counter must not push a name over the limit. The ASCII name is already 255 bytes, so
// its stem has to give up at least two bytes for " 2"; the wide one is 253 bytes and reaches
// exactly 255 with the counter.
TEST(UniquePath, CandidatesOfALongNameFitAFileName) {
  TempFolder dir;
  for (const std::string unit : {"a", "\xE5\x86\x99"}) {
    const std::string name = long_name(255, unit, ".txt");
    SCOPED_TRACE(name.size());
    write_file(dir / name, "x");
    const fs::path got = unique_path(dir.path() / name);
    const std::string leaf = got.filename().string();
    EXPECT_LE(leaf.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(leaf));
    EXPECT_TRUE(leaf.ends_with(" 2.txt")) << leaf;
    EXPECT_TRUE(std::ofstream(got).good());  // the file system takes it
    // The set-based function must choose the same name as the folder-based one, including where
    // the stem is cut.
    EXPECT_EQ(unique_name({name}, name), leaf);
  }
}

// The counter goes before the last dot and starts at 2. A dot that opens the name does not start
// an extension, so ".profile" gets its counter at the end, while "..a" splits at its second dot
// into "." and ".a", giving ". 2.a".
TEST(UniquePath, TableOnARealFolder) {
  struct Case {
    const char* label;
    std::vector<std::string> present;
    std::string asked;
    std::string result;
  };
  // A taken candidate matters only when the asked name is taken too: with just "photo 2.jpg"
  // present, "photo.jpg" is free and comes back unchanged.
  const Case cases[] = {
      {"second_taken", {"photo.jpg", "photo 2.jpg"}, "photo.jpg", "photo 3.jpg"},
      {"only_candidate_present", {"photo 2.jpg"}, "photo.jpg", "photo.jpg"},
      {"two_extensions", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar 2.gz"},
      {"leading_dot_only", {".profile"}, ".profile", ".profile 2"},
      {"no_extension", {"README"}, "README", "README 2"},
      {"trailing_dot", {"name."}, "name.", "name 2."},
      {"dot_dot_a", {"..a"}, "..a", ". 2.a"},
      {"free", {}, "new.txt", "new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each row keeps files of earlier rows from counting as taken.
    TempFolder dir;
    for (const auto& p : c.present) write_file(dir / p, "x");
    EXPECT_EQ(unique_path(dir.path() / c.asked), dir.path() / c.result);
  }
}

// The lookup has to see the link itself. A check that follows links, such as fs::exists, reports a
// dangling link as absent and would hand its path out as free.
TEST(UniquePath, SymbolicLinksCountAsTaken) {
  TempFolder dir;
  // A dangling link is taken, so nothing is ever created through it.
  ASSERT_EQ(::symlink("/nonexistent/target", (dir.path() / "photo.jpg").c_str()), 0);
  EXPECT_EQ(unique_path(dir.path() / "photo.jpg"), dir.path() / "photo 2.jpg");
  // A link to a file elsewhere is taken too.
  write_file(dir / "real", "x");
  // This link sits on the name that was the answer a moment ago, so the next answer has to move on
  // to 3.
  ASSERT_EQ(::symlink((dir.path() / "real").c_str(), (dir.path() / "photo 2.jpg").c_str()), 0);
  EXPECT_EQ(unique_path(dir.path() / "photo.jpg"), dir.path() / "photo 3.jpg");
}

// Counters run from 2 to 999. With all of them and the plain name taken, the number comes from the
// system clock in nanoseconds instead, so the search ends after a bounded number of tries.
TEST(UniquePath, AllCandidatesTakenGivesNanosecondName) {
  TempFolder dir;
  write_file(dir / "photo.jpg", "x");
  for (int n = 2; n <= 999; ++n) write_file(dir / ("photo " + std::to_string(n) + ".jpg"), "x");
  // Read before the call, so the number in the name can be equal or later but not earlier.
  const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const fs::path got = unique_path(dir.path() / "photo.jpg");
  EXPECT_EQ(got.parent_path(), dir.path());
  const std::string name = got.filename().string();
  ASSERT_TRUE(name.starts_with("photo ") && name.ends_with(".jpg")) << name;
  // Takes what lies between "photo " (6 characters) and ".jpg" (4), hence the 10 subtracted from
  // the length. The assertion above must hold first, or the digits would be read from the wrong
  // place.
  const long long ns = std::stoll(name.substr(6, name.size() - 10));
  EXPECT_GE(ns, before);
}

// A relative name is looked up in the current directory, and the answer must not gain a directory
// part the caller did not give.
TEST(UniquePath, BareNameStaysBare) {
  TempFolder dir;
  // The current directory belongs to the whole process, so it is put back at the end. The check in
  // between is an EXPECT, which lets the restore run even when it fails.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  write_file(dir / "a.txt", "x");
  EXPECT_EQ(unique_path("a.txt"), fs::path("a 2.txt"));
  fs::current_path(old);
}

// Follows the same numbering as the folder version but asks a set, so no disk is touched. The
// comparison is by exact bytes: "A.txt" does not take "a.txt". The name ".." has no extension to
// keep and becomes ".. 2".
TEST(UniqueName, Table) {
  struct Case {
    const char* label;
    std::set<std::string> taken;
    std::string name;
    std::string result;
  };
  const Case cases[] = {
      {"empty_set", {}, "a.txt", "a.txt"},
      {"third", {"a.txt", "a 2.txt"}, "a.txt", "a 3.txt"},
      {"case_sensitive", {"A.txt"}, "a.txt", "a.txt"},
      {"folder", {"Photos"}, "Photos", "Photos 2"},
      {"dot_dot", {".."}, "..", ".. 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(unique_name(c.taken, c.name), c.result);
  }
  // Uses up the plain name and every counter to 999, so the fallback must give a name outside the
  // set. Its number is longer than three digits, which the size comparison shows.
  std::set<std::string> all{"a.txt"};
  for (int n = 2; n <= 999; ++n) all.insert("a " + std::to_string(n) + ".txt");
  const std::string last = unique_name(all, "a.txt");
  EXPECT_FALSE(all.contains(last));
  EXPECT_TRUE(last.starts_with("a ") && last.ends_with(".txt")) << last;
  EXPECT_GT(last.size(), std::string("a 999.txt").size());
}

// The checks have an order that the messages reveal: a relative path holding a NUL is refused for
// the NUL, not for being relative. Only a whole ".." component is refused, so "..b" passes, and
// "/a/.." is refused even though it would end at the root.
TEST(ValidateLocalPath, Table) {
  struct Case {
    std::string path;
    std::string error;  // empty: passes
  };
  // Rows with a NUL pass their length explicitly, or the string would stop at it. In the last row
  // the quote stops at 199 bytes: x and 99 two-byte characters fit, and the next character would
  // straddle byte 200. Exactly 200 bytes are quoted whole, without the ellipsis and size.
  const Case cases[] = {
      {"", "Invalid path: empty path"},
      {"docs/a.txt", "Invalid path: local path must be absolute: docs/a.txt"},
      {"../x", "Invalid path: local path must be absolute: ../x"},
      {"/Users/a/../b", "Invalid path: local path must not climb out of its directory: /Users/a/../b"},
      {"/..", "Invalid path: local path must not climb out of its directory: /.."},
      {"/a/..", "Invalid path: local path must not climb out of its directory: /a/.."},
      {"/Users/a/./b", ""},
      {"/Users/a/..b", ""},
      {"//a//b/", ""},
      {"/", ""},
      {std::string("/tmp/a\0../b", 11), "Invalid path: local path must not contain a NUL character"},
      {std::string("rel\0", 4), "Invalid path: local path must not contain a NUL character"},
      // A long path is quoted only in part: its first 200 bytes, never half a character.
      {std::string(200, 'r'), "Invalid path: local path must be absolute: " + std::string(200, 'r')},
      {std::string(1 << 20, 'r'),
       "Invalid path: local path must be absolute: " + std::string(200, 'r') + "… (1048576 bytes)"},
      {"/" + std::string(250, 'a') + "/..",
       "Invalid path: local path must not climb out of its directory: /" + std::string(199, 'a') + "… (254 bytes)"},
      {"x" + repeat("\xC3\xA9", 150),
       "Invalid path: local path must be absolute: x" + repeat("\xC3\xA9", 99) + "… (301 bytes)"},
  };
  for (const auto& c : cases) {
    // Keeps the trace short, as one row's path is a mebibyte long.
    SCOPED_TRACE(c.path.substr(0, 40));
    const Status s = validate_local_path(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().display();
    } else {
      // Must stop the test on failure, since the lines after it read the error, which a passing
      // status does not have.
      ASSERT_FALSE(s.has_value());
      EXPECT_TRUE(s.error().is<EngineError::InvalidPath>());
      EXPECT_EQ(s.error().display(), c.error);
    }
  }
}

TEST(CheckFreeSpace, Table) {
  struct Case {
    std::uint64_t free;
    std::uint64_t needed;
    bool ok;
  };
  // Equal sizes are enough, and one byte less is refused. A storage that reports 0 bytes free is
  // let through whatever is needed, so 0 is not read as full.
  const Case cases[] = {{0, UINT64_MAX, true}, {4096, 4096, true}, {4095, 4096, false}, {5000, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    mtp::StorageInfo storage;
    storage.free_space = c.free;
    const Status s = check_free_space(storage, c.needed, "big.iso");
    EXPECT_EQ(s.has_value(), c.ok);
    // The message is spelled out with the numbers of the single refused row; another refused row
    // would need its own text.
    if (!c.ok) {
      EXPECT_EQ(s.error().display(), "Invalid path: storage has 4095 bytes free, need 4096 for big.iso");
    }
  }
}

// A name counts as scratch only if it is exactly the final name, a marker, 32 lowercase hex digits
// and the final name's extension. Near misses must give no kind, because they may be files of the
// user's that have to be left alone.
TEST(ScratchKind, Table) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string candidate;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {"photo.jpg.pv-incoming-" + token + ".jpg", kIncomingPrefix},
      {"photo.jpg.pv-old-" + token + ".jpg", kOldPrefix},
      // The final name's extension, exactly, ends the scratch name.
      {"photo.jpg.pv-incoming-" + token, std::nullopt},
      {"photo.jpg.pv-old-" + token + ".JPG", std::nullopt},
      {"photo.jpg.pv-old-" + token + ".png", std::nullopt},
      {"photo.jpg.pv-old-" + token + ".jpg.jpg", std::nullopt},
      {"photo.jpg.pv-old-" + token + "-0123456789abcdef.jpg", std::nullopt},  // a short name is never cut
      // Counters and other look-alikes are the user's own names.
      {"photo.jpg.pv-incoming-1700000000.jpg", std::nullopt},
      {"photo.jpg.pv-old-42.jpg", std::nullopt},
      {"photo.jpg.pv-old-.jpg", std::nullopt},
      {"photo.jpg.pv-old-" + token.substr(1) + ".jpg", std::nullopt},
      {"photo.jpg.pv-old-" + token + "0.jpg", std::nullopt},
      {"photo.jpg.pv-old-0123456789ABCDEF0123456789abcdef.jpg", std::nullopt},
      {"photo.jpg.pv-incoming-" + token + ".jpg.tmp", std::nullopt},
      {"Photo.jpg.pv-old-" + token + ".jpg", std::nullopt},
      {"photo.jpg", std::nullopt},
      {"x.photo.jpg.pv-old-" + token + ".jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(scratch_kind(c.candidate, "photo.jpg"), c.kind);
  }
}

// Which extension a scratch name carries: the final name's, unless there is none or it is
// too long to carry.
TEST(ScratchNames, CarryTheFinalExtension) {
  // A fixed token lets the endings be written out. It is made of c's because the token must be hex
  // digits to be recognized.
  const std::string token(kScratchTokenLength, 'c');
  struct Case {
    std::string target;
    std::string ending;
  };
  const Case cases[] = {
      {"photo.jpg", ".pv-incoming-" + token + ".jpg"},
      {"archive.tar.gz", ".pv-incoming-" + token + ".gz"},
      {"Makefile", ".pv-incoming-" + token},
      {".bashrc", ".pv-incoming-" + token},
      {"trailing.", ".pv-incoming-" + token},
      {"\xE5\x86\x99.\xE7\x9C\x9F", ".pv-incoming-" + token + ".\xE7\x9C\x9F"},
      {"a.abcdefghijklmno", ".pv-incoming-" + token + ".abcdefghijklmno"},  // 16 bytes with the dot
      {"a.abcdefghijklmnop", ".pv-incoming-" + token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string name = scratch_name(c.target, kIncomingPrefix, token);
    EXPECT_EQ(name, c.target + c.ending);
    // Reading must apply the same extension limit as writing: the 17-byte extension is left off,
    // and the name without it is still recognized, though "photo.jpg" without its ".jpg" is not.
    EXPECT_EQ(scratch_kind(name, c.target), kIncomingPrefix);
  }
}

// Long names that begin alike: their cut scratch names share the stem, and only the hash
// of the whole name says whose they are.
TEST(ScratchNames, CutNamesCarryTheHashOfTheWholeName) {
  const std::string token = scratch_token();
  struct Case {
    const char* label;
    std::string a;
    std::string b;
  };
  const std::string base = long_name(255, "a", ".bin");
  const std::string wide = long_name(255, "\xE5\x86\x99", ".bin");
  // Each pair differs where cutting can hide it. The base name is 251 a's and ".bin", so keeping
  // 250 bytes and adding "b.bin" changes just the last stem byte. For the wide name, 7 bytes are
  // dropped: one 3-byte character and the extension.
  const Case cases[] = {
      {"ascii, last byte of the stem differs", base, base.substr(0, 250) + "b.bin"},
      {"ascii, differing extension", base, base.substr(0, 251) + ".bim"},
      {"3-byte, last character differs", wide, wide.substr(0, wide.size() - 7) + "\xE5\x86\x9A.bin"},
      {"ascii, one byte longer", long_name(240, "a", ".bin"), long_name(241, "a", ".bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(c.a, c.b);
    for (std::string_view marker : {kIncomingPrefix, kOldPrefix}) {
      const std::string of_a = scratch_name(c.a, marker, token);
      const std::string of_b = scratch_name(c.b, marker, token);
      auto pa = parse_scratch(of_a);
      auto pb = parse_scratch(of_b);
      ASSERT_TRUE(pa && pb);
      EXPECT_FALSE(pa->stem_whole || pb->stem_whole);
      EXPECT_EQ(pa->hash.size(), kScratchHashLength);
      EXPECT_NE(pa->hash, pb->hash);
      EXPECT_NE(of_a, of_b);
      EXPECT_EQ(scratch_kind(of_a, c.a), marker);
      EXPECT_EQ(scratch_kind(of_b, c.b), marker);
      // Crossing the names shows that a cut scratch name is not claimed by a target that merely
      // shares its visible part.
      EXPECT_EQ(scratch_kind(of_a, c.b), std::nullopt);
      EXPECT_EQ(scratch_kind(of_b, c.a), std::nullopt);
      // The same name with the hash changed is still of the scratch form, but nobody's.
      std::string forged = of_a;
      // Searches from the end because the hash stands after the stem and token, so an equal run of
      // digits earlier in the name is not picked.
      const auto at = forged.rfind(pa->hash);
      forged[at] = forged[at] == '0' ? '1' : '0';
      EXPECT_TRUE(parse_scratch(forged));
      EXPECT_EQ(scratch_kind(forged, c.a), std::nullopt);
      // A hash that is not 16 lowercase hex digits makes it a user's name.
      std::string upper = of_a;
      upper[at] = 'G';
      EXPECT_FALSE(parse_scratch(upper));
    }
  }
}

// Covers a whole name and three cut lengths, for both markers and for one-byte and three-byte
// characters. Each scratch name must stay within the limit, remain valid UTF-8 and lead back to
// its target.
TEST(ScratchNames, FitEveryLimitAndAreKnownAgain) {
  const std::string token = scratch_token();
  ASSERT_EQ(token.size(), kScratchTokenLength);
  EXPECT_NE(token, scratch_token());
  for (const std::string unit : {"a", "\xE5\x86\x99"}) {
    for (std::size_t bytes : {200u, 229u, 240u, 255u}) {
      const std::string target = long_name(bytes, unit, ".bin");
      SCOPED_TRACE(fmt::format("{} bytes of {}-byte characters", target.size(), unit.size()));
      for (std::string_view marker : {kIncomingPrefix, kOldPrefix}) {
        const std::string name = scratch_name(target, marker, token);
        EXPECT_LE(name.size(), kScratchNameMax);
        EXPECT_TRUE(is_valid_utf8(name));
        EXPECT_TRUE(name.ends_with(".bin"));
        EXPECT_NE(name.find(std::string(marker) + token), std::string::npos);
        EXPECT_EQ(scratch_kind(name, target), marker);
        auto parts = parse_scratch(name);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->token, token);
        // A hash is present exactly when the stem was cut; a whole stem already identifies its
        // target.
        EXPECT_EQ(parts->hash.empty(), parts->stem_whole);
        // A 200-byte name fits whole; the longer ones are cut, a copy keeping the beginning
        // and a backup the end.
        EXPECT_EQ(parts->stem_whole, bytes == 200u);
        if (parts->stem_whole) {
          EXPECT_EQ(parts->stem, target);
        } else {
          EXPECT_TRUE(marker == kOldPrefix ? target.ends_with(parts->stem) : target.starts_with(parts->stem));
        }
      }
      // The local form has its own builder and check. It starts with a dot, which hides it in Unix
      // folder listings, and must not match a target that only ends with the right name.
      const std::string local = local_scratch_name(target, token);
      EXPECT_LE(local.size(), kScratchNameMax);
      EXPECT_TRUE(is_valid_utf8(local));
      EXPECT_TRUE(local.starts_with("."));
      EXPECT_TRUE(is_local_scratch_of(local, target));
      EXPECT_FALSE(is_local_scratch_of(local, "x" + target));
    }
  }
}

// The smallest case of each form: "a.jpg" comes back as the full stem, while of the 255-byte name
// only its end is kept in the backup.
TEST(ScratchNames, ShortNamesAreWholeAndLongOnesCut) {
  const std::string token(kScratchTokenLength, 'a');
  const std::string short_name = scratch_name("a.jpg", kOldPrefix, token);
  auto short_parts = parse_scratch(short_name);
  ASSERT_TRUE(short_parts);
  EXPECT_TRUE(short_parts->stem_whole);
  EXPECT_EQ(short_parts->stem, "a.jpg");
  const std::string target = long_name(255, "a", ".jpg");
  const std::string long_scratch = scratch_name(target, kOldPrefix, token);
  auto long_parts = parse_scratch(long_scratch);
  ASSERT_TRUE(long_parts);
  EXPECT_FALSE(long_parts->stem_whole);
  EXPECT_TRUE(target.ends_with(long_parts->stem));
}

// `unit`s and digits in turn, `bytes` bytes before `tail`: no stretch of it repeats another.
std::string varied_name(std::size_t bytes, const std::string& unit, const std::string& tail) {
  // Unlike long_name, this reaches the asked size exactly, filling up with z's. For 251 bytes, a
  // 3-byte unit and ".jpg", 61 steps of 4 bytes give 244, three z's make 247, and the tail
  // completes 251.
  std::string out;
  for (std::size_t i = 0; out.size() + unit.size() + 1 + tail.size() <= bytes; ++i)
    out += unit + std::to_string(i % 10);
  while (out.size() + tail.size() < bytes) out += "z";
  return out + tail;
}

// A replace stopped between its renames leaves a cut backup (the name's end) and a cut new
// copy (its beginning): the two together give the whole name back, around the length where
// the cut starts, in characters of every width, and also when the name repeats one
// character so that many overlaps of the two pieces line up (only the hash tells then).
TEST(ScratchNames, ACutBackupAndItsCopyTellTheWholeName) {
  const std::string token = scratch_token();
  std::size_t joined = 0;
  for (const std::string unit : {"a", "\xC3\xA9", "\xE5\x86\x99", "\xF0\x9F\x98\x80"}) {
    for (const std::string tail : {".jpg", "", ".abcdefghijklmno", ".abcdefghijklmnop"}) {
      // With ".jpg" a copy adds 13 + 32 + 4 = 49 bytes and a backup 8 + 32 + 4 = 44, so names of
      // 206 and 211 bytes reach 255 in turn. The other lengths lie on both sides of these points.
      for (std::size_t bytes : {200u, 205u, 206u, 210u, 211u, 236u, 251u, 255u}) {
        for (bool repeated : {false, true}) {
          const std::string target = repeated ? long_name(bytes, unit, tail) : varied_name(bytes, unit, tail);
          SCOPED_TRACE(fmt::format("{} bytes of {}-byte characters, {}", target.size(), unit.size(),
                                   repeated ? "repeated" : "varied"));
          const std::string backup = scratch_name(target, kOldPrefix, token);
          const std::string copy = scratch_name(target, kIncomingPrefix, token);
          // The longer marker makes a copy reach the limit at a shorter target than the backup
          // does, so one may be cut while the other is whole. Joining needs both cut.
          const bool cut = !parse_scratch(backup)->stem_whole && !parse_scratch(copy)->stem_whole;
          // Whole names are told by their backup alone.
          EXPECT_EQ(joined_target(backup, copy), cut ? std::optional<std::string>(target) : std::nullopt);
          // The order of the arguments matters: the backup comes first, and a swapped pair is
          // refused rather than sorted out.
          EXPECT_EQ(joined_target(copy, backup), std::nullopt);
          joined += cut ? 1 : 0;
        }
      }
    }
  }
  // Guards against the loops passing on empty answers alone: of the 256 combinations, more than
  // 100 must really have been joined.
  EXPECT_GT(joined, 100u);
}

// Pairs that this program did not make for one name tell nothing.
TEST(ScratchNames, PairsNotMadeForOneNameTellNoName) {
  const std::string token = scratch_token();
  const std::string other = scratch_token();
  const std::string a = varied_name(251, "\xE5\x86\x99", ".jpg");
  // Changes the z just before ".jpg", in the part a backup keeps, and leaves the beginning as it
  // was.
  std::string begins_alike = a;
  begins_alike.replace(a.size() - 5, 1, "x");
  std::string ends_alike = a;
  ends_alike.replace(0, 1, "x");
  auto backup = [&](const std::string& n, const std::string& t = "") {
    return scratch_name(n, kOldPrefix, t.empty() ? token : t);
  };
  auto copy = [&](const std::string& n, const std::string& t = "") {
    return scratch_name(n, kIncomingPrefix, t.empty() ? token : t);
  };
  // Swaps in the other name's hash, leaving stem and token alone, so the two hashes agree although
  // the stems do not belong together. Both names must be cut ones, as a whole name has no hash to
  // take.
  auto with_hash_of = [&](std::string name, const std::string& from) {
    const auto at = name.rfind(parse_scratch(name)->hash);
    return name.replace(at, kScratchHashLength, parse_scratch(from)->hash);
  };
  std::string stem_changed = copy(a);
  // Byte 3 is the digit after the first 3-byte character, so the stem changes but stays valid
  // UTF-8.
  stem_changed[3] = 'q';
  const std::string too_long = varied_name(300, "a", ".jpg");  // never given scratch names
  const std::string slashed = varied_name(251, "a/", ".jpg");  // nor a name holding a slash
  struct Row {
    const char* label;
    std::string backup;
    std::string copy;
  };
  const Row rows[] = {
      {"two tokens", backup(a), copy(a, other)},
      {"a backup of a name beginning alike", backup(begins_alike), copy(a)},
      {"a copy of a name ending alike", backup(a), copy(ends_alike)},
      {"a backup of another name carrying this copy's hash", with_hash_of(backup(begins_alike), copy(a)), copy(a)},
      {"a copy of another name carrying this backup's hash", backup(a), with_hash_of(copy(ends_alike), backup(a))},
      {"one byte of the copy changed", backup(a), stem_changed},
      {"two backups", backup(a), backup(a)},
      {"a name longer than any this program makes", backup(too_long), copy(too_long)},
      {"a name holding a slash", backup(slashed), copy(slashed)},
      {"short names", backup("a.jpg"), copy("a.jpg")},
  };
  // The unaltered pair must join first; otherwise the refusals below could come from something
  // other than each row's change.
  ASSERT_EQ(joined_target(backup(a), copy(a)), a);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(joined_target(row.backup, row.copy), std::nullopt);
  }
}

// A token is live from construction until its object is destroyed, and liveness is asked by value.
// The value is copied out of the inner scope so that it can be asked about after the object is
// gone.
TEST(LiveToken, IsLiveForItsLifetime) {
  std::string value;
  {
    const LiveToken token;
    value = token.value();
    EXPECT_TRUE(LiveToken::is_live(value));
    const LiveToken other;
    EXPECT_NE(other.value(), value);
  }
  EXPECT_FALSE(LiveToken::is_live(value));
}

// Trailing slashes and a final "." are passed over, so "/a/dir/." gives "dir". The root, a final
// ".." and bytes that are not UTF-8 give no name.
TEST(LastComponent, UnusableNames) {
  struct Case {
    std::string path;
    std::optional<std::string> component;
  };
  const Case cases[] = {
      {"/", std::nullopt},         {"/a/b.txt", "b.txt"}, {"/a/dir/", "dir"},
      {"/a/dir/.", "dir"},         {"/a/..", std::nullopt}, {"/a/\xff.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_component_utf8(c.path), c.component);
  }
  // The two helpers turn a missing name into an error that quotes the path, and hand a present one
  // through. The error text must itself be valid UTF-8, so the byte FF is shown as the three-byte
  // replacement character.
  const auto file = filename_or_invalid(last_component_utf8("/"), "/");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().display(), "Invalid path: unusable filename: /");
  const auto folder = folder_name_or_invalid(std::nullopt, "/a/\xff");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().display(), "Invalid path: unusable folder name: /a/\xEF\xBF\xBD");
  EXPECT_EQ(filename_or_invalid(std::string("b.txt"), "/a/b.txt").value(), "b.txt");
}

TEST(PathText, ReplacesInvalidBytes) {
  // The result is text to show, not a path to open: once a byte is replaced it no longer spells
  // the file's real name.
  EXPECT_EQ(path_text(fs::path("/d/\xfe" "x")), "/d/\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace porvale::engine
