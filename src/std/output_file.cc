#include "std/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "std/check.h"

using std::string;

// The condition and the function a file that cannot be opened fails, for
// writing as for reading.
static const char kOpenf[] = "FILE *openf(const char *, const char *)";

// ---------------------------------------------------------------------------
// The table of pending temporary files. The signal handler reads it, so an
// entry holds only what unlinkat needs, in plain memory: the directory's
// descriptor and the file's name in it. An entry is armed only while its
// file exists and is ours; it is armed and disarmed with the signals
// blocked, so the handler never sees it half made.

namespace {

const int kSlots = 8;

struct PendingTemp {
  volatile sig_atomic_t armed;
  int dirfd;
  char name[40];
};

PendingTemp pending[kSlots];
// The outputs open now, for end_run's cleanup; slot by slot, direct ones too.
OutputFile *open_outputs[kSlots];

// The signals whose default action ends the process, and which a run can
// meet while it writes: the handler removes the temporary files, then the
// signal takes its default course.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,  SIGPIPE, SIGALRM,
                              SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

void remove_pending_temps() {
  for (int i = 0; i < kSlots; i++)
    if (pending[i].armed) unlinkat(pending[i].dirfd, pending[i].name, 0);
}

void on_ending_signal(int sig) {
  int saved = errno;
  remove_pending_temps();
  // SA_RESETHAND has put the default action back and SA_NODEFER lets the
  // signal through at once: the process ends as it would have.
  raise(sig);
  errno = saved;
}

// Installs the handler for every ending signal that has its default action
// (one that was ignored, as under nohup, stays ignored), and ignores
// SIGXFSZ, so that a file-size limit makes write fail instead of killing
// the process.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_ending_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kEndingSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
        old.sa_handler == SIG_DFL)
      sigaction(sig, &sa, nullptr);
  }
  struct sigaction old;
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
      old.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
}

// Blocks the ending signals for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void discard_all_outputs() {
  for (int i = 0; i < kSlots; i++)
    if (open_outputs[i]) open_outputs[i]->discard();
}

// A name for a temporary file: a dot, the program's name (at most 16
// characters of it) and six random characters. Its length never depends on
// the target's name, so it fits in the directory whenever a name can.
void temp_name(char *out, size_t size, unsigned attempt) {
  static const char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // splitmix64 of the process, the time and the attempt; not rand(), which
  // the programs' results must not depend on or disturb.
  uint64_t x = (uint64_t)getpid() * 0x9e3779b97f4a7c15ull ^ (uint64_t)ts.tv_nsec ^
               ((uint64_t)ts.tv_sec << 30) ^ ((uint64_t)attempt << 52);
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  char suffix[7];
  for (int i = 0; i < 6; i++, x /= 62) suffix[i] = kChars[x % 62];
  suffix[6] = 0;
  snprintf(out, size, ".%.16s.%s", program_invocation_short_name, suffix);
}

string dir_of(const string &path) {
  size_t slash = path.rfind('/');
  if (slash == string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

string base_of(const string &path) {
  size_t slash = path.rfind('/');
  return slash == string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from name to the path of the file they end at;
// st is that file's status when it exists. Fails with errno set if a link
// cannot be read, a part of the path is not a directory, or there are too
// many links.
bool resolve(const string &name, string &path, struct stat &st, bool &exists) {
  path = name;
  for (int hops = 0;; hops++) {
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::vector<char> buf(st.st_size > 0 ? st.st_size + 1 : 4096);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if ((size_t)n == buf.size()) {  // grew since the lstat; try again
      hops--;
      continue;
    }
    string target(buf.data(), n);
    path = target[0] == '/' ? target : dir_of(path) + "/" + target;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

OutputFile::~OutputFile() { discard(); }

void OutputFile::open(const string &name) {
  static const char kSig[] = "void OutputFile::open(const string &)";
  CHECK_WHY(kSig, !is_open(), "'%s' is already open", name_.c_str());
  int free_slot = 0;
  while (free_slot < kSlots && open_outputs[free_slot]) free_slot++;
  CHECK_WHY(kSig, free_slot < kSlots, "more than %d outputs", kSlots);
  add_end_run_cleanup(discard_all_outputs);
  install_handlers();
  name_ = name;
  const char *shown = name.c_str();
  if (name == "-") {
    stream_ = stdout;
    open_outputs[free_slot] = this;
    return;
  }

  string path;
  struct stat st;
  bool exists = false;
  if (!resolve(name, path, st, exists))
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(errno));
  if (exists && S_ISDIR(st.st_mode))
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a device, a socket: written in place, there is nothing to
    // replace.
    FILE *f = fopen(path.c_str(), "w");
    if (!f) FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(errno));
    stream_ = f;
    open_outputs[free_slot] = this;
    return;
  }
  if (exists && access(path.c_str(), W_OK) != 0)
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(errno));
  string base = base_of(path);
  if (base.empty() || base == "." || base == "..")
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(EISDIR));
  string dir = dir_of(path);
#ifdef O_PATH
  int dirfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dirfd < 0) FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(errno));

  PendingTemp &p = pending[free_slot];
  int fd = -1, err = 0;
  {
    SignalsBlocked blocked;
    for (unsigned attempt = 0; attempt < 100; attempt++) {
      temp_name(p.name, sizeof p.name, attempt);
      fd = openat(dirfd, p.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST) break;
    }
    err = errno;
    if (fd >= 0) {
      p.dirfd = dirfd;
      p.armed = 1;
    }
  }
  if (fd < 0) {
    close(dirfd);
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': no temporary file in '%s': %s", shown,
               dir.c_str(), strerror(err));
  }
  slot_ = free_slot;
  open_outputs[free_slot] = this;
  if (exists) {
    // The new file takes the place of the old one with its owner, where the
    // user may give it, and its mode.
    if (st.st_uid != geteuid() || st.st_gid != getegid())
      (void)!fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  }
  stream_ = fdopen(fd, "w");
  if (!stream_) {
    err = errno;
    close(fd);
    FAIL_CHECK(kOpenf, "f", "cannot write '%s': %s", shown, strerror(err));
  }
  // Kept for the rename: the name in the directory, the links followed.
  target_base_ = base;
}

