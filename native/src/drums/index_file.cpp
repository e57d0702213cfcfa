// The storage index file.
#include "drums/index_file.h"

#include <algorithm>

#include "base/text.h"
#include "drums/drive_file.h"

namespace oskelo::drums {

// Turns songs and kits into the bytes of the index file. Each entry becomes a fixed 32-byte
// record, and the records run songs first, then kits, behind a 32-byte header that gives both
// counts and where each list starts. The records are built before the header because
// drive_file_start takes them as an argument.
void index_entry_append(std::vector<std::uint8_t>& out, const IndexEntry& entry) {
  put_u16le(out, entry.slot);
  put_u16le(out, entry.flags);
  // Blanks are joined before other characters go, so "a é b" keeps both blanks around the gap.
  std::string name;
  for (const char c : collapse_unicode_white_space(entry.name)) {
    if (c >= 0x20 && c <= 0x7E) name.push_back(c);
  }
  // Cutting to 23 leaves room for at least one NUL in the 24-byte field: a 30-character name gets
  // one, "Rock" gets 20.
  name.resize(std::min<std::size_t>(name.size(), 23));
  put_text(out, name);
  out.insert(out.end(), 24 - name.size(), 0);
  put_u32le(out, 0);
}

std::vector<std::uint8_t> build_index_file(std::vector<IndexEntry> songs, std::vector<IndexEntry> kits) {
  const auto by_slot = [](const IndexEntry& a, const IndexEntry& b) { return a.slot < b.slot; };
  std::stable_sort(songs.begin(), songs.end(), by_slot);
  std::stable_sort(kits.begin(), kits.end(), by_slot);

  std::vector<std::uint8_t> entries;
  entries.reserve(32 * (songs.size() + kits.size()));
  for (const IndexEntry& e : songs) index_entry_append(entries, e);
  for (const IndexEntry& e : kits) index_entry_append(entries, e);

  Bytes out = drive_file_start("OIDX", 1, 32, entries);
  put_u16le(out, 32);
  put_u16le(out, 0);
  put_u16le(out, static_cast<std::uint16_t>(songs.size()));
  put_u16le(out, static_cast<std::uint16_t>(kits.size()));
  put_u32le(out, 32);
  // The kits start right behind the song records: with 3 songs at 32 + 96 = 128.
  put_u32le(out, static_cast<std::uint32_t>(32 + 32 * songs.size()));
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

}  // namespace oskelo::drums
