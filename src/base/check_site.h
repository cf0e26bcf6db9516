// The checks whose failure greedy_htree reports with a fixed line.
//
// greedy_htree reports every failed check as one line in the assertion form
// ("greedy_htree: FILE:LINE: FUNCTION: Assertion `CONDITION' failed: ..."),
// and scripts rely on those lines byte for byte: the line of each check is
// kept in one table, apps/greedy_htree/check_lines.cc, whatever file the
// check lives in now. Code on the tool's road names the check it makes with
// one of these values in the Error it returns (or throws, for a broken
// invariant); the other programs print the same Error plainly and ignore the
// site. A check that only the other programs make has the site none.
#pragma once

#include <stdint.h>

enum class CheckSite : uint16_t {
  none,
  // The command line. missing_parameter is no failed check: greedy_htree
  // prints its text alone, with exit status 1.
  missing_parameter,
  option_scan,         // getopt_long refused an argument
  option_int,          // an int option that does not begin with a number
  option_bool_needed,  // a required on/off option without either form
  option_bool_both,    // --NAME and --noNAME
  // Files by name.
  open_read,          // an input that cannot be opened
  open_write_path,    // an output whose path cannot be followed
  open_write_dir,     // an output that is a directory
  open_write_device,  // a FIFO or device that cannot be opened
  open_write_access,  // a regular file the user may not write
  open_write_base,    // an output name that is a directory's ("." or "..")
  open_write_dirfd,   // an output whose directory cannot be opened
  open_write_temp,    // no temporary file in the output's directory
  open_write_stream,  // the temporary file cannot be made a stream
  output_open_twice,  // an output opened twice (a bug)
  output_slots,       // more outputs than the table of pending files holds
  commit_closed,      // commit of an output that is not open (a bug)
  commit_stdout,      // standard output could not be written
  commit_write,       // the output could not be written or closed
  commit_rename,      // the temporary file could not be renamed into place
  same_file,          // an output that is one of the inputs
  // Memory and exceptions.
  out_of_memory,
  too_large,          // a size beyond what a container can hold
  exception,          // another exception escaped
  unknown_exception,  // something that is no exception was thrown
  // The whgraph file.
  whgraph_count_unreadable,
  whgraph_counts,
  whgraph_k_above_nv,
  whgraph_k_max,
  whgraph_too_many_records,
  whgraph_nh,
  whgraph_size_unreadable,
  whgraph_size,
  whgraph_vertex_unreadable,
  whgraph_vertex_range,
  whgraph_vertex_repeated,
  whgraph_weight_unreadable,
  whgraph_weight_finite,
  whgraph_list_repeated,
  subset_ranks_range,
  // Building the hypertree.
  queue_weight_finite,   // a priority beyond the range of a double when queued
  refill_weight_finite,  // the same when a dry queue is filled again
  tree_complete,         // nv-k hyperedges in the end
  // The hseed file.
  hseed_nv_unreadable,
  hseed_nh_unreadable,
  hseed_k_unreadable,
  hseed_header,
  hseed_nh_negative,
  hseed_size_unreadable,
  hseed_size,
  hseed_size_beyond_nv,
  hseed_vertex_unreadable,
  hseed_vertex_range,
  hseed_no_hyperedge,
  hseed_given_twice,
  hseed_cycle,
  // The Graham reduction, the junction forest, the coverage update and the
  // queue: invariants.
  trial_member,         // a trial set that lacks the hyperedge it should hold
  int_set_member,       // int_set_remove of a value that is no member
  record_size,          // a recorded hyperedge of the wrong size
  leaf_hyperedge_size,  // the hyperedge that holds a leaf has fewer than 2 vertices
  offered_size,         // an offered hyperedge of the wrong size
  cross_judgement,      // the junction forest and the reduction disagree
  cross_leaves,
  cross_core,
  cross_positions,
  cross_renumbered_part,
  cross_part_words,
  cross_walk_words,
  cross_walk_renumbered,
  attach_refused,  // a refused hyperedge attached to the forest
  queue_locate,
  queue_absent_priority,
  queue_absent_remove,
  queue_remove_not_top,
  queue_remove_other,
  // The htree file and the report.
  report_weight_finite,
  htree_write_header,
  htree_write_line,
  htree_lines,
  report_stdout,
};
