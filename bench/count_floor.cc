// count_floor: the counting that whgraph_from_data must do, alone. Reads a
// table of samples (untimed, with the given threads), then times the
// entropies of every subset of at most k + 1 columns on the table in memory
// (subset_entropies, the kernel whgraph_from_data counts with) on the given
// threads. Prints the reading's and the counting's seconds, the bytes of the
// table's codes and the peak resident memory after the reading and at the
// end, for bench/read_bench.py.
//
//   count_floor FILE K THREADS [--header]
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "entropy/entropy.h"
#include "formats/samples.h"
#include "hypertree/subset_ranks.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_kb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: count_floor FILE K THREADS [--header]\n");
    return 1;
  }
  const int k = atoi(argv[2]), threads = atoi(argv[3]);
  const bool header = argc > 4 && strcmp(argv[4], "--header") == 0;
  SampleTable t;
  auto t0 = std::chrono::steady_clock::now();
  Status st = read_samples(argv[1], header, t, nullptr, (int64_t)1 << 30, threads);
  if (!st.ok()) {
    fprintf(stderr, "count_floor: %s\n", st.error().what.c_str());
    return 2;
  }
  const double read_s = seconds_since(t0);
  const long read_kb = peak_kb();
  SubsetRanks idx;
  idx.init(t.nv, k + 1);
  CountConfig cfg;
  cfg.threads = threads;
  t0 = std::chrono::steady_clock::now();
  std::vector<double> h = subset_entropies(t, idx, cfg);
  const double count_s = seconds_since(t0);
  double sum = 0;
  for (double x : h) sum += x;
  printf("read_s %.6f count_s %.6f code_bytes %zu read_peak_kb %ld peak_kb %ld sum %.17g\n", read_s,
         count_s, t.code_bytes(), read_kb, peak_kb(), sum);
  return 0;
}
