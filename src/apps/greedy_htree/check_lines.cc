#include "apps/greedy_htree/check_lines.h"

#include "base/error.h"

namespace {

// One failed check: where the tool has always said it is, its function and
// its condition, and whether its line gives the reason after the condition.
struct CheckLine {
  CheckSite site;
  const char *file;
  int line;
  const char *function;
  const char *condition;
  bool reason;
};

const char kOpenf[] = "FILE *openf(const char *, const char *)";
const char kOutputOpen[] = "void OutputFile::open(const string &)";
const char kCommit[] = "void OutputFile::commit()";
const char kReadWhgraph[] = "void read_whgraph(const string &)";
const char kReadHseed[] = "void read_hseed(const string &)";
const char kAddHedge[] = "bool add_hedge(int, double)";
const char kJudge[] = "Judgement JunctionForest::judge(const IntVec &)";
const char kRemove[] = "double pqueue::remove(int)";
const char kOutput[] = "void output()";
const char kUncaught[] = "void uncaught_exception()";

const char kOutputFileCc[] = "src/std/output_file.cc";
const char kWhgraphCc[] = "src/greedy_htree/whgraph_reader.cc";
const char kHseedCc[] = "src/greedy_htree/hseed_reader.cc";
const char kGreedyCc[] = "src/greedy_htree/greedy.cc";
const char kHyperforestCc[] = "src/greedy_htree/hyperforest.cc";
const char kForestCc[] = "src/greedy_htree/junction_forest/junction_forest.cc";
const char kPqueueCc[] = "src/pqueue/pqueue.cc";
const char kWriterCc[] = "src/greedy_htree/htree_writer.cc";
const char kOptionsCc[] = "src/std/options.cc";
const char kCheckCc[] = "src/std/check.cc";

const CheckLine kLines[] = {
    // The command line.
    {CheckSite::option_scan, kOptionsCc, 56, "void GetOpt::Parse(int, char **)", "status == 0",
     false},
    {CheckSite::option_int, kOptionsCc, 72, "int GetOpt::GetInt(const string &)", "r == 1", true},
    {CheckSite::option_bool_needed, kOptionsCc, 115, "void OptProcess(int, char **)",
     "!o.required || (yes || no)", false},
    {CheckSite::option_bool_both, kOptionsCc, 116, "void OptProcess(int, char **)", "!yes || !no",
     true},
    // Files by name.
    {CheckSite::open_read, "src/std/files.cc", 13, kOpenf, "f", true},
    {CheckSite::open_write_path, kOutputFileCc, 203, kOpenf, "f", true},
    {CheckSite::open_write_dir, kOutputFileCc, 205, kOpenf, "f", true},
    {CheckSite::open_write_device, kOutputFileCc, 210, kOpenf, "f", true},
    {CheckSite::open_write_access, kOutputFileCc, 216, kOpenf, "f", true},
    {CheckSite::open_write_base, kOutputFileCc, 219, kOpenf, "f", true},
    {CheckSite::open_write_dirfd, kOutputFileCc, 226, kOpenf, "f", true},
    {CheckSite::open_write_temp, kOutputFileCc, 245, kOpenf, "f", true},
    {CheckSite::open_write_stream, kOutputFileCc, 261, kOpenf, "f", true},
    {CheckSite::output_open_twice, kOutputFileCc, 185, kOutputOpen, "!is_open()", true},
    {CheckSite::output_slots, kOutputFileCc, 188, kOutputOpen, "free_slot < kSlots", true},
    {CheckSite::commit_closed, kOutputFileCc, 269, kCommit, "is_open()", true},
    {CheckSite::commit_stdout, kOutputFileCc, 275, kCommit, "printed", true},
    {CheckSite::commit_write, kOutputFileCc, 284, kCommit, "written && closed == 0", true},
    {CheckSite::commit_rename, kOutputFileCc, 296, kCommit, "renamed == 0", true},
    {CheckSite::same_file, kOutputFileCc, 331,
     "void check_not_an_input(const char *, const string &, const char *, const string &)",
     "!same_file(out_name, in_name)", true},
    // Memory and exceptions.
    {CheckSite::out_of_memory, kCheckCc, 80, "void out_of_memory()", "memory available", true},
    {CheckSite::too_large, kCheckCc, 95, kUncaught, "memory available", true},
    {CheckSite::exception, kCheckCc, 98, kUncaught, "no exception", true},
    {CheckSite::unknown_exception, kCheckCc, 101, kUncaught, "no exception", true},
    // The whgraph file.
    {CheckSite::whgraph_count_unreadable, kWhgraphCc, 53, kReadWhgraph,
     "nv >= 1 && nh >= 1 && k >= 1", true},
    {CheckSite::whgraph_counts, kWhgraphCc, 58, kReadWhgraph, "nv >= 1 && nh >= 1 && k >= 1", true},
    {CheckSite::whgraph_k_above_nv, kWhgraphCc, 61, kReadWhgraph, "k <= nv", true},
    {CheckSite::whgraph_k_max, kWhgraphCc, 63, kReadWhgraph, "k < INT_MAX", true},
    {CheckSite::whgraph_too_many_records, kWhgraphCc, 65, kReadWhgraph, "complete_nh() <= INT_MAX",
     true},
    {CheckSite::whgraph_nh, kWhgraphCc, 68, kReadWhgraph, "nh == complete_nh()", true},
    {CheckSite::whgraph_size_unreadable, kWhgraphCc, 82, kReadWhgraph, "read_int(in, m)", true},
    {CheckSite::whgraph_size, kWhgraphCc, 85, kReadWhgraph, "0 <= m && m <= k+1 && m <= nv", true},
    {CheckSite::whgraph_vertex_unreadable, kWhgraphCc, 90, kReadWhgraph, "read_int(in, hv[i])",
     true},
    {CheckSite::whgraph_vertex_range, kWhgraphCc, 92, kReadWhgraph, "0 <= hv[i] && hv[i] < nv",
     true},
    {CheckSite::whgraph_vertex_repeated, kWhgraphCc, 97, kReadWhgraph, "hv[i-1] != hv[i]", true},
    {CheckSite::whgraph_weight_unreadable, kWhgraphCc, 100, kReadWhgraph, "read_double(in, w)",
     true},
    {CheckSite::whgraph_weight_finite, kWhgraphCc, 101, kReadWhgraph, "isfinite(w)", true},
    {CheckSite::whgraph_list_repeated, kWhgraphCc, 105, kReadWhgraph, "earlier == -1", true},
    {CheckSite::subset_ranks_range, "src/std/subset_ranks.cc", 22,
     "void SubsetRanks::init(int, int)",
     "nv >= 0 && max_size >= 0 && subset_count(nv, max_size) >= 0", true},
    // Building the hypertree.
    {CheckSite::queue_weight_finite, kGreedyCc, 181, "void compute()", "isfinite(a)", true},
    {CheckSite::refill_weight_finite, kGreedyCc, 141, "void compute()", "isfinite(a)", true},
    {CheckSite::tree_complete, kGreedyCc, 204, "void compute()", "nkh == nv-k", false},
    // The hseed file.
    {CheckSite::hseed_nv_unreadable, kHseedCc, 21, kReadHseed, "read_int(in, hseed_nv)", true},
    {CheckSite::hseed_nh_unreadable, kHseedCc, 23, kReadHseed, "read_int(in, hseed_nh)", true},
    {CheckSite::hseed_k_unreadable, kHseedCc, 25, kReadHseed, "read_int(in, hseed_k)", true},
    {CheckSite::hseed_header, kHseedCc, 26, kReadHseed, "nv == hseed_nv && k == hseed_k", true},
    {CheckSite::hseed_nh_negative, kHseedCc, 29, kReadHseed, "hseed_nh >= 0", true},
    {CheckSite::hseed_size_unreadable, kHseedCc, 45, kReadHseed, "read_int(in, n)", true},
    {CheckSite::hseed_size, kHseedCc, 47, kReadHseed, "n == k+1", true},
    {CheckSite::hseed_size_beyond_nv, kHseedCc, 52, kReadHseed, "it != invhedges.end()", true},
    {CheckSite::hseed_vertex_unreadable, kHseedCc, 57, kReadHseed, "read_int(in, hv[i])", true},
    {CheckSite::hseed_vertex_range, kHseedCc, 59, kReadHseed, "0 <= hv[i] && hv[i] < nv", true},
    {CheckSite::hseed_no_hyperedge, kHseedCc, 67, kReadHseed, "it != invhedges.end()", true},
    {CheckSite::hseed_given_twice, kHseedCc, 71, kRemove, "pos[x] != -1", true},
    {CheckSite::hseed_cycle, kHseedCc, 98, kReadHseed, "r", true},
    // Invariants of the reduction, the junction forest and the queue.
    {CheckSite::trial_member, kHyperforestCc, 73, "void int_set_remove(IntSet &, int)",
     "it != set.end()", false},
    {CheckSite::int_set_member, "src/hash/int_set.cc", 108, "void int_set_remove(IntSet &, int)",
     "it != set.end()", false},
    {CheckSite::record_size, kHyperforestCc, 81,
     "void add_hedge_state(int, vector<IntSet> &, IntSet &)", "nhv == k+1", false},
    {CheckSite::leaf_hyperedge_size, kHyperforestCc, 135, kAddHedge, "nhv >= 2", false},
    {CheckSite::offered_size, kHyperforestCc, 181, kAddHedge, "nnewhv == k+1", false},
    {CheckSite::cross_judgement, kHyperforestCc, 193, kAddHedge, "accepted == judgement.accept",
     true},
    {CheckSite::cross_leaves, kHyperforestCc, 196, kAddHedge,
     "total_leaves_reduced - before == judgement.leaves", true},
    {CheckSite::cross_core, kForestCc, 273, kJudge, "r == reference", true},
    {CheckSite::cross_positions, kForestCc, 281, kJudge, "other == reference", true},
    {CheckSite::cross_renumbered_part, kForestCc, 284, kJudge, "other == reference", true},
    {CheckSite::cross_part_words, kForestCc, 288, kJudge, "other == reference", true},
    {CheckSite::cross_walk_words, kForestCc, 295, kJudge, "other == reference", true},
    {CheckSite::cross_walk_renumbered, kForestCc, 299, kJudge, "other == reference", true},
    {CheckSite::attach_refused, kForestCc, 331,
     "void JunctionForest::attach(const IntVec &, const Judgement &)", "judgement.accept", false},
    {CheckSite::queue_locate, kPqueueCc, 84, "int pqueue::locate(int) const", "s > 0", false},
    {CheckSite::queue_absent_priority, kPqueueCc, 109, "double pqueue::get_priority(int) const",
     "pos[x] != -1", false},
    {CheckSite::queue_absent_remove, kPqueueCc, 232, kRemove, "pos[x] != -1", false},
    {CheckSite::queue_remove_not_top, kPqueueCc, 241, kRemove, "pos[x] == 0", false},
    {CheckSite::queue_remove_other, kPqueueCc, 243, kRemove, "xx == x", false},
    // The htree file and the report.
    {CheckSite::report_weight_finite, kWriterCc, 28, kOutput, "isfinite(hforest_weight)", true},
    {CheckSite::htree_write_header, kWriterCc, 47, kOutput, "written >= 0", true},
    {CheckSite::htree_write_line, kWriterCc, 57, kOutput, "written >= 0", true},
    {CheckSite::htree_lines, kWriterCc, 60, kOutput, "n == nv-k", false},
    {CheckSite::report_stdout, kWriterCc, 65, kOutput, "reported", true},
};

}  // namespace

std::string check_line(const char *prog, const Error &e) {
  for (const CheckLine &c : kLines) {
    if (c.site != e.site) continue;
    std::string s =
        strf("%s: %s:%d: %s: Assertion `%s' failed", prog, c.file, c.line, c.function, c.condition);
    if (c.reason)
      s += ": " + (e.tool_reason.empty() ? e.what : e.tool_reason);
    else
      s += ".";
    return s;
  }
  // A check of the companion programs' code on the tool's road: the same
  // form, with the plain words.
  return strf("%s: Assertion failed: %s", prog, e.what.c_str());
}
