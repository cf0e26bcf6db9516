// Named output files that appear whole or not at all.
//
// A target that is a regular file, or a name that does not exist yet, is
// written to a temporary file in the same directory (a short name of its
// own, created exclusively), and commit() renames that over the target only
// once everything, standard output included, has been written, flushed and
// closed without error. So the target is either the file it was before or
// the complete new one, and of two runs that write it at once the one that
// renames last wins, with a complete file. Whatever else ends the run
// removes the temporary file: an error, the object's end without commit,
// and the signals whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP and the like; the handler removes the file and
// then lets the signal end the process as it would have). Only SIGKILL
// leaves it behind. SIGXFSZ is ignored while an output is open, so that a
// file-size limit is a write error.
//
// The rules for the target:
// - "-" is standard output, written directly;
// - a symbolic link is followed: the file it names is replaced (or created),
//   the link stays a link;
// - an existing target that is not a regular file (a FIFO, a device such as
//   /dev/null) is opened and written directly; a directory is an error;
// - a regular file the user may not write is an error; a replaced file keeps
//   its mode (and, where the user may give it, its owner); a new file gets
//   0666 less the umask, as fopen would give it;
// - a file with several hard links is replaced under the name given, as any
//   rename does: the other names keep the old content.
// Every error is returned as a Status; for greedy_htree its site is the
// failed check "f" of openf at open(), as for any file that cannot be
// opened, and the checks of commit() at commit().
#pragma once

#include <stdio.h>

#include <string>

#include "base/error.h"

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Discards what was not committed.
  ~OutputFile();

  // Checks the target and opens the stream (the temporary file, the target
  // itself, or standard output).
  Status open(const std::string &name);
  bool is_open() const { return stream_ != nullptr; }
  FILE *stream() const { return stream_; }
  const std::string &name() const { return name_; }

  // Flushes and checks standard output, flushes and closes the stream,
  // then renames the temporary file over the target. After an error the
  // target stays as it was.
  Status commit();
  // Writes n bytes, noting the first error (its errno) for commit() to
  // report.
  void write(const void *data, size_t n);
  void write(const std::string &s) { write(s.data(), s.size()); }
  // Whether every write so far went through.
  bool good() const { return write_errno_ == 0 && !ferror(stream_); }
  // Closes the stream and removes the temporary file; the target stays as
  // it was.
  void discard();

 private:
  std::string name_;
  FILE *stream_ = nullptr;
  int slot_ = -1;            // the temporary file's entry in the table of pending files
  int write_errno_ = 0;      // the errno of the first write that failed
  std::string target_base_;  // what it is renamed to, in the target's directory
};

// Whether two names are one existing file (the same device and inode, after
// following symbolic links); an input "-" is the file that standard input
// was redirected from, if it is a regular file, and an output "-" is no
// file; a character device (a terminal, /dev/null) loses nothing when
// written, so it never counts.
bool same_file(const std::string &out, const std::string &in);

// Before anything is written: an Error (site same_file) if the output
// named by the option out_option is the same file as the input named by
// in_option: "--htree 'g' is the same file as --whgraph 'g'".
Status check_not_an_input(const char *out_option, const std::string &out_name,
                          const char *in_option, const std::string &in_name);

// For a program whose only output is standard output: flushes and closes
// it, and says if anything it printed did not get through (a full disk,
// /dev/full).
Status finish_stdout();
