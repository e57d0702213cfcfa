// The capture jobs' steps on the calling thread with a stand-in for the engine's fit: progress
// events, fit settings and names, the job folders, the device check, the fit job's result pipe
// with its frame checks, and the order of a job's steps and its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "boundary/ports.h"
#include "event_recorder.h"
#include "model_fixtures.h"
#include "engine/wav_codec.h"
#include "nam/capture_jobs.h"
#include "nam/device_check.h"
#include "nam/fit_job.h"
#include "nam/fit_settings.h"
#include "nam/import_progress.h"
#include "nam/work_folders.h"
#include "seal/sealed_frame.h"

namespace oskelo::nam {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The import port, recorded.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host_api(&recorder_.host_api());
    import_progress_port.store(7);
  }
  void TearDown() override { import_progress_port.store(0); }

  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& p : recorder_.posts()) out.push_back(Json::parse(p.text));
    return out;
  }
  // The phases posted, a run of training events counting as one more 5.
  std::vector<int> phases() const {
    std::vector<int> out;
    bool training = false;
    for (const Json& e : events()) {
      const bool t = e.contains("e");
      if (!t || !training) out.push_back(e["phase_id"]);
      training = t;
    }
    return out;
  }

  oskelo::testing::EventRecorder recorder_;
};

// ---- Progress ----

using ImportProgress = Events;

TEST_F(ImportProgress, TrainingEventsFillTheirRangeFromTheEnginesCounters) {
  FitProgressRange range;
  struct Case {
    int e, te, i, ti;
    double loss;
    double progress;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1, 5, 1, 100, 0.5, 0.05 + 0.85 * (0.01 / 5)},
      {5, 5, 100, 100, 0.25, 0.90},               // the last iteration ends the range
      {0, 5, 50, 100, 0.25, 0.05 + 0.85 * 0.1},   // epoch 0 counts as the first
      {1, 1, 0, 0, 0.25, 0.05},                   // no iterations counts as one
      {2, 2, 9, 4, 0.25, 0.90},                   // an iteration beyond the count is the count
      {1, 1, 1, 1, inf, 0.90},
  };
  for (const Case& c : cases) fit_progress_callback(c.e, c.te, c.i, c.ti, c.loss, &range);
  fit_progress_callback(1, 1, 1, 1, 0.1, nullptr);  // no range: nothing
  const auto texts = recorder_.posts();
  ASSERT_EQ(texts.size(), std::size(cases));
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const Json e = Json::parse(texts[k].text);
    EXPECT_NEAR(e["progress"].get<double>(), cases[k].progress, 1e-12) << k;
    EXPECT_EQ(e["e"], cases[k].e);
    EXPECT_EQ(e["i"], cases[k].i);
    EXPECT_EQ(e["te"], cases[k].te);
    EXPECT_EQ(e["ti"], cases[k].ti);
  }
  EXPECT_EQ(texts.back().text, R"({"e":1,"i":1,"loss":null,"phase_id":5,"progress":0.9,"te":1,"ti":1})");
  EXPECT_EQ(texts[1].text, R"({"e":5,"i":100,"loss":0.25,"phase_id":5,"progress":0.9,"te":5,"ti":100})");
}

TEST_F(ImportProgress, StepEventsAreClampedAndWrittenWithAFraction) {
  post_import_phase(kPhaseStarted, 0.0);
  post_import_phase(kPhaseDone, 1.0);
  post_import_phase(kPhaseRendering, 1.5);
  post_import_phase(kPhaseRendering, -0.5);
  import_progress_port.store(0);
  post_import_phase(kPhaseDone, 1.0);  // no port: dropped
  std::vector<std::string> texts;
  for (const auto& p : recorder_.posts()) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"phase_id":1,"progress":0.0})", R"({"phase_id":7,"progress":1.0})",
                                             R"({"phase_id":4,"progress":1.0})", R"({"phase_id":4,"progress":0.0})"}));
}

// ---- Settings and names ----

