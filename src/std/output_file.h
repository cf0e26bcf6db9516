// Named output files that appear whole or not at all.
//
// A target that is a regular file, or a name that does not exist yet, is
// written to a temporary file in the same directory (a short name of its
// own, created exclusively), and commit() renames that over the target only
// once everything, standard output included, has been written, flushed and
// closed without error. So the target is either the file it was before or
// the complete new one, and of two runs that write it at once the one that
// renames last wins, with a complete file. Whatever else ends the run
// removes the temporary file: a failed check (through end_run), an exit
// without commit, and the signals whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP and the like; the handler removes the file and
// then lets the signal end the process as it would have). Only SIGKILL
// leaves it behind. SIGXFSZ is ignored while an output is open, so that a
// file-size limit is a write error, reported as a failed check.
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
// An error at open() is the failed check "f" of openf, as for any file that
// cannot be opened.
#pragma once

#include <stdio.h>

#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  // Discards what was not committed.
  ~OutputFile();

  // Checks the target and opens the stream (the temporary file, the target
  // itself, or standard output).
  void open(const std::string &name);
  bool is_open() const { return stream_ != nullptr; }
  FILE *stream() const { return stream_; }
  const std::string &name() const { return name_; }

  // Flushes and checks standard output, flushes and closes the stream,
  // then renames the temporary file over the target. Any error is a failed
  // check, and the target stays as it was.
  void commit();
  // Closes the stream and removes the temporary file; the target stays as
  // it was.
  void discard();

 private:
  std::string name_;
  FILE *stream_ = nullptr;
  int slot_ = -1;  // the temporary file's entry in the table of pending files
  std::string target_base_;  // what it is renamed to, in the target's directory
};

// Whether two names are one existing file (the same device and inode, after
// following symbolic links); "-" is no file, and a character device (a
// terminal, /dev/null) loses nothing when written, so it never counts.
bool same_file(const std::string &a, const std::string &b);

// Fails a check, before anything is written, if the output named by the
// option out_option is the same file as the input named by in_option:
// "--htree 'g' is the same file as --whgraph 'g'".
void check_not_an_input(const char *out_option, const std::string &out_name,
                        const char *in_option, const std::string &in_name);

// For a program whose only output is standard output: flushes and closes
// it, and fails a check if anything it printed did not get through (a full
// disk, /dev/full).
void finish_stdout();
