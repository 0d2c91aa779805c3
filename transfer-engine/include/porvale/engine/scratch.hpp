// Scratch names: what a copy is called until it is complete. On the device a new copy is
// "N.pv-incoming-<token>E" and an Object set aside by a replace "N.pv-old-<token>E", where E
// is N's extension (".jpg" of "photo.jpg"), so that a device typing an Object from its name
// types the copy as what it becomes; on the computer a download is written to
// ".N.pv-part-<token>". The token is 32 lowercase hex digits (128 random bits), so no name a
// user chose is ever taken for one, and only names of exactly this form are swept. A long N
// is cut (never inside a UTF-8 sequence) so that every scratch name fits both a local file
// name (255 bytes) and an MTP string (254 characters); a cut device scratch name carries
// "-<hash of N>" after its token, so that two long names beginning alike never take each
// other's copies. A cut new copy keeps N's beginning and a cut backup N's end: the two
// Objects a replace stopped between its renames leaves tell N whole between them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace porvale::engine {

inline constexpr std::string_view kIncomingPrefix = ".pv-incoming-";
inline constexpr std::string_view kOldPrefix = ".pv-old-";
inline constexpr std::string_view kPartPrefix = ".pv-part-";
inline constexpr std::size_t kScratchTokenLength = 32;
inline constexpr std::size_t kScratchNameMax = 254;
inline constexpr std::string_view kScratchHashSeparator = "-";
inline constexpr std::size_t kScratchHashLength = 16;
// The longest extension (with its dot) a device scratch name carries.
inline constexpr std::size_t kScratchExtensionMax = 16;

// A fresh token: 32 lowercase hex digits.
std::string scratch_token();

// `target` (cut to fit) + `marker` + `token` (+ "-" + hash when cut) + `target`'s extension,
// at most kScratchNameMax bytes.
std::string scratch_name(std::string_view target, std::string_view marker, std::string_view token);
// "." + `target` (cut to fit) + ".pv-part-" + `token`, at most kScratchNameMax bytes.
std::string local_scratch_name(std::string_view target, std::string_view token);

// A device scratch name taken apart.
struct ScratchParts {
  std::string_view marker;  // kIncomingPrefix or kOldPrefix
  std::string_view stem;    // the target's name, or its cut beginning (a copy) or end (a backup)
  std::string_view token;
  std::string_view hash;    // of the target's whole name, when the stem was cut
  bool stem_whole = false;  // too short to have been cut: the stem is the target's whole name
};
std::optional<ScratchParts> parse_scratch(std::string_view candidate);

// ".pv-incoming-" or ".pv-old-" when `candidate` is a scratch name of `target` (its hash
// matching when cut).
std::optional<std::string_view> scratch_kind(std::string_view candidate, std::string_view target);
// The one name whose cut backup is `backup` and whose cut new copy is `copy` (one token,
// one hash): the name the replace that left both was made for. None when the two were not
// made for one name by this program, or when more than one name would make both.
std::optional<std::string> joined_target(std::string_view backup, std::string_view copy);
// Whether `candidate` is a local scratch name of `target`.
bool is_local_scratch_of(std::string_view candidate, std::string_view target);
// The part of `target` its local scratch names carry (all of it, or its cut beginning).
std::string_view local_scratch_stem(std::string_view target);
// That part, when `candidate` is a local scratch name of any target.
std::optional<std::string_view> local_scratch_stem_in(std::string_view candidate);

// Marks a token as in use by this process for as long as it lives: sweeps and repairs
// leave the scratch names carrying it alone.
class LiveToken {
 public:
  LiveToken();
  ~LiveToken();
  LiveToken(const LiveToken&) = delete;
  LiveToken& operator=(const LiveToken&) = delete;
  [[nodiscard]] const std::string& value() const { return value_; }
  [[nodiscard]] static bool is_live(std::string_view token);

 private:
  std::string value_;
};

}  // namespace porvale::engine
