// Fuzzes the vertex names reader of htree_export, and the round trip from
// whgraph_from_data's '# names:' lines back to the names.
//
// Input: byte 0 chooses the mode, the rest is its text.
//   0: the text is a whgraph file head, read by read_whgraph_names;
//   1: the text is a names file, read by read_names_file;
//   2: byte 1 is a separator, the text after it the names it separates;
//   3: the text is a table of samples with a header line, whose names are
//      taken as whgraph_from_data takes them.
// In modes 2 and 3 the names go through names_header_lines, the '#' lines
// of a whgraph file, followed by the counts; read back they must be the names,
// a name that the writer cuts at 200 characters cut as it says ("..."
// after the start of the name that fits). The tool's own header skip must
// also pass over those lines to the counts.
#include <vector>

#include "base/input.h"
#include "formats/samples.h"
#include "formats/whgraph_names.h"
#include "fuzz/harness.h"

namespace {

// The blanks that a names file's lines lose at either end.
bool trimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

const size_t kNameRoom = 200;  // what names_header_lines gives a name

// The room a name takes in the '#' lines, byte by byte: plain names as
// they are, others in quotes with '"' and '\\' escaped by a '\\' and
// control bytes as \xNN.
std::vector<size_t> rooms(const std::string &name) {
  bool plain = !name.empty();
  for (unsigned char c : name)
    if (c <= ' ' || c == '"' || c == '\\' || c == 0x7f) plain = false;
  std::vector<size_t> r;
  for (unsigned char c : name)
    r.push_back(plain ? 1 : c == '"' || c == '\\' ? 2 : c < ' ' || c == 0x7f ? 4 : 1);
  return r;
}

// Whether got is name as the writer shows it: the name itself if it fits,
// else a start of it that fits, at most three bytes (the rest of one UTF-8
// character) shorter than the longest that does, and "...".
bool shown_as(const std::string &name, const std::string &got) {
  std::vector<size_t> r = rooms(name);
  size_t longest = 0, used = 0;
  while (longest < name.size() && used + r[longest] <= kNameRoom) used += r[longest++];
  if (longest == name.size()) return got == name;
  if (got.size() < 3 || got.compare(got.size() - 3, 3, "...") != 0) return false;
  size_t cut = got.size() - 3;
  return cut <= longest && cut + 3 >= longest && name.compare(0, cut, got, 0, cut) == 0;
}

void round_trip(const std::vector<std::string> &names) {
  static MemFile written("written");
  const int nv = (int)names.size();
  const int k = 1;
  std::string text;
  for (const std::string &line : names_header_lines(names, nv, 1, true, "samples.csv", k)) {
    // One line each, far below the tool's 1,023 characters per piece.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1 ||
        line.size() >= 1000)
      abort();
    text += line;
  }
  text += std::to_string(nv) + " 0 " + std::to_string(k) + "\n";
  const std::string &path = written.write(text);
  std::vector<std::string> back;
  int back_nv = -1, kk = -1;
  Status read = run_guarded([&] { return read_whgraph_names(path, back, back_nv, kk); });
  if (!read.ok()) fault("the names written are refused", read.error().what);
  if (back_nv != nv || kk != k || back.size() != names.size()) abort();
  for (size_t i = 0; i < names.size(); i++)
    if (!shown_as(names[i], back[i])) abort();
  // greedy_htree skips the same lines by its own rule.
  int first = -1;
  Status skipped = run_guarded([&] {
    Input in;
    TRY(in.open(path, HeaderLines::pieces));
    std::string why;
    if (!read_int(*in, first, why)) fault("the tool's header skip stops short", why);
    return Status();
  });
  if (!skipped.ok() || first != nv) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile file("names");
  if (size < 1) return 0;
  const int mode = data[0] % 4;
  if (mode == 0 || mode == 1) {
    const std::string &path = file.write(data + 1, size - 1);
    std::vector<std::string> names;
    int nv = 0, k = 0;
    (void)run_guarded([&]() -> Status {
      if (mode == 0) {
        return read_whgraph_names(path, names, nv, k);
      }
      // Every line is a name, without the blanks at either end, never empty.
      TRY(read_names_file(path, names));
      for (const std::string &n : names)
        if (n.empty() || trimmed(n.front()) || trimmed(n.back())) abort();
      return Status();
    });
  } else if (mode == 2) {
    if (size < 2) return 0;
    const char sep = (char)data[1];
    std::vector<std::string> names(1);
    for (size_t i = 2; i < size; i++) {
      if ((char)data[i] == sep)
        names.emplace_back();
      else
        names.back() += (char)data[i];
    }
    round_trip(names);
  } else {
    SampleTable t;
    const std::string_view text((const char *)data + 1, size - 1);
    if (run_guarded([&] { return parse_samples(text, "samples", true, t); }).ok())
      round_trip(t.names);
  }
  return 0;
}
