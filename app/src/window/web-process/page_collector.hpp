// What the window and the module it loads into the web process (page_collector.cpp) share:
// the one message the module answers, and where the window finds the module.
#pragma once

namespace porvale::app::shell::gtk {

// Asks the web process for a full collection of the page's heap; no parameters, answered by
// a message of the same name once the collection has run.
inline constexpr char kCollectMessage[] = "porvale.collect";

// The module's folder, relative to the folder of the running program, as built and as
// installed: it holds the module alone (or only what root or the user put there and nobody
// else may change), since WebKit loads every module in it.
inline constexpr char kWebProcessDir[] = "../lib/porvale/web-process";
// The module's file in it, as CMake names the target porvale-page-collector.
inline constexpr char kCollectorModule[] = "libporvale-page-collector.so";

}  // namespace porvale::app::shell::gtk
