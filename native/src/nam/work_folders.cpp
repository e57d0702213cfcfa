/*
 * Creates private, uniquely named folders under the system's temporary folder, writes a model's
 * output into one, and deletes such folders with their content. Writing makes a new folder for
 * each output and returns the file's path and size. Removal works through open folder descriptors
 * and does not follow symbolic links inside the tree.
 */
#include "nam/work_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "base/text.h"

namespace oskelo::nam {
namespace {

namespace fs = std::filesystem;

// Tries this many names before giving up on a temporary folder full of taken names.
constexpr int kNameAttempts = 64;

// Sets apart names made within the same millisecond; the atomic increment gives concurrent threads
// different numbers.
std::atomic<std::uint64_t> g_job_counter{0};

std::int64_t millis_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

// Removes the entry `name` of the folder open as `parent`: a folder with its content, anything
// else (a symbolic link included) as itself.
bool remove_entry(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // These errors mean the entry is not a folder or is a symbolic link, so it is unlinked itself.
    // Other errors are failures.
    if (errno != ENOTDIR && errno != ELOOP) return false;
    return ::unlinkat(parent, name, 0) == 0;
  }
  DIR* dir = ::fdopendir(fd);
  // On success the stream owns the descriptor and closedir releases it; only on failure must it be
  // closed here.
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // The recursive call stands first so that one failure does not stop the remaining entries from
    // being removed.
    ok = remove_entry(::dirfd(dir), e->d_name) && ok;
  }
  ::closedir(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

// Prefix "job", process 812, millisecond 5000 and counter 3 give "job_812_5000_3".
std::string unique_job_name(std::string_view prefix) {
  return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(millis_since_epoch()) + "_" +
         std::to_string(g_job_counter.fetch_add(1));
}

Result<fs::path> make_work_dir(std::string_view prefix) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return Error(ErrorKind::io, "E_2016");
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path folder = temp / unique_job_name(prefix);
    // mkdir fails on an existing name instead of reusing it, so a returned folder is newly made,
    // with access for its owner at most.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    // Only a taken name is worth another attempt, which gets a new counter value.
    if (errno != EEXIST) break;
  }
  return Error(ErrorKind::io, "E_2016");
}

bool remove_work_dir(const fs::path& folder) {
  // A bare relative name has no parent part, so the current folder is opened.
  const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = remove_entry(fd, folder.filename().c_str());
  ::close(fd);
  return ok;
}

Result<ModelOutput> write_model_output(std::string_view name, std::span<const std::uint8_t> frame) {
  OSK_TRY(const fs::path folder, make_work_dir(kWorkDirPrefix));
  const fs::path file = folder / (std::string(name) + ".bin");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error(ErrorKind::io, "E_2010");
  std::size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + written, frame.size() - written);
    // An interrupted write is repeated from the same offset; a partial one advances it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs even after a short write, and its own error also fails the
  // call.
  if (::close(fd) != 0 || written != frame.size()) return Error(ErrorKind::io, "E_2010");
  return ModelOutput{utf8_lossy(file.string()), frame.size()};
}

}  // namespace oskelo::nam
