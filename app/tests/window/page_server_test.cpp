// Serving the embedded page without a display: the policy built for every page load,
// the nonce placed in the page, scripts served unchanged, and what is refused.
#include <gtest/gtest.h>

#include <set>

#include "gtk_window.hpp"
#include "window/embedded.hpp"
#include "window/page_server.hpp"

namespace porvale::app::shell::gtk {
namespace {

// Builds content policies and serves assets by direct calls, then compares the exact strings that
// come back. The policy is checked first on its own through build_content_policy, then as
// serve_asset attaches it to a page made by page_context. The embedded table is held to the same
// scheme: its page carries the nonce placeholder and names a script whose hash the table lists.
// The last tests cover the nonce source and the match of a URI to the page's origin.
TEST(ContentPolicy, HashesAndNonceJoinTheirDirectives) {
  const std::vector<std::string> hash = {"'sha256-abc='"};
  struct Case {
    const char* name;
    std::string policy;
    std::vector<std::string> hashes;
    const char* expected;
  };
  // New sources go at the end of a directive, and 'self' goes in front where it was absent, with
  // 'none' left in place. With no hashes script-src stays as it was, while style-src still gets
  // the nonce; the empty directive between the two semicolons drops out.
  const std::vector<Case> cases = {
      {"the configured policy", std::string(frame::kContentSecurityPolicy), hash,
       "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline' 'nonce-42'; "
       "img-src 'self' data:; connect-src 'self' ipc: porvale://ipc"},
      {"'self' is added where sources arrive", "script-src 'none'; style-src 'unsafe-inline'", hash,
       "script-src 'self' 'none' 'sha256-abc='; style-src 'self' 'unsafe-inline' 'nonce-42'"},
      {"missing directives are added", "img-src data:", hash,
       "img-src data:; script-src 'self' 'sha256-abc='; style-src 'self' 'nonce-42'"},
      {"no script: script-src unchanged", "script-src 'self';  ;style-src 'self'", {},
       "script-src 'self'; style-src 'self' 'nonce-42'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_content_policy(c.policy, c.hashes, 42), c.expected);
  }
}

TEST(PageServer, PagesGetTheNonceScriptsAreServedUnchanged) {
  const std::string html = "<style nonce=\"__PORVALE_STYLE_NONCE__\"></style><p nonce=\"__PORVALE_STYLE_NONCE__\">";
  const std::string script = "console.log('__PORVALE_STYLE_NONCE__');";
  const auto context = testing::page_context(html, script);

  // The largest 64-bit value shows that the nonce is written as unsigned decimal; a signed
  // conversion would give -1. The path "/" stands for /index.html.
  auto page = serve_asset(context, "/", 18446744073709551615ull);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->body, "<style nonce=\"18446744073709551615\"></style><p nonce=\"18446744073709551615\">");
  EXPECT_EQ(page->content_type, "text/html");
  ASSERT_TRUE(page->content_policy);
  EXPECT_NE(page->content_policy->find("'nonce-18446744073709551615'"), std::string::npos);
  EXPECT_NE(page->content_policy->find("script-src 'self' " + testing::sha256_source(script) + ";"),
            std::string::npos);

  // The script holds the placeholder on purpose: replacing it would change the bytes, and they
  // would no longer match the hash in the policy.
  auto js = serve_asset(context, "/assets/index-test.js", 7);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, script);
  EXPECT_EQ(js->content_type, "text/javascript");
  EXPECT_FALSE(js->content_policy);

  // Paths match exactly, with case and leading slash, and ".." is not resolved.
  for (const char* missing : {"/index.htm", "/INDEX.html", "index.html", "/assets/", "/../index.html"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(serve_asset(context, missing, 1));
  }

  AppContext damaged = context;
  // Half of the compressed bytes is an incomplete brotli stream, so decompression has to fail and
  // the error names the asset.
  damaged.assets.assets[0].brotli.resize(damaged.assets.assets[0].brotli.size() / 2);
  auto broken = serve_asset(damaged, "/index.html", 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "/index.html: the embedded file is damaged");
}

TEST(PageServer, EmbeddedPageIsTheFrontEndsBuild) {
  const AssetTable& table = embedded_page_assets();
  int pages = 0, scripts = 0, sheets = 0;
  for (const auto& a : table.assets) {
    pages += a.content_type == "text/html";
    scripts += a.content_type == "text/javascript";
    sheets += a.content_type == "text/css";
    if (a.content_type != "text/html") {
      EXPECT_TRUE(a.path.rfind("/assets/index-", 0) == 0) << a.path;
    }
  }
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(sheets, 1);
  ASSERT_NE(table.find("/index.html"), nullptr);
  auto html = brotli_decompress(table.find("/index.html")->brotli);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find(kNoncePlaceholder), std::string::npos);
  EXPECT_NE(html->find("Starting Porvale\xE2\x80\xA6"), std::string::npos);
  ASSERT_EQ(table.script_hashes.size(), 1u);
  // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters; "sha256-" adds 7 and the
  // two quotes 2, so 53.
  EXPECT_EQ(table.script_hashes[0].size(), 53u);
  for (const auto& a : table.assets) {
    if (a.content_type != "text/javascript") continue;
    auto body = brotli_decompress(a.brotli);
    ASSERT_TRUE(body);
    // The hash covers the decompressed text, which is what the browser hashes.
    EXPECT_EQ(testing::sha256_source(*body), table.script_hashes[0]);
    EXPECT_NE(html->find("src=\"" + a.path + "\""), std::string::npos) << "the page names its script";
  }
}

TEST(PageServer, NoncesDoNotRepeat) {
  std::set<std::uint64_t> seen;
  // The set drops duplicates, so one repeated nonce would leave fewer than 1000 entries.
  for (int i = 0; i < 1000; ++i) seen.insert(random_nonce());
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(PageServer, OnlyThePagesOriginBelongsToIt) {
  for (const char* yes : {"porvale://localhost/index.html", "porvale://localhost/", "porvale://localhost"})
    EXPECT_TRUE(is_page_uri(yes)) << yes;
  // The first entry begins with the page's full origin, so a plain prefix comparison would wrongly
  // accept it.
  for (const char* no : {"porvale://localhost.evil/", "porvale://other/index.html", "https://localhost/",
                         "about:blank", "porvale:index.html", ""})
    EXPECT_FALSE(is_page_uri(no)) << no;
}

}  // namespace
}  // namespace porvale::app::shell::gtk