TEST(FitSettings, OverridesReplaceOrRefuseInTheirOrder) {
  struct Case {
    FitOverrides o;
    std::string outcome;  // "e/sp/sl" or a code
  };
  const Case cases[] = {
      {{}, "5/100/4096"},
      {{1, 1, 1}, "1/1/1"},
      {{std::nullopt, 250, std::nullopt}, "5/250/4096"},
      {{0, 0, 0}, "E_2001"},
      {{3, -1, 0}, "E_2002"},
      {{3, 2, 0}, "E_2003"},
      {{std::numeric_limits<std::int32_t>::max(), std::nullopt, 100000}, "2147483647/100/100000"},
  };
  for (const Case& c : cases) {
    FitSettings s;
    const Status st = apply_fit_overrides(c.o, s);
    const std::string got = st ? std::to_string(s.epochs) + "/" + std::to_string(s.iterations_per_epoch) + "/" +
                                     std::to_string(s.segment_length)
                               : st.error().message;
    EXPECT_EQ(got, c.outcome);
  }
}

TEST(FitSettings, OutputNamesAreSafeFileNames) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
    const char* expected;
  };
  const Case cases[] = {
      {"/models/My Amp (v2).nam", std::nullopt, "My_Amp__v2"},
      {"/models/My Amp (v2).nam", "  ", "My_Amp__v2"},
      {"/models/x.nam", "___", "p"},
      {"/models/x.nam", "\xc3\xa9mile", "mile"},
      {"/models/x.nam", " Clean\tLead ", "Clean_Lead"},
      {"/models/.nam", std::nullopt, ".nam"},
      {"/models/..", std::nullopt, "p"},
      {"/models/", std::nullopt, "models"},
      {"", std::nullopt, "p"},
      {"/models/a.b.nam", std::nullopt, "a.b"},
      {"/models/r\xff\xfeg.nam", std::nullopt, "r__g"},
      {"/models/../../etc/passwd", "../../x", ".._.._x"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_output_name(c.path, c.name), c.expected) << c.path;
}

// ---- Job folders ----

bool private_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == ::getuid();
}

TEST(WorkFolders, AreFreshPrivateAndNamedApartWithinOneMillisecond) {
  std::vector<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    auto f = make_work_dir(kWorkDirPrefix);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(private_folder(*f)) << *f;
    EXPECT_EQ(f->parent_path(), fs::temp_directory_path());
    EXPECT_EQ(f->filename().string().rfind("ptmp_" + std::to_string(::getpid()) + "_", 0), 0u);
    made.push_back(*f);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
  for (const auto& f : made) EXPECT_TRUE(remove_work_dir(f));
}

TEST(WorkFolders, NeverTakeOverANameThatExists) {
  // Plant links under every name the next folder could get for the next two seconds.
  TempFolder target;
  const std::string probe = unique_job_name("ptmpplant");
  const std::string next_counter = std::to_string(std::stoull(probe.substr(probe.rfind('_') + 1)) + 1);
  const std::string stem = "ptmpplant_" + std::to_string(::getpid()) + "_";
  const long long ms = std::stoll(probe.substr(stem.size(), probe.rfind('_') - stem.size()));
  std::vector<fs::path> planted;
  for (long long t = ms; t < ms + 2000; ++t) {
    planted.push_back(fs::temp_directory_path() / (stem + std::to_string(t) + "_" + next_counter));
    fs::create_directory_symlink(target.path(), planted.back());
  }
  auto made = make_work_dir("ptmpplant");
  for (const auto& p : planted) fs::remove(p);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(private_folder(*made));
  EXPECT_TRUE(fs::is_empty(target.path()));
  EXPECT_TRUE(remove_work_dir(*made));
}

