#include "base/output_file.h"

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

#include "base/input.h"

using std::string;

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

// Global: the signal handler reads it, and a handler has no other way in.
PendingTemp pending[kSlots];
// The outputs open now, slot by slot, direct ones too.
OutputFile *open_outputs[kSlots];

// The signals whose default action ends the process, and which a run can
// meet while it writes: the handler removes the temporary files, then the
// signal takes its default course.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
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

// A name for a temporary file: a dot, the program's name (at most 16
// characters of it) and six random characters. Its length never depends on
// the target's name, so it fits in the directory whenever a name can.
void temp_name(char *out, size_t size, unsigned attempt) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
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

// An output that cannot be opened: what the other programs print, and the
// tool's failed check "f" of openf.
static Error cannot_write(CheckSite site, const string &name, const string &why) {
  Error e = input_error(site, source_name(name), 0, "cannot write: %s", why.c_str());
  e.tool_reason = "cannot write '" + name + "': " + why;
  return e;
}

Status OutputFile::open(const string &name) {
  ENSURE_WHY(CheckSite::output_open_twice, !is_open(), "'%s' is already open", name_.c_str());
  int free_slot = 0;
  while (free_slot < kSlots && open_outputs[free_slot]) free_slot++;
  ENSURE_WHY(CheckSite::output_slots, free_slot < kSlots, "more than %d outputs", kSlots);
  install_handlers();
  name_ = name;
  write_errno_ = 0;
  if (name == "-") {
    stream_ = stdout;
    open_outputs[free_slot] = this;
    return Status();
  }

  string path;
  struct stat st;
  bool exists = false;
  if (!resolve(name, path, st, exists))
    return cannot_write(CheckSite::open_write_path, name, strerror(errno));
  if (exists && S_ISDIR(st.st_mode))
    return cannot_write(CheckSite::open_write_dir, name, strerror(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a device, a socket: written in place, there is nothing to
    // replace.
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return cannot_write(CheckSite::open_write_device, name, strerror(errno));
    stream_ = f;
    open_outputs[free_slot] = this;
    return Status();
  }
  if (exists && access(path.c_str(), W_OK) != 0)
    return cannot_write(CheckSite::open_write_access, name, strerror(errno));
  string base = base_of(path);
  if (base.empty() || base == "." || base == "..")
    return cannot_write(CheckSite::open_write_base, name, strerror(EISDIR));
  string dir = dir_of(path);
#ifdef O_PATH
  int dirfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dirfd < 0) return cannot_write(CheckSite::open_write_dirfd, name, strerror(errno));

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
    return cannot_write(CheckSite::open_write_temp, name,
                        "no temporary file in '" + dir + "': " + strerror(err));
  }
  slot_ = free_slot;
  open_outputs[free_slot] = this;
  if (exists) {
    // The new file takes the place of the old one with its owner, where the
    // user may give it, and its mode.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) (void)!fchown(fd, st.st_uid, st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  }
  stream_ = fdopen(fd, "w");
  if (!stream_) {
    err = errno;
    close(fd);
    discard();
    return cannot_write(CheckSite::open_write_stream, name, strerror(err));
  }
  // Kept for the rename: the name in the directory, the links followed.
  target_base_ = base;
  return Status();
}

void OutputFile::write(const void *data, size_t n) {
  if (n == 0 || write_errno_) return;
  errno = 0;
  if (fwrite(data, 1, n, stream_) != n) write_errno_ = errno ? errno : EIO;
}

// An output that could not be written: the other programs' text, and the
// tool's reason.
static Error write_failed(CheckSite site, const string &name, int err) {
  const char *why = err ? strerror(err) : "write error";
  if (name == "-") {
    Error e = input_error(site, "", 0, "cannot write to standard output: %s", why);
    return e;
  }
  Error e = input_error(site, source_name(name), 0, "cannot write: %s", why);
  e.tool_reason = "cannot write '" + name + "': " + why;
  return e;
}

Status OutputFile::commit() {
  ENSURE_WHY(CheckSite::commit_closed, is_open(), "no output is open");
  // Standard output first: nothing is renamed into place while a part of
  // what the run printed is missing.
  errno = 0;
  bool printed = fflush(stdout) == 0 && !ferror(stdout);
  if (!printed) {
    Error e = input_error(CheckSite::commit_stdout, "", 0, "cannot write to standard output: %s",
                          errno ? strerror(errno) : "write error");
    discard();
    return e;
  }
  if (stream_ != stdout) {
    errno = 0;
    bool written = write_errno_ == 0 && fflush(stream_) == 0 && !ferror(stream_);
    int err = write_errno_ ? write_errno_ : errno;
    int closed = fclose(stream_);
    if (closed != 0 && written) err = errno;
    stream_ = nullptr;
    if (!written || closed != 0) {
      Error e = write_failed(CheckSite::commit_write, name_, err);
      discard();
      return e;
    }
  } else if (write_errno_) {
    Error e = write_failed(CheckSite::commit_write, name_, write_errno_);
    discard();
    return e;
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
    if (renamed != 0) {
      Error e = input_error(CheckSite::commit_rename, source_name(name_), 0,
                            "cannot rename the temporary file '%s' into place: %s", p.name,
                            strerror(err));
      e.tool_reason = strf("cannot rename '%s' to '%s': %s", p.name, name_.c_str(), strerror(err));
      discard();
      return e;
    }
  }
  discard();
  return Status();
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

bool same_file(const string &out, const string &in) {
  if (out.empty() || in.empty() || out == "-") return false;
  struct stat so, si;
  if (stat(out.c_str(), &so) != 0) return false;
  if (in == "-") {
    // Standard input redirected from a file is that file.
    if (fstat(0, &si) != 0 || !S_ISREG(si.st_mode)) return false;
  } else if (stat(in.c_str(), &si) != 0) {
    return false;
  }
  if (S_ISCHR(so.st_mode)) return false;
  return so.st_dev == si.st_dev && so.st_ino == si.st_ino;
}

Status check_not_an_input(const char *out_option, const string &out_name, const char *in_option,
                          const string &in_name) {
  if (!same_file(out_name, in_name)) return Status();
  return input_error(CheckSite::same_file, "", 0, "--%s '%s' is the same file as --%s '%s'%s",
                     out_option, out_name.c_str(), in_option, in_name.c_str(),
                     in_name == "-" ? " (standard input)" : "");
}

Status finish_stdout() {
  errno = 0;
  bool printed = fflush(stdout) == 0 && !ferror(stdout);
  int err = errno;
  // Closing the descriptor reports what only a close can (a file system
  // that writes late); the stream has nothing left to flush afterwards.
  int closed = close(fileno(stdout));
  if (closed != 0 && printed) err = errno;
  if (printed && closed == 0) return Status();
  return input_error(CheckSite::none, "", 0, "cannot write to standard output: %s",
                     err ? strerror(err) : "write error");
}
