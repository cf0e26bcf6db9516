#include "htree_model/data_stream.h"

#include "std/check.h"
#include "std/input.h"

std::string source_name(const std::string &name) {
  return name == "-" ? std::string("standard input") : name;
}

void stream_samples(const std::string &name, bool header, const std::function<void(int)> &width,
                    const SampleReader::RowSink &row, StreamedSamples &out,
                    const SampleReader::RowSink &names) {
  Input in(name.c_str(), HeaderLines::none);
  SampleReader r(source_name(name), header, [&](int64_t n) { width((int)n); });
  r.set_row_sink(row);
  if (names) r.set_header_sink(names);
  r.read(in.file());
  SampleTable t;
  r.finish(t);
  out.comma = t.comma;
  out.names = std::move(t.names);
  out.nv = t.nv;
  out.rows = t.n;
}

std::vector<std::string> default_names(int nv) {
  std::vector<std::string> names;
  for (int v = 0; v < nv; v++) names.push_back("V" + std::to_string(v + 1));
  return names;
}