TEST(WorkFolders, RemovalDoesNotFollowLinks) {
  TempFolder outside;
  const std::string kept = outside.write_bytes("kept.txt", "keep me");
  auto folder = make_work_dir(kWorkDirPrefix);
  ASSERT_TRUE(folder.ok());
  fs::create_directories(*folder / "a" / "b");
  std::ofstream(*folder / "a" / "b" / "file") << "x";
  fs::create_directory_symlink(outside.path(), *folder / "a" / "link_to_folder");
  fs::create_symlink(kept, *folder / "link_to_file");
  EXPECT_TRUE(remove_work_dir(*folder));
  EXPECT_FALSE(fs::exists(fs::symlink_status(*folder)));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(WorkFolders, OutputsOfOneMillisecondGoToFoldersOfTheirOwn) {
  const std::vector<std::uint8_t> frame{1, 2, 3, 4, 5};
  auto a = write_model_output("amp", frame);
  auto b = write_model_output("amp", frame);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path, b->path);
  for (const auto* out : {&*a, &*b}) {
    EXPECT_EQ(out->bytes, 5u);
    EXPECT_EQ(fs::path(out->path).filename(), "amp.bin");
    EXPECT_TRUE(private_folder(fs::path(out->path).parent_path()));
    std::ifstream in(out->path, std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), std::vector<char>({1, 2, 3, 4, 5}));
    EXPECT_TRUE(remove_work_dir(fs::path(out->path).parent_path()));
  }
}

// ---- Device check ----

struct FakeDevice {
  std::optional<std::string> runtime;  // none: no DFU-family device over MIDI
  bool runtime_fails = false;
  std::optional<std::string> boot;     // none: no device in DFU mode
  int queries = 0;

  VersionQueries queries_of() {
    VersionQueries q;
    q.list_dfu_family_midi_devices = [this]() -> Result<std::uint8_t> {
      ++queries;
      return std::uint8_t(runtime ? 0 : 4);
    };
    q.query_dfu_family_runtime_version = [this]() -> Result<std::string> {
      ++queries;
      if (runtime_fails || !runtime) return Error("e");
      return *runtime;
    };
    q.open_dfu_family_dfu_device = [this]() -> Result<bool> {
      ++queries;
      return boot.has_value();
    };
    q.query_dfu_family_dfu_info = [this]() -> Result<std::optional<DfuVersionInfo>> {
      ++queries;
      DfuVersionInfo info;
      info.boot_version = boot;
      return std::optional<DfuVersionInfo>(info);
    };
    return q;
  }
};

Json restricted_layers(Json kernel_six) {
  Json kernels = Json::array();
  for (int i = 0; i < 23; ++i) kernels.push_back(i == 14 || i == 15 ? Json(15) : kernel_six);
  const Json dilations = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};
  return Json{{"architecture", "WaveNet"},
              {"config", {{"layers", {{{"channels", 8}}, {{"kernel_sizes", kernels}, {"dilations", dilations}}}}}}};
}

TEST(DeviceCheck, RestrictedModelsNeedVersionOnePointSix) {
  TempFolder dir;
  const std::string container = dir.write("c.nam", testing::container_file({}));
  struct Case {
    std::optional<std::string> runtime;
    std::optional<std::string> boot;
    bool accepted;
  };
  const Case cases[] = {
      {"V1.6", std::nullopt, true},     {"v1.6.3", std::nullopt, true},  {"1.6beta", std::nullopt, true},
      {std::string(" 1.6\0\0", 6), std::nullopt, true}, {"1.60", std::nullopt, false},   {"1.7", std::nullopt, false},
      {"2.0", std::nullopt, false},     {"1", std::nullopt, false},      {"x1.6", std::nullopt, false},
      {std::nullopt, "1.6", true},      {std::nullopt, "1.5", false},    {std::nullopt, std::nullopt, false},
      {"1.5", "1.6", false},  // the runtime's answer decides; the loader is not asked
  };
  for (const Case& c : cases) {
    FakeDevice d{c.runtime, false, c.boot};
    const Status s = check_nam_for_device(container, d.queries_of());
    EXPECT_EQ(s.ok(), c.accepted) << c.runtime.value_or("-") << " / " << c.boot.value_or("-");
    if (!s) {
      EXPECT_EQ(s.error().message, "E_4012");
    }
  }
  FakeDevice midi_fails{"1.6", true, "1.6"};  // a failing runtime query falls back to the loader
  EXPECT_TRUE(check_nam_for_device(container, midi_fails.queries_of()).ok());
}

