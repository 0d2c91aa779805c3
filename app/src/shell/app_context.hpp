// The application context the window shell runs with: the program's fixed configuration
// (identity, the one window, the page's content policy), its package facts, and the
// table of embedded front-end files with the policy hashes of the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace porvale::app::shell {

// One embedded front-end file: its key (an absolute path such as "/index.html"), the
// content type it is served with, and its bytes as a raw Brotli stream.
struct EmbeddedAsset {
  std::string path;
  std::string content_type;
  std::vector<std::uint8_t> brotli;
};

// The embedded files and the policy hashes admitted for every page served.
struct AssetTable {
  std::vector<EmbeddedAsset> assets;
  std::vector<std::string> script_hashes;  // "'sha256-...'" entries

  // Exact match on the whole key.
  [[nodiscard]] const EmbeddedAsset* find(std::string_view path) const {
    for (const auto& a : assets)
      if (a.path == path) return &a;
    return nullptr;
  }
};

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  int width = 1000;
  int height = 700;
  // The page is never made smaller than this: every control of it stays in reach down to
  // this size (the window adds its menu bar).
  int page_min_width = 640;
  int page_min_height = 560;
  bool resizable = true;
  bool file_drops = true;
};

struct PackageInfo {
  std::string name;     // "Porvale"
  std::string version;  // as the build records it
  std::string authors;  // names separated by ':'
};

struct AppConfig {
  std::string identifier;
  WindowConfig window;
  std::string content_security_policy;  // before hashes and nonces are added
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  AssetTable assets;
};

}  // namespace porvale::app::shell
