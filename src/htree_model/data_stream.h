// Samples read as a stream: each row is handed over as it is read and
// nothing of it is kept, so a data file of any size is read in the room of
// one block. The reading rules are those of whgraph_from_data
// (whgraph_from_data/samples.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "whgraph_from_data/samples.h"

struct StreamedSamples {
  bool comma = false;
  std::vector<std::string> names;  // the header's names; empty without --header
  int nv = 0;
  int64_t rows = 0;
};

// Reads the file name ("-": standard input). width is called with the
// number of columns as soon as the first line is read; row with each row's
// values and the line it begins on; names, if given, with the header's names
// before the first row. A file with no rows fails a check.
void stream_samples(const std::string &name, bool header, const std::function<void(int)> &width,
                    const SampleReader::RowSink &row, StreamedSamples &out,
                    const SampleReader::RowSink &names = nullptr);

// The source as messages name it.
std::string source_name(const std::string &name);

// The names a model gives the columns of data without a header: V1, V2, ...
std::vector<std::string> default_names(int nv);
