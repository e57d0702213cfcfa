// Kit files from folders of generated WAV files, and the storage index, byte for byte.
#include <gtest/gtest.h>

#include "drums/index_file.h"
#include "drums/kit_file.h"
#include "fixtures.h"

namespace oskelo::drums {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::WavShape;
using testing::wav_file;
using testing::write_file;

// A folder that lacks one of these five is refused as a whole, so the tests below start from the
// full set and then vary one thing, such as an added clap or ride.
const char* const kRequired[] = {"kick", "snare", "hat_closed", "hat_open", "crash"};

// Gives all five files the same shape, which lets the budget test reach a known total: five
// samples of 176,400 frames at 8 bytes are 7,056,000 bytes.
void put_required(const TempDir& dir, const WavShape& shape = {}) {
  for (const char* n : kRequired) write_file(dir.path() / (std::string(n) + ".wav"), wav_file(shape));
}

TEST(KitFile, GoldenBytesOfTheFiveRequiredSamples) {
  TempDir dir;
  put_required(dir);
  write_file(dir.path() / "notes.txt", {1, 2, 3});  // not a drum sound: ignored
  // A valid WAV file whose name merely begins like an instrument. The size of 209 below leaves
  // room for five entries only, so neither this file nor the text file got in.
  write_file(dir.path() / "cowbell2.wav", wav_file({}));
  auto kit = collect_kit(dir.path());
  ASSERT_TRUE(kit.ok()) << kit.error().message;
  // 32 header bytes, five 16-byte entries and 97 bytes of NUL-terminated paths make 209. The names
  // therefore start at 112 (0x70), and each entry holds its path's offset from there: 0, then 17
  // after "samples/kick.wav" and its NUL, then 35.
  EXPECT_EQ(kit->kit_file.size(), 209u);
  EXPECT_EQ(encode_hex(kit->kit_file),
            "4f4b495402002000d100000012458e8005000000200000007000000061000000"
            "0000010000000000017f00007f000000"
            "0101010011000000017f00007f000000"
            "0702030023000000017f01007f000000"
            "090303003a000000017f01007f000000"
            "0a0401004f000000017f00007f000000"
            "73616d706c65732f6b69636b2e7761760073616d706c65732f736e6172652e7761760073616d706c65732f6861745f636c6f7365642e7761760073616d706c65732f6861745f6f70656e2e7761760073616d706c65732f63726173682e77617600");
  ASSERT_EQ(kit->samples.size(), 5u);
  EXPECT_EQ(kit->samples[2].file_name, "hat_closed.wav");
}

TEST(KitFile, OptionalSamplesJoinInTableOrderWithTheirClassAndChokeGroup) {
  TempDir dir;
  put_required(dir);
  for (const char* n : {"triangle_open", "cabasa", "ride"}) write_file(dir.path() / (std::string(n) + ".wav"), wav_file({}));
  auto kit = collect_kit(dir.path());
  ASSERT_TRUE(kit.ok());
  const Bytes& k = kit->kit_file;
  // The entry count must be right before the loop, because it reads eight entries at fixed offsets
  // without a bounds check of its own.
  ASSERT_EQ(get_u16le(k, 16), 8);
  // (id, class, flags) of every entry, in table order.
  std::vector<std::array<int, 3>> rows;
  for (std::size_t e = 0; e < 8; ++e) {
    const std::size_t at = 32 + 16 * e;
    rows.push_back({k[at], k[at + 1], get_u16le(k, at + 2)});
  }
  // The ids rise although the triangle was written to the folder first, so the order comes from
  // neither the creation order nor the names. Flag bit 0 is set on the five required samples and
  // clear on the three optional ones; in the golden bytes above, bit 1 goes with a choke group
  // other than 0.
  const std::vector<std::array<int, 3>> expected{
      {0, 0, 1}, {1, 1, 1}, {7, 2, 3}, {9, 3, 3}, {10, 4, 1}, {11, 6, 0}, {21, 2, 2}, {30, 6, 2}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(k[32 + 16 * 7 + 10], 2);  // the triangle's choke group
}

TEST(KitFile, RefusesSamplesTheDeviceCannotPlay) {
  // Each shape goes into an optional sample beside five good ones. A refusal therefore shows that
  // one bad optional file fails the whole kit instead of being skipped.
  const struct {
    const char* what;
    WavShape shape;
    bool ok;
  } cases[] = {
      {"16-bit stereo", {.channels = 2}, true},
      {"24-bit", {.bits = 24}, true},
      {"8-bit", {.bits = 8}, false},
      {"32-bit float", {.bits = 32, .format = 3}, false},
      {"no channels", {.channels = 0}, false},
      {"no sample rate", {.rate = 0}, false},
      {"no frames", {.frames = 0}, false},
      {"compressed", {.format = 2}, false},
      {"the longest mono sample", {.frames = 176'400}, true},
      {"one frame longer", {.frames = 176'401}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put_required(dir);
    write_file(dir.path() / "clap.wav", wav_file(c.shape));
    EXPECT_EQ(collect_kit(dir.path()).ok(), c.ok) << c.what;
  }
  TempDir not_wav;
  put_required(not_wav);
  // A RIFF container of twelve bytes whose form type is AVI, so the leading "RIFF" alone must not
  // be enough to pass.
  write_file(not_wav.path() / "clap.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  EXPECT_FALSE(collect_kit(not_wav.path()).ok());
}

TEST(KitFile, EveryRequiredSampleMustBeThere) {
  // Each round builds a fresh folder with exactly one file gone, so a failure names the sample
  // whose absence was tolerated.
  for (const char* missing : kRequired) {
    TempDir dir;
    put_required(dir);
    std::filesystem::remove(dir.path() / (std::string(missing) + ".wav"));
    EXPECT_FALSE(collect_kit(dir.path()).ok()) << missing;
  }
}

TEST(KitFile, TheKitHasAnEightMebibyteBudgetAtEightBytesAFrame) {
  TempDir five;
  put_required(five, {.frames = 176'400});  // 7,056,000 bytes
  EXPECT_TRUE(collect_kit(five.path()).ok());
  write_file(five.path() / "ride.wav", wav_file({.frames = 176'400}));  // 8,467,200 bytes
  EXPECT_FALSE(collect_kit(five.path()).ok());
  std::filesystem::remove(five.path() / "ride.wav");
  // The five long samples leave 8,388,608 - 7,056,000 = 1,332,608 bytes, which is 166,576 frames.
  // Four channels still cost 8 bytes a frame, so the charge does not depend on the source's
  // channel count, and a total equal to the budget is accepted.
  write_file(five.path() / "ride.wav", wav_file({.channels = 4, .frames = 166'576}));  // 8,388,608 exactly: fits
  EXPECT_TRUE(collect_kit(five.path()).ok());
}

// Cuts the 24-byte name out of a 32-byte index entry: 4 bytes come before it and 4 after. The slot
// number passed here has no bearing on the name.
Bytes name_field(const std::string& name) {
  Bytes out;
  index_entry_append(out, IndexEntry{name, 9, 1});
  EXPECT_EQ(out.size(), 32u);
  return Bytes(out.begin() + 4, out.begin() + 28);
}

TEST(IndexFile, GoldenBytesWithSongsInSlotOrder) {
  // The songs are sorted by slot, and x stays ahead of z because equal slots keep their given
  // order. Four 32-byte entries after the header give a size of 160, and the second list starts at
  // 32 + 3 * 32 = 128 (0x80).
  const Bytes index = build_index_file({{"x", 5, 1}, {"y", 2, 1}, {"z", 5, 1}}, {{"  Rock\tBeat  ", 2, 1}});
  EXPECT_EQ(encode_hex(index),
            "4f49445801002000a000000072460aff20000000030001002000000080000000"
            "0200010079000000000000000000000000000000000000000000000000000000"
            "0500010078000000000000000000000000000000000000000000000000000000"
            "050001007a000000000000000000000000000000000000000000000000000000"
            "02000100526f636b204265617400000000000000000000000000000000000000");
}

TEST(IndexFile, AnEmptyIndexIsItsHeader) {
  const Bytes index = build_index_file({}, {});
  ASSERT_EQ(index.size(), 32u);
  EXPECT_EQ(get_u32le(index, 8), 32u);
  EXPECT_EQ(get_u32le(index, 12), 0u);
  // One 32-bit read covers both 16-bit counts, at offsets 20 and 22. With no songs, the second
  // list's offset at 28 falls back to the end of the header.
  EXPECT_EQ(get_u32le(index, 20), 0u);
  EXPECT_EQ(get_u32le(index, 28), 32u);
}

TEST(IndexFile, NamesAreCleanedToPrintableAscii) {
  // Reads up to the first NUL. A field without one would come back with all 24 bytes and fail the
  // comparison.
  const auto text = [](const Bytes& field) {
    std::string s(field.begin(), field.end());
    return s.substr(0, s.find('\0'));
  };
  // The first name has 30 characters and keeps 23, leaving the last byte of the field for the NUL.
  // Blanks, including Unicode ones, are trimmed and joined, while control characters and other
  // non-ASCII characters vanish without leaving a blank. The literal "tab\x01" is split from
  // "ctrl~" because a hex escape would otherwise take the c as another digit.
  const struct {
    std::string name;
    std::string stored;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvw"},
      {"   \t ", ""},
      {"  Rock\tBeat  ", "Rock Beat"},
      {"a \xC3\xA9 b", "a  b"},                      // the blanks are joined before the é goes
      {"\xC3\xA9\xC3\xA8", ""},                      // non-ASCII letters only
      {"\xE3\x80\x80Lead\xE2\x80\xA8Line", "Lead Line"},  // ideographic space, line separator
      {"tab\x01" "ctrl~", "tabctrl~"},
  };
  for (const auto& c : cases) {
    const Bytes field = name_field(c.name);
    EXPECT_EQ(text(field), c.stored) << c.name;
    EXPECT_EQ(field[23], 0) << c.name;  // always room for one NUL
  }
}

}  // namespace
}  // namespace oskelo::drums
