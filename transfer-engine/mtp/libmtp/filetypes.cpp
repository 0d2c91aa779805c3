/*
 * Translates between libmtp's file types and the protocol's object format codes. One constant
 * table holds the pairs; each function searches it from the top on one column and returns the
 * other. Neither reports an error: a value without a row becomes the unknown type or the undefined
 * format. The session uses one direction to send an Object and the other to describe one.
 */
#include "filetypes.hpp"

#include <libmtp.h>

#include <algorithm>
#include <iterator>

#include "porvale/mtp/port.hpp"

namespace porvale::mtp::libmtp_detail {
namespace {

struct TypeRow {
  LIBMTP_filetype_t type;
  std::uint16_t format;
};

// The formats of libmtp's own table that have a file type there. A format listed twice
// (MP4 for audio and video) maps back to its first row.
constexpr TypeRow kTypes[] = {
    {LIBMTP_FILETYPE_WAV, 0x3008},   {LIBMTP_FILETYPE_MP3, 0x3009},   {LIBMTP_FILETYPE_WMA, 0xB901},
    {LIBMTP_FILETYPE_OGG, 0xB902},   {LIBMTP_FILETYPE_AAC, 0xB903},   {LIBMTP_FILETYPE_AUDIBLE, 0xB904},
    {LIBMTP_FILETYPE_FLAC, 0xB906},  {LIBMTP_FILETYPE_UNDEF_AUDIO, 0xB900},
    {LIBMTP_FILETYPE_MP4, 0xB982},   {LIBMTP_FILETYPE_MP2, 0xB983},   {LIBMTP_FILETYPE_WMV, 0xB981},
    {LIBMTP_FILETYPE_AVI, 0x300A},   {LIBMTP_FILETYPE_MPEG, 0x300B},  {LIBMTP_FILETYPE_ASF, 0x300C},
    {LIBMTP_FILETYPE_QT, 0x300D},    {LIBMTP_FILETYPE_UNDEF_VIDEO, 0xB980},
    {LIBMTP_FILETYPE_JPEG, 0x3801},  {LIBMTP_FILETYPE_JFIF, 0x3808},  {LIBMTP_FILETYPE_TIFF, 0x380D},
    {LIBMTP_FILETYPE_BMP, 0x3804},   {LIBMTP_FILETYPE_GIF, 0x3807},   {LIBMTP_FILETYPE_PICT, 0x380A},
    {LIBMTP_FILETYPE_PNG, 0x380B},   {LIBMTP_FILETYPE_JP2, 0x380F},   {LIBMTP_FILETYPE_JPX, 0x3810},
    {LIBMTP_FILETYPE_WINEXEC, 0x3003}, {LIBMTP_FILETYPE_TEXT, 0x3004}, {LIBMTP_FILETYPE_HTML, 0x3005},
    {LIBMTP_FILETYPE_XML, 0xBA82},   {LIBMTP_FILETYPE_DOC, 0xBA83},   {LIBMTP_FILETYPE_MHT, 0xBA84},
    {LIBMTP_FILETYPE_XLS, 0xBA85},   {LIBMTP_FILETYPE_PPT, 0xBA86},
    {LIBMTP_FILETYPE_VCARD2, 0xBB82}, {LIBMTP_FILETYPE_VCARD3, 0xBB83},
    {LIBMTP_FILETYPE_VCALENDAR1, 0xBE02}, {LIBMTP_FILETYPE_VCALENDAR2, 0xBE03},
    {LIBMTP_FILETYPE_FOLDER, kFormatAssociation},
};

}  // namespace

// 0x3009 gives LIBMTP_FILETYPE_MP3. 0xB905 has no row and gives LIBMTP_FILETYPE_UNKNOWN, which
// format_for_filetype turns into 0x3000, so an unlisted code does not survive the round trip.
int filetype_for_format(std::uint16_t format) {
  const auto row = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const TypeRow& r) { return r.format == format; });
  return row == std::end(kTypes) ? LIBMTP_FILETYPE_UNKNOWN : row->type;
}

// The argument is a plain int, so a number outside libmtp's enumeration is allowed: it matches no
// row and gives kFormatUndefined.
std::uint16_t format_for_filetype(int filetype) {
  const auto row = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const TypeRow& r) { return r.type == filetype; });
  return row == std::end(kTypes) ? kFormatUndefined : row->format;
}

}  // namespace porvale::mtp::libmtp_detail