TEST(DeviceCheck, OtherModelsPassWithoutAQuestion) {
  TempFolder dir;
  const Json kLower = {{"architecture", "slimmablecontainer"}, {"config", Json::object()}};
  const std::pair<const char*, Json> models[] = {
      {"plain WaveNet", testing::wavenet_file({})},
      {"kernels written as 6.0", restricted_layers(6.0)},
      {"architecture in lower case", kLower},
  };
  for (const auto& [what, model] : models) {
    FakeDevice none;
    EXPECT_TRUE(check_nam_for_device(dir.write("m.nam", model), none.queries_of()).ok()) << what;
    EXPECT_EQ(none.queries, 0) << what;
  }
  FakeDevice none;
  EXPECT_TRUE(check_nam_for_device((dir.path() / "absent.nam").string(), none.queries_of()).ok());
  EXPECT_EQ(check_nam_for_device(dir.write("r.nam", restricted_layers(6)), none.queries_of()).error().message,
            "E_4012");
  EXPECT_EQ(parse_version_part("65535x"), 65535);
  EXPECT_FALSE(parse_version_part("65536").has_value());
}

// ---- The fit job with a stand-in for the engine ----

enum class Stand { seals, tag_changed, byte_appended, version_two, too_short, bad_magic, fails, fails_after_writing };
Stand g_stand = Stand::seals;
FitSettings g_seen;
seal::Bytes g_written;

std::int32_t stand_in_fit(const float*, std::uint64_t, std::int32_t, const float*, std::uint64_t, std::int32_t,
                          const char* path, std::int32_t sample_rate, std::int32_t epochs, std::int32_t iterations,
                          std::int32_t segment, std::int32_t batch, double lr, std::int32_t normalize, double k1,
                          double, double, double, double, double k6, void* user,
                          void (*progress)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, void*),
                          char*, std::uint64_t) {
  g_seen.sample_rate = static_cast<std::uint32_t>(sample_rate);
  g_seen.epochs = static_cast<std::uint32_t>(epochs);
  g_seen.iterations_per_epoch = static_cast<std::uint32_t>(iterations);
  g_seen.segment_length = static_cast<std::uint32_t>(segment);
  g_seen.batch_size = static_cast<std::uint32_t>(batch);
  g_seen.learning_rate = lr;
  g_seen.normalize_mode = static_cast<std::uint32_t>(normalize);
  g_seen.knob1 = k1;
  g_seen.knob6 = k6;
  progress(1, 1, 1, 2, 0.5, user);
  progress(1, 1, 2, 2, 0.25, user);
  if (g_stand == Stand::fails) return 1;
  seal::Bytes frame;
  if (seal::seal_frame(seal::Bytes(300, 0x5A), frame) != seal::SealStatus::ok) return 1;
  switch (g_stand) {
    case Stand::tag_changed: frame.back() ^= 1; break;
    case Stand::byte_appended: frame.push_back(0); break;
    case Stand::version_two: frame[4] = 2; break;
    case Stand::too_short: frame.resize(59); break;
    case Stand::bad_magic: frame[0] = 'X'; break;
    default: break;
  }
  g_written = frame;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fwrite(frame.data(), 1, frame.size(), f);
  std::fclose(f);
  return g_stand == Stand::fails_after_writing ? 1 : 0;
}

using FitJob = Events;

TEST_F(FitJob, HandsBackTheCheckedFrameUnchanged) {
  g_stand = Stand::seals;
  const auto x = testing::test_signal(1000);
  auto frame = spawn_fit_job(x, 48000, x, 48000, FitSettings{}, &stand_in_fit);
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  EXPECT_TRUE(std::equal(frame->begin(), frame->end(), g_written.begin(), g_written.end()));
  EXPECT_EQ(recorder_.texts_with("\"loss\"").size(), 2u);  // the training events of the fit
  EXPECT_EQ(g_seen.segment_length, 4096u);
  EXPECT_EQ(g_seen.knob1, 0.75);
  EXPECT_EQ(g_seen.knob6, 0.5);
  EXPECT_EQ(g_seen.batch_size, 8u);
  EXPECT_EQ(g_seen.learning_rate, 0.001);
}

