#include "config/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::config {

namespace {

// A secret file is small; anything larger is not one.
constexpr std::size_t kMaxSecretBytes = 1 << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

PrivacyFaults privacyFaults(const struct stat& st) {
  return {::geteuid() == 0 && st.st_uid != 0, (st.st_mode & 077) != 0};
}

Result<std::string> readPrivateFile(const std::string& path, std::string_view setting) {
  const std::string named = fmt::format("{} {}", setting, support::quote(path));
  // Not blocking on a FIFO put in the file's place; judged on the open file,
  // so that what is read is what was judged.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return failErrno("read " + named, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failErrno("read " + named, errno);
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("refusing {}: not a regular file", named));
  const PrivacyFaults faults = privacyFaults(st);
  if (faults.owner) {
    return fail(fmt::format("refusing {}: owned by uid {}, not root — chown root it", named, st.st_uid));
  }
  if (faults.mode) {
    return fail(fmt::format("refusing {}: mode {} lets group or others at it — chmod 600 it", named,
                            support::octal(st.st_mode & 0777, 4)));
  }
  if (std::size_t(st.st_size) > kMaxSecretBytes) {
    return fail(fmt::format("refusing {}: {} bytes is too large for a secret", named, st.st_size));
  }
  std::string content(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failErrno("read " + named, errno);
    if (n == 0) break;
    got += std::size_t(n);
  }
  content.resize(got);
  return content;
}

}  // namespace vodarurer::config
