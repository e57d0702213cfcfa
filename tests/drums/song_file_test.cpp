// Pattern files from generated standard MIDI files, and the song file, byte for byte.
#include "drums/song_file.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace oskelo::drums {
namespace {

using testing::Bytes;
using testing::midi_file;
using testing::Track;

// Unwraps a conversion that is expected to succeed. On failure it records the error and returns
// empty bytes, since a fatal assertion cannot be used in a function that returns a value; callers
// that check the size first then stop before indexing.
Bytes pattern(const Bytes& midi) {
  auto out = midi_to_pattern(midi);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().message);
  return out.ok() ? *out : Bytes{};
}

// One bar at 480 ticks a quarter with a tempo and 4/4 in a track of its own, the hits in a
// second track (format 1), out of order across a running-status run.
TEST(PatternFile, GoldenBytesOfOneBar) {
  Track meta;
  // The metre's last argument is a power of two, so 2 means quarters. The end of track at 1920
  // ticks sets the length: at 480 ticks a quarter that becomes 3840 in the file's 960.
  meta.tempo(0, 500'000).metre(0, 4, 2).end(1920);
  Track hits;
  hits.drum(0, 36, 100).event(960, {42, 80}).end(960);  // running status: the hat at 960
  hits.raw({});
  // The snare comes from a later track but falls between the kick and the hat, so the hits have to
  // be merged by tick and not appended track by track.
  Track snare;
  snare.drum(480, 38, 90).end(0);
  const Bytes out = pattern(midi_file({meta, hits, snare}));
  // The 32-byte header is followed by 12-byte records with the tick first and the note and
  // velocity in the last two bytes. The snare's tick 480 is stored as 960 (0x03c0) and the hat's
  // 960 as 1920 (0x0780). Three records bring the size to 68 (0x44).
  EXPECT_EQ(encode_hex(out),
            "4f504154010020004400000000b84669c0030300000f000004040300e02e0000"
            "000000000000000000002464"
            "c0030000000000000000265a"
            "800700000000000000002a50");
}

TEST(PatternFile, LengthFollowsTheLargestTickOfAnyEvent) {
  struct Case {
    const char* what;
    std::uint16_t division;
    std::uint32_t last_hit;
    std::uint32_t end_of_track;  // delta after the last hit
    std::uint32_t length;
  };
  // Lengths are in ticks of 960 a quarter and are raised to a multiple of 240: 3850 becomes 17 *
  // 240 = 4080, while 120 ticks at division 96 scale to 1200, which is already 5 * 240. The upper
  // limit of 245,760 is 64 bars of 3840.
  const Case cases[] = {
      {"end of track at one bar", 480, 1800, 120, 3840},
      {"under a quarter becomes one 4/4 bar", 960, 500, 0, 3840},
      {"just over a bar rounds up to the next eighth", 960, 3850, 0, 4080},
      {"exactly on an eighth stays", 96, 120, 0, 1200},
      {"the longest pattern", 960, 245'760, 0, 245'760},
  };
  for (const Case& c : cases) {
    Track t;
    t.drum(c.last_hit, 36, 1).end(c.end_of_track);
    const Bytes out = pattern(midi_file({t}, c.division));
    // 44 bytes are the header and one record, the least that the reads below need.
    ASSERT_GE(out.size(), 44u) << c.what;
    EXPECT_EQ(get_u32le(out, 20), c.length) << c.what;
    // The hit itself is only rescaled, never moved to the 240-tick grid: 3850 stays 3850 although
    // the pattern grows to 4080.
    EXPECT_EQ(get_u32le(out, 32), std::uint64_t{c.last_hit} * 960 / c.division) << c.what;
  }
  Track too_long;
  // A single tick over the limit makes the conversion fail; the pattern is not cut down to fit.
  too_long.drum(245'761, 36, 1);
  EXPECT_FALSE(midi_to_pattern(midi_file({too_long}, 960)).ok());
}

TEST(PatternFile, TakesTheFirstUsableTempoAndTimeSignature) {
  struct Case {
    const char* what;
    Track meta;
    std::uint16_t bpm_x100;
    std::uint8_t beats, unit;
    std::uint16_t flags;
  };
  const auto meta = [] { return Track(); };
  // The tempo is stored as hundredths of a beat per minute, 6,000,000,000 / microseconds per
  // quarter: 768,000 gives 7812.5 and rounds to 7813. Values are held within 2,000 and 32,000.
  // Flag bit 0 says that a tempo was found and bit 1 a metre, so a missing one leaves its fields
  // at zero with its bit clear. Metre exponents 3 and 4 mean eighths and sixteenths.
  Case cases[] = {
      {"none", meta(), 0, 0, 0, 0},
      {"120 bpm", meta().tempo(0, 500'000), 12'000, 0, 0, 1},
      {"slow tempo clamped", meta().tempo(0, 10'000'000), 2'000, 0, 0, 1},
      {"fast tempo clamped", meta().tempo(0, 100'000), 32'000, 0, 0, 1},
      {"rounds half away from zero", meta().tempo(0, 768'000), 7'813, 0, 0, 1},
      {"a zero tempo is passed over", meta().tempo(0, 0).tempo(0, 600'000), 10'000, 0, 0, 1},
      {"only the first tempo", meta().tempo(0, 500'000).tempo(0, 600'000), 12'000, 0, 0, 1},
      {"7/8", meta().metre(0, 7, 3), 0, 7, 8, 2},
      {"0/4 and a 1/64 are passed over", meta().metre(0, 0, 2).metre(0, 3, 6).metre(0, 3, 4), 0, 3, 16, 2},
  };
  for (Case& c : cases) {
    // A file with only meta events is refused, so each case needs a hit to produce a pattern at
    // all.
    c.meta.drum(0, 36, 100);
    const Bytes out = pattern(midi_file({c.meta}));
    ASSERT_GE(out.size(), 32u) << c.what;
    EXPECT_EQ(get_u16le(out, 28), c.bpm_x100) << c.what;
    EXPECT_EQ(out[24], c.beats) << c.what;
    EXPECT_EQ(out[25], c.unit) << c.what;
    EXPECT_EQ(get_u16le(out, 26), c.flags) << c.what;
  }
}

TEST(PatternFile, KeepsTheFirst512HitsInTickOrder) {
  Track t;
  // 600 hits, two at tick 0 and then one every 10 ticks.
  t.drum(0, 50, 1);  // tick 0, first of two at tick 0
  // The first pass adds a delta of 0 and the other 598 add 10 each, so the last hit lands on tick
  // 5980.
  for (int i = 0; i < 599; ++i) t.drum(i == 0 ? 0 : 10, static_cast<std::uint8_t>(i % 100), 100);
  const Bytes out = pattern(midi_file({t}, 960));
  EXPECT_EQ(get_u16le(out, 18), 512);
  EXPECT_EQ(out.size(), 32u + 12 * 512);
  // Equal ticks keep file order: the note 50 hit came first.
  EXPECT_EQ(out[32 + 10], 50);
  EXPECT_EQ(out[44 + 10], 0);
  // Record 0 is the note 50 hit and record k comes from pass k - 1, so the last one kept, 511, is
  // at 10 * 510 = 5100.
  EXPECT_EQ(get_u32le(out, 32 + 12 * 511), 5100u);
  // The length still follows the last of all 600 (tick 5980).
  EXPECT_EQ(get_u32le(out, 20), 6000u);
}

TEST(PatternFile, RecordsOnlySoundingNotesOnChannelTen) {
  Track t;
  // The skipped events come before the one valid hit on purpose: a wrong data length for the
  // program change or the system exclusive message would shift the reading position and lose or
  // garble note 38.
  t.event(0, {0x90, 36, 100})       // channel 1
      .event(0, {0x99, 37, 0})      // channel 10, velocity 0: a note-off
      .event(0, {0xC9, 5})          // program change: one data byte
      .event(0, {0xF0, 2, 1, 0xF7}) // system exclusive
      .drum(0, 38, 100)
      .end(0);
  const Bytes out = pattern(midi_file({t}));
  ASSERT_EQ(get_u16le(out, 18), 1);
  EXPECT_EQ(out[42], 38);
}

TEST(PatternFile, RefusesWhatTheDeviceCannotTake) {
  Track ok;
  ok.drum(0, 36, 100).end(0);
  const Bytes good = midi_file({ok});
  // Changes one byte in a copy of the good file. In the 14-byte header, offset 9 is the low byte
  // of the format, 11 that of the track count, and 12 the high byte of the division, whose top bit
  // selects time code.
  const auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Track metas;
  metas.tempo(0, 500'000).end(480);
  Track no_status;
  // A delta of 0 and then two data bytes; as the first event of the track, it has no earlier
  // status to run on.
  no_status.raw({0x00, 36, 100});
  Track cut_delta;
  cut_delta.drum(0, 36, 100).raw({0x10});
  Track long_delta;
  // Four bytes with the continuation bit set push the quantity to a fifth byte, although its value
  // would be 0. The note after it is valid, so the delta alone is at fault.
  long_delta.raw({0x80, 0x80, 0x80, 0x80, 0x00, 0x99, 36, 100});
  Track cut_event;
  cut_event.drum(0, 36, 100).raw({0x00, 0x99, 36});
  Track loud;
  loud.drum(0, 36, 128);
  Track high_note;
  high_note.drum(0, 130, 1);
  Bytes padded = good;
  // The zeros lie after the only track the header counts, where surplus bytes are ignored, so the
  // size is the sole reason for refusal.
  padded.resize(32 * 1024 + 1, 0);
  Bytes short_track = good;
  // Offset 21 is the low byte of the track's length, after the 14-byte header, "MTrk" and three
  // higher bytes.
  short_track[21] += 1;  // the track says one byte more than the file holds

  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"21 bytes", Bytes(good.begin(), good.begin() + 21)},
      {"over 32 KiB", padded},
      {"not MThd", with(0, 'X')},
      {"format 2", with(9, 2)},
      {"no tracks", with(11, 0)},
      {"time-code division", with(12, 0xE7)},
      {"track past the end of the file", short_track},
      {"only meta events", midi_file({metas})},
      {"data byte with no running status", midi_file({no_status})},
      {"delta time with no event", midi_file({cut_delta})},
      {"five-byte delta time", midi_file({long_delta})},
      {"event cut by the chunk end", midi_file({cut_event})},
      {"velocity 128", midi_file({loud})},
      {"note 130", midi_file({high_note})},
  };
  for (const auto& c : cases) {
    const auto out = midi_to_pattern(c.file);
    // Stops here on an unexpected success, because the lines below read the error, which exists
    // only after a failure.
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.error().message, "e") << c.what;
    EXPECT_EQ(out.error().kind, ErrorKind::invalid_argument) << c.what;
  }
}

TEST(PatternFile, AnUnknownChunkEndsTheWalkAndSurplusTracksAreIgnored) {
  Track hit;
  hit.drum(0, 36, 100).end(0);
  Track other;
  other.drum(0, 40, 100).end(0);
  const Bytes two = midi_file({hit, other});
  // 14 bytes of file header plus the first track's 16: 8 of chunk header, 4 for the hit and 4 for
  // the end of track.
  const Bytes track2(two.begin() + 14 + 16, two.end());  // "MTrk" and the second track
  const Bytes junk{'J', 'U', 'N', 'K', 0, 0, 0, 2, 1, 2};

  Bytes junk_between = midi_file({hit});
  // Without the higher count the walk would stop after the first track anyway, and the unknown
  // chunk would not be tested.
  junk_between[11] = 2;  // the header counts both tracks
  junk_between.insert(junk_between.end(), junk.begin(), junk.end());
  junk_between.insert(junk_between.end(), track2.begin(), track2.end());

  Bytes surplus = midi_file({hit}, 480, 0);
  surplus.insert(surplus.end(), track2.begin(), track2.end());

  for (const Bytes& f : {junk_between, surplus}) {
    const Bytes out = pattern(f);
    // Both files also hold a valid hit on note 40. One record with note 36 shows that the second
    // track was never read.
    ASSERT_EQ(get_u16le(out, 18), 1);
    EXPECT_EQ(out[42], 36);
  }
}

TEST(ReadVlq, OneToFourBytesWithinTheChunk) {
  // Each byte carries seven bits, high ones first: 0x81 0x00 is 1 * 128 + 0, and four full bytes
  // reach 28 bits. The last case has a second byte in the buffer but an end of 1, so the reader
  // must heed the end it is given and not the buffer's size.
  const struct {
    Bytes bytes;
    std::size_t end;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {{0x00}, 1, true, 0},
      {{0x7F}, 1, true, 127},
      {{0x81, 0x00}, 2, true, 128},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 4, true, 0x0FFF'FFFF},
      {{0x80, 0x80, 0x80, 0x80, 0x00}, 5, false, 0},
      {{0x81, 0x00}, 1, false, 0},  // the chunk ends inside the quantity
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    auto v = read_vlq(c.bytes, pos, c.end);
    ASSERT_EQ(v.ok(), c.ok) << encode_hex(c.bytes);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
      // On success the position stands just past the quantity, where the caller reads on.
      EXPECT_EQ(pos, c.bytes.size());
    }
  }
}

TEST(SongFile, GoldenBytes) {
  const Bytes song = build_song_file();
  // 48 header bytes, seven 8-byte pattern entries, two 48-byte records and 86 bytes of names. The
  // header's offsets follow from this: 48, 104 (0x68) and 200 (0xc8). Renaming a pattern shifts
  // the name offsets after it, so the size and the entries change together.
  EXPECT_EQ(song.size(), 286u);
  EXPECT_EQ(encode_hex(song),
            "4f534e47010030001e010000407bce480000070002000800000000000107ffff3000000068000000c800000056000000"
            "0100000000000000020000000b000000030000001700000004000000230000000500000033000000060000003f000000070000004b000000"
            "020104310000000003000000000000000004000000000000000000000000000000000000000000000000000000000000"
            "050104310000000006000000000000000400000000000000000000000000000000000000000000000000000000000000"
            "696e74726f2e6f70617400706172745f612e6f7061740066696c6c5f612e6f706174007472616e736974696f6e2e6f70617400706172745f622e6f7061740066696c6c5f622e6f706174006f7574726f2e6f70617400");
}

}  // namespace
}  // namespace oskelo::drums
