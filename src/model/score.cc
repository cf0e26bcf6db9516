#include "htree_model/score.h"

#include <math.h>

#include <unordered_map>

#include "htree_model/data_stream.h"
#include "htree_model/numbers.h"
#include "std/alloc.h"
#include "std/check.h"
#include "whgraph_from_data/category_index.h"

namespace {

const char kScoreSig[] =
    "void score_data(const Model &, const std::string &, bool, bool, FILE *, ScoreResult &)";

// A table ready for lookups: the logarithms of its probabilities and the
// stride of each parent in its index.
struct LogTable {
  int var;
  std::vector<int> parents;
  std::vector<int64_t> stride;
  std::vector<double> logp;
};

}  // namespace

void score_data(const Model &m, const std::string &data_name, bool header, bool skip_unseen,
                FILE *per_row, ScoreResult &r) {
  const int nv = m.nv();
  const std::string source = source_name(data_name);
  std::vector<LogTable> tables;
  {
    AllocScope scope("the tables");
    for (const Cpt &c : m.cpts) {
      LogTable t;
      t.var = c.var;
      t.parents = c.parents;
      t.stride.resize(c.parents.size());
      int64_t s = m.ncat(c.var);
      for (int a = (int)c.parents.size() - 1; a >= 0; a--) {
        t.stride[a] = s;
        s *= m.ncat(c.parents[a]);
      }
      t.logp.resize(c.p.size());
      for (size_t i = 0; i < c.p.size(); i++) t.logp[i] = log(c.p[i]);
      tables.push_back(std::move(t));
    }
  }
  std::vector<CategoryIndex> index(nv);
  std::vector<ShortValueCache> cache(nv);
  for (int v = 0; v < nv; v++)
    for (const std::string &c : m.categories[v]) index[v].intern(c);

  // column[v]: the data column of variable v; known from the header, or the
  // identity.
  std::vector<int> column(nv);
  for (int v = 0; v < nv; v++) column[v] = v;
  std::vector<uint32_t> code(nv);
  int64_t row_no = 0;

  auto width = [&](int n) {
    CHECK_WHY(kScoreSig, n == nv, "%s has %d columns, but the model has %d variables",
              source.c_str(), n, nv);
  };
  auto row = [&](const std::string_view *values, int64_t line) {
    row_no++;
    bool skip = false;
    for (int v = 0; v < nv; v++) {
      const std::string_view val = values[column[v]];
      uint32_t cached;
      if (cache[v].get(val, cached)) {
        code[v] = cached;
        continue;
      }
      int64_t c = index[v].find(val);
      if (c >= 0) cache[v].put(val, (uint32_t)c);
      if (c < 0) {
        if (skip_unseen) {
          skip = true;
          break;
        }
        std::string shown(val.substr(0, 200));
        FAIL_CHECK(kScoreSig, "category known",
                   "%s: row %lld (line %lld), column %d (%s): the model has no category %s",
                   source.c_str(), (long long)row_no, (long long)line, column[v] + 1,
                   quoted(m.names[v]).c_str(), quoted(shown).c_str());
      }
      code[v] = (uint32_t)c;
    }
    if (skip) {
      r.skipped++;
      if (per_row) fprintf(per_row, "row %lld: skipped\n", (long long)row_no);
      return;
    }
    double ll = 0;
    for (const LogTable &t : tables) {
      int64_t j = code[t.var];
      for (size_t a = 0; a < t.parents.size(); a++) j += t.stride[a] * code[t.parents[a]];
      ll += t.logp[j];
    }
    if (ll == -INFINITY) r.impossible++;
    r.total += ll;
    r.rows++;
    if (per_row) fprintf(per_row, "row %lld: %s\n", (long long)row_no, num(ll).c_str());
  };
  auto names = [&](const std::string_view *values, int64_t line) {
    std::unordered_map<std::string_view, int> at;
    for (int c = 0; c < nv; c++) {
      auto ins = at.emplace(values[c], c);
      CHECK_WHY(kScoreSig, ins.second, "%s: line %lld: columns %d and %d are both named %s",
                source.c_str(), (long long)line, ins.first->second + 1, c + 1,
                quoted(std::string(values[c])).c_str());
    }
    for (int v = 0; v < nv; v++) {
      auto it = at.find(m.names[v]);
      if (it == at.end()) {
        // Name a column that the model does not know, which is the likelier
        // mistake to show.
        for (int c = 0; c < nv; c++) {
          bool known = false;
          for (int u = 0; u < nv && !known; u++) known = m.names[u] == values[c];
          CHECK_WHY(kScoreSig, known, "%s: line %lld: column %d is named %s, which is no variable of the model",
                    source.c_str(), (long long)line, c + 1, quoted(std::string(values[c])).c_str());
        }
      }
      column[v] = it->second;
    }
  };
  StreamedSamples got;
  stream_samples(data_name, header, width, row, got, header ? names : SampleReader::RowSink());
}