void OutputFile::commit() {
  static const char kSig[] = "void OutputFile::commit()";
  CHECK_WHY(kSig, is_open(), "no output is open");
  const char *shown = name_.c_str();
  // Standard output first: nothing is renamed into place while a part of
  // what the run printed is missing.
  errno = 0;
  int printed = fflush(stdout) == 0 && !ferror(stdout);
  CHECK_WHY(kSig, printed, "cannot write to standard output: %s",
            errno ? strerror(errno) : "write error");
  if (stream_ != stdout) {
    errno = 0;
    int written = fflush(stream_) == 0 && !ferror(stream_);
    int err = errno;
    int closed = fclose(stream_);
    if (closed != 0 && written) err = errno;
    stream_ = nullptr;
    CHECK_WHY(kSig, written && closed == 0, "cannot write '%s': %s", shown,
              err ? strerror(err) : "write error");
  }
  if (slot_ >= 0) {
    PendingTemp &p = pending[slot_];
    int renamed, err;
    {
      SignalsBlocked blocked;
      renamed = renameat(p.dirfd, p.name, p.dirfd, target_base_.c_str());
      err = errno;
      if (renamed == 0) p.armed = 0;
    }
    CHECK_WHY(kSig, renamed == 0, "cannot rename '%s' to '%s': %s", p.name, shown,
              strerror(err));
  }
  discard();
}

void OutputFile::discard() {
  if (stream_ && stream_ != stdout) fclose(stream_);
  stream_ = nullptr;
  if (slot_ >= 0) {
    PendingTemp &p = pending[slot_];
    {
      SignalsBlocked blocked;
      if (p.armed) unlinkat(p.dirfd, p.name, 0);
      p.armed = 0;
    }
    close(p.dirfd);
    slot_ = -1;
  }
  for (int i = 0; i < kSlots; i++)
    if (open_outputs[i] == this) open_outputs[i] = nullptr;
}

bool same_file(const string &a, const string &b) {
  if (a.empty() || b.empty() || a == "-" || b == "-") return false;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void check_not_an_input(const char *out_option, const string &out_name, const char *in_option,
                        const string &in_name) {
  static const char kSig[] =
      "void check_not_an_input(const char *, const string &, const char *, const string &)";
  CHECK_WHY(kSig, !same_file(out_name, in_name), "--%s '%s' is the same file as --%s '%s'",
            out_option, out_name.c_str(), in_option, in_name.c_str());
}

void finish_stdout() {
  static const char kSig[] = "void finish_stdout()";
  errno = 0;
  int printed = fflush(stdout) == 0 && !ferror(stdout);
  int err = errno;
  // Closing the descriptor reports what only a close can (a file system
  // that writes late); the stream has nothing left to flush afterwards.
  int closed = close(fileno(stdout));
  if (closed != 0 && printed) err = errno;
  CHECK_WHY(kSig, printed && closed == 0, "cannot write to standard output: %s",
            err ? strerror(err) : "write error");
}
