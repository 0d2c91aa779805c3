// The MTP object format an upload announces, derived from the name's extension.
// The table follows the common formats of the MTP standard (and of libmtp's own table):
// an unknown extension, and a name without a dot, is Undefined (0x3000).
#include <algorithm>
#include <array>
#include <string_view>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp {
namespace {

struct FormatRow {
  std::string_view extension;
  std::uint16_t format;
};

constexpr std::array<FormatRow, 36> kFormats{{
    {"jpg", 0x3801},  {"jpeg", 0x3801}, {"png", 0x380B},  {"gif", 0x3807},  {"bmp", 0x3804},
    {"tif", 0x380D},  {"tiff", 0x380D}, {"jp2", 0x380F},  {"jpx", 0x3810},  {"mp3", 0x3009},
    {"wav", 0x3008},  {"wma", 0xB901},  {"ogg", 0xB902},  {"flac", 0xB906}, {"aac", 0xB903},
    {"m4a", 0xB982},  {"mp4", 0xB982},  {"m4v", 0xB982},  {"3gp", 0xB984},  {"avi", 0x300A},
    {"mpg", 0x300B},  {"mpeg", 0x300B}, {"asf", 0x300C},  {"wmv", 0xB981},  {"mov", 0x300D},
    {"aiff", 0x3007}, {"aif", 0x3007},  {"txt", 0x3004},  {"htm", 0x3005},  {"html", 0x3005},
    {"xml", 0xBA82},  {"doc", 0xBA83},  {"xls", 0xBA85},  {"ppt", 0xBA86},
    {"vcf", 0xBB82},  {"exe", 0x3003},
}};

}  // namespace

std::uint16_t format_for_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return kFormatUndefined;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const auto row = std::find_if(kFormats.begin(), kFormats.end(),
                                [&](const FormatRow& r) { return r.extension == extension; });
  return row == kFormats.end() ? kFormatUndefined : row->format;
}

}  // namespace porvale::mtp
