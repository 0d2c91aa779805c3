// The acknowledgements: the notices document that lists every outside package the
// program is built from with its licence, written to "Porvale Acknowledgements.txt" in
// the temporary folder and opened in the desktop's default application for text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "porvale/engine/error.hpp"

namespace porvale::app::frame {

inline constexpr std::string_view kAcknowledgementsName = "Porvale Acknowledgements";

// "<temp_dir>/Porvale Acknowledgements.txt".
std::filesystem::path acknowledgements_path(const std::filesystem::path& temp_dir);

// The document. The program's executables install the text generated when they are
// built (before the shell runs); without one this is a short note saying so.
void install_acknowledgements_text(std::function<std::string()> provider);
std::string acknowledgements_text();

// Opens a written file; its failure is returned unchanged.
using FileOpener = std::function<engine::Status(const std::filesystem::path&)>;

// Writes `text` to a fresh hidden sibling of acknowledgements_path(temp_dir) (readable by
// the user only) and renames it over that name, so a file or link already there (in a
// shared folder, perhaps another user's) is replaced, never written through; then hands
// the path to `open` when it is still this user's file. A failed step returns its error
// and opens nothing.
engine::Status write_and_open_acknowledgements(std::string_view text, const std::filesystem::path& temp_dir,
                                               const FileOpener& open);

}  // namespace porvale::app::frame