TEST_F(FitJob, ChecksTheFrameAndLetsTheEngineFailureWin) {
  const auto x = testing::test_signal(1000);
  const std::pair<Stand, const char*> cases[] = {
      {Stand::tag_changed, "E_3003"}, {Stand::byte_appended, "E_3009"}, {Stand::version_two, "E_3007"},
      {Stand::too_short, "E_3005"},   {Stand::bad_magic, "E_3006"},     {Stand::fails, "E_7004"},
      {Stand::fails_after_writing, "E_7004"},
  };
  for (const auto& [stand, code] : cases) {
    g_stand = stand;
    auto frame = spawn_fit_job(x, 48000, x, 48000, FitSettings{}, &stand_in_fit);
    EXPECT_EQ(frame ? std::string("ok") : frame.error().message, code);
  }
  g_stand = Stand::seals;
  const std::vector<float> none;
  EXPECT_EQ(spawn_fit_job(none, 48000, x, 48000, FitSettings{}, &stand_in_fit).error().message, "E_7001");
  EXPECT_EQ(spawn_fit_job(x, 48000, none, 48000, FitSettings{}, &stand_in_fit).error().message, "E_7001");
}

// ---- Whole jobs with the stand-in ----

class CaptureJobs : public Events {
 protected:
  void SetUp() override {
    Events::SetUp();
    g_stand = Stand::seals;
    model_ = dir_.write("Clean Amp.nam", testing::wavenet_file({}));
  }
  CaptureJob job(std::optional<std::string> wav = std::nullopt) const {
    return CaptureJob{model_, {std::move(wav)}, std::nullopt, std::nullopt, &stand_in_fit};
  }
  std::size_t work_folders() const {
    std::size_t n = 0;
    const std::string mine = "ptmp_" + std::to_string(::getpid()) + "_";
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
      if (e.path().filename().string().rfind(mine, 0) == 0) ++n;
    }
    return n;
  }

  TempFolder dir_;
  std::string model_;
};

TEST_F(CaptureJobs, UploadPostsItsPhasesInOrderAndLeavesNoFolder) {
  std::vector<std::uint8_t> uploaded;
  std::optional<std::string> uploaded_name;
  const AmpSlotWriter writer = [&](std::uint32_t slot, ByteView frame, const std::optional<std::string>& name) {
    EXPECT_EQ(slot, 2u);
    uploaded.assign(frame.begin(), frame.end());
    uploaded_name = name;
    return Result<AmpSlotList>(AmpSlotList{9, 4096, 2, false, {}});
  };
  const std::size_t before = work_folders();
  CaptureJob j = job();
  j.name = "Lead";
  auto list = import_model_to_slot(j, 2, writer);
  ASSERT_TRUE(list.ok()) << list.error().message;
  EXPECT_EQ(list->slot_count, 9u);
  EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), g_written.begin(), g_written.end()));
  EXPECT_EQ(uploaded_name, "Lead");
  EXPECT_EQ(phases(), (std::vector<int>{1, 4, 5, 5, 6, 7}));
  EXPECT_EQ(work_folders(), before);

  recorder_.clear();
  const std::string wav = dir_.path() / "in.wav";
  const auto x = testing::test_signal(6000);
  const auto image = engine::encode_wav_f32_mono(x, 44100);
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                             static_cast<std::streamsize>(image.size()));
  ASSERT_TRUE(import_model_to_slot(job(wav), 2, writer).ok());
  EXPECT_EQ(phases(), (std::vector<int>{1, 3, 4, 5, 5, 6, 7}));
}

