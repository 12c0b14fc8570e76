#include "tools/mkbootimage/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

std::string directory_of(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// A new, empty file beside `path`; its name in `temporary`.
int create_temporary_beside(const std::string& path, std::string& temporary) {
  temporary = directory_of(path) + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
  return mkstemp(temporary.data());
}

std::string cannot_write(const std::string& path, int error) {
  return "cannot write " + path + ": " + strerror(error);
}

}  // namespace

result<done> check_output_writable(const std::string& path) {
  if (path.empty()) return fail("no output file named");
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return fail("cannot write " + path + ": it is a directory");
  std::string temporary;
  int fd = create_temporary_beside(path, temporary);
  if (fd < 0) return fail(cannot_write(path, errno));
  close(fd);
  unlink(temporary.c_str());
  return done{};
}

result<done> write_file_atomically(const std::string& path, std::span<const uint8_t> bytes) {
  std::string temporary;
  int fd = create_temporary_beside(path, temporary);
  if (fd < 0) return fail(cannot_write(path, errno));
  auto give_up = [&](int error) {
    close(fd);
    unlink(temporary.c_str());
    return fail(cannot_write(path, error));
  };
  // mkstemp makes the file private; an image gets the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return give_up(errno);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t now = write(fd, bytes.data() + written, bytes.size() - written);
    if (now < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    written += static_cast<size_t>(now);
  }
  if (fsync(fd) != 0) return give_up(errno);
  if (close(fd) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return fail(cannot_write(path, error));
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    return fail(cannot_write(path, error));
  }
  return done{};
}

result<scratch_directory> scratch_directory::create() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string path = (base / "mkbootimage.XXXXXX").string();
  if (mkdtemp(path.data()) == nullptr) return fail("cannot create a scratch directory: " + std::string(strerror(errno)));
  return scratch_directory(path);
}

scratch_directory::scratch_directory(scratch_directory&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

scratch_directory::~scratch_directory() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
