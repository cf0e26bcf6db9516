// Fuzzes whgraph_from_data's sample reader: the same text read four ways
// (handed over whole, fed in pieces whose sizes the input chooses, streamed
// row by row to a sink in those pieces and made into a table here, read from
// a file in blocks) must give the same table, or the same Error (source,
// line and text). A piece boundary may fall anywhere: inside a quoted value,
// between a carriage return and its line feed, inside the byte-order mark.
// Every table must also hold together: nv values a row, codes below their
// column's count of categories and numbered in the order of first
// appearance, each column in the narrowest width that holds its codes.
//
// Input: byte 0 says whether the first line is a header (bit 7), whether
// the text is also read from a file (bit 6: the reader takes blocks of a
// megabyte, which costs more than the rest of a run, so only some inputs
// do), and how many piece sizes follow (bits 0-3); each size byte gives a piece of
// (byte % 32) bytes, 0 an empty piece; the sizes repeat over the text,
// which is the rest of the input.
#include <vector>

#include "base/category_index.h"
#include "formats/samples.h"
#include "fuzz/harness.h"

namespace {

struct Outcome {
  Status status;  // a table, or the Error
  SampleTable t;
};

template <class F>
Outcome read_one(F f) {
  Outcome o;
  o.status = run_guarded([&] { return f(o.t); });
  if (!o.status.ok() && o.status.error().what.empty()) abort();  // an Error says what
  return o;
}

void check_table(const SampleTable &t, bool header) {
  if (t.n < 1 || t.nv < 1) abort();
  if ((int)t.codes.size() != t.nv || (int)t.ncat.size() != t.nv) abort();
  if (header ? (int)t.names.size() != t.nv : !t.names.empty()) abort();
  for (int v = 0; v < t.nv; v++) {
    const CodeColumn &c = t.codes[v];
    if (c.size() != t.n) abort();
    const uint32_t ncat = t.ncat[v];
    if (ncat < 1) abort();
    const int width = ncat - 1 <= 0xff ? 1 : ncat - 1 <= 0xffff ? 2 : 4;
    if (c.width() != width || c.bytes() != (size_t)t.n * width) abort();
    uint32_t next = 0;  // the code the next new category gets
    for (int64_t i = 0; i < t.n; i++) {
      if (c[i] > next || c[i] >= ncat) abort();
      if (c[i] == next) next++;
    }
    if (next != ncat) abort();
  }
}

bool same_table(const SampleTable &a, const SampleTable &b) {
  if (a.comma != b.comma || a.names != b.names || a.n != b.n || a.nv != b.nv || a.ncat != b.ncat)
    return false;
  for (int v = 0; v < a.nv; v++)
    for (int64_t i = 0; i < a.n; i++)
      if (a.codes[v][i] != b.codes[v][i]) return false;
  return true;
}

void same_outcome(const Outcome &a, const Outcome &b) {
  if (!same_error(a.status, b.status)) abort();
  if (a.status.ok() && !same_table(a.t, b.t)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile file("samples");
  if (size < 1) return 0;
  const bool header = data[0] & 0x80;
  size_t nsizes = data[0] & 0x0f;
  if (nsizes > size - 1) nsizes = size - 1;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < nsizes; i++) sizes.push_back(data[1 + i] % 32);
  bool moves = false;
  for (size_t s : sizes) moves = moves || s > 0;
  if (!moves) sizes = {1};
  const std::string_view text((const char *)data + 1 + nsizes, size - 1 - nsizes);
  // The source of every message is the file's name, so that the three ways
  // name it alike.
  const std::string &name = file.write((const uint8_t *)text.data(), text.size());

  // Feeds the text to r in pieces of the sizes chosen.
  // Feeds the text to r in pieces of the sizes chosen, up to the first Error.
  auto feed_pieces = [&](SampleReader &r) {
    size_t at = 0;
    for (size_t i = 0; at < text.size(); i = (i + 1) % sizes.size()) {
      size_t n = std::min(sizes[i], text.size() - at);
      TRY(r.feed(text.substr(at, n)));
      at += n;
    }
    return Status();
  };
  Outcome whole = read_one([&](SampleTable &t) { return parse_samples(text, name, header, t); });
  Outcome pieces = read_one([&](SampleTable &t) {
    SampleReader r(name, header);
    TRY(feed_pieces(r));
    return r.finish(t);
  });
  Outcome streamed = read_one([&](SampleTable &t) {
    int64_t nv = 0;
    std::vector<CategoryIndex> index;
    std::vector<CodeColumn> codes;
    std::vector<std::string> names;
    SampleReader r(name, header, [&](int64_t n) {
      nv = n;
      index.resize(n);
      codes.resize(n);
      return Status();
    });
    r.set_header_sink([&](const std::string_view *v, int64_t) {
      names.assign(v, v + nv);
      return Status();
    });
    r.set_row_sink([&](const std::string_view *v, int64_t) {
      for (int64_t c = 0; c < nv; c++) codes[c].push(index[c].intern(v[c]));
      return Status();
    });
    TRY(feed_pieces(r));
    TRY(r.finish(t));
    if (t.names != names) abort();
    if (!t.codes.empty() && t.codes[0].size() != 0) abort();  // the sink kept nothing
    t.codes = std::move(codes);
    t.ncat.clear();
    for (const CategoryIndex &c : index) t.ncat.push_back(c.size());
    return Status();
  });
  if (whole.status.ok()) check_table(whole.t, header);
  same_outcome(whole, pieces);
  same_outcome(whole, streamed);
  if (data[0] & 0x40) {
    same_outcome(whole, read_one([&](SampleTable &t) { return read_samples(name, header, t); }));
    // On threads that each read their piece of the file.
    same_outcome(whole, read_one([&](SampleTable &t) {
                   return read_samples(name, header, t, nullptr, (int64_t)1 << 30, 3);
                 }));
  }
  return 0;
}