TEST_F(CaptureJobs, FailuresEndTheJobAtTheirStep) {
  const AmpSlotWriter refusing = [](std::uint32_t, ByteView, const std::optional<std::string>&) {
    return Result<AmpSlotList>(Error("e"));
  };
  std::size_t before = work_folders();
  // A failed upload leaves the work folder and posts no phase 7.
  auto failed = import_model_to_slot(job(), 1, refusing);
  EXPECT_EQ(failed.error().message, "e");
  EXPECT_EQ(phases(), (std::vector<int>{1, 4, 5, 5, 6}));
  EXPECT_EQ(work_folders(), before + 1);

  // An override below 1 is found after the render and the work folder.
  recorder_.clear();
  CaptureJob bad = job();
  bad.overrides = FitOverrides{0, 1, 1};
  EXPECT_EQ(import_model_to_slot(bad, 1, refusing).error().message, "E_2001");
  EXPECT_EQ(phases(), (std::vector<int>{1, 4}));
  EXPECT_EQ(work_folders(), before + 2);

  recorder_.clear();
  EXPECT_EQ(import_model_to_slot(job(dir_.write_bytes("text.wav", "not audio")), 1, refusing).error().message,
            "E_2030");
  EXPECT_EQ(phases(), (std::vector<int>{1, 3}));
  EXPECT_EQ(work_folders(), before + 2);

  recorder_.clear();
  CaptureJob unplayable = job();
  unplayable.model_path = dir_.write("x.nam", Json{{"architecture", "LSTM"}, {"config", Json::object()}});
  EXPECT_EQ(import_model_to_slot(unplayable, 1, refusing).error().message, "E_2035");
  EXPECT_EQ(phases(), (std::vector<int>{1, 4}));

  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    if (e.path().filename().string().rfind("ptmp_" + std::to_string(::getpid()) + "_", 0) == 0) {
      remove_work_dir(e.path());
    }
  }
}

TEST_F(CaptureJobs, ConversionKeepsItsOutputWhenTheWorkFolderGoes) {
  CaptureJob j = job();
  j.overrides = FitOverrides{2, 3, 100};
  auto out = convert_model_to_file(j);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(g_seen.epochs, 2u);
  EXPECT_EQ(g_seen.iterations_per_epoch, 3u);
  EXPECT_EQ(g_seen.segment_length, 100u);
  EXPECT_EQ(fs::path(out->output_path).filename(), "Clean_Amp.bin");
  EXPECT_EQ(out->profile_bytes, g_written.size());
  std::ifstream in(out->output_path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(file, g_written);
  EXPECT_EQ(seal::check_frame(file), seal::SealStatus::ok);
  EXPECT_EQ(phases(), (std::vector<int>{1, 4, 5, 5, 6, 7}));
  EXPECT_TRUE(remove_work_dir(fs::path(out->output_path).parent_path()));
}

// A stand-in that only seals and writes, for jobs on several threads at once.
std::int32_t sealing_fit(const float*, std::uint64_t, std::int32_t, const float*, std::uint64_t, std::int32_t,
                         const char* path, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, double,
                         std::int32_t, double, double, double, double, double, double, void*,
                         void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, void*), char*,
                         std::uint64_t) {
  seal::Bytes frame;
  if (seal::seal_frame(seal::Bytes(64, 1), frame) != seal::SealStatus::ok) return 1;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fwrite(frame.data(), 1, frame.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

TEST_F(CaptureJobs, JobsAtOnceKeepTheirPipesFoldersAndOutputsApart) {
  CaptureJob j = job();
  j.fit = &sealing_fit;
  std::vector<Result<ModelConversionResult>> results(4, Error("not run"));
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = convert_model_to_file(j); });
  for (auto& t : threads) t.join();
  std::vector<std::string> paths;
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto file = fs::path(r->output_path);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(r->profile_bytes, fs::file_size(file));
    paths.push_back(r->output_path);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
  for (const auto& p : paths) EXPECT_TRUE(remove_work_dir(fs::path(p).parent_path()));
}

}  // namespace
}  // namespace oskelo::nam
