// The drum machine's storage index: the songs and kits on its drive by slot and display name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oskelo::drums {

struct IndexEntry {
  std::string name;
  std::uint16_t slot = 0;
  std::uint16_t flags = 1;
};

// The entry's 32 bytes: slot, flags, the cleaned name in a NUL-filled 24-byte field, and 0.
// The name's white space is collapsed to single blanks, then everything but printable ASCII is
// dropped, then it is cut to 23 characters.
void index_entry_append(std::vector<std::uint8_t>& out, const IndexEntry& entry);

// The index file: its header, the songs and then the kits, each list in slot order (equal
// slots in the given order).
std::vector<std::uint8_t> build_index_file(std::vector<IndexEntry> songs, std::vector<IndexEntry> kits);

}  // namespace oskelo::drums
