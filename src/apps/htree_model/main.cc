// htree_model: from a hypertree and samples to a model people can use. The
// verbs fit the tables, score data, draw samples, answer queries, predict
// targets row by row and export the model to the formats of other tools.
#include <stdio.h>
#include <string.h>

#include "apps/htree_model/verbs.h"

namespace {

struct Verb {
  const char *name;
  int (*run)(int, char **);
  const char *what;
};

const Verb kVerbs[] = {
    {"fit", verb_fit, "fit the tables of a hypertree's model to samples"},
    {"score", verb_score, "log-likelihood of samples under a model"},
    {"sample", verb_sample, "draw samples from a model"},
    {"query", verb_query, "marginals and the most probable assignment, given evidence"},
    {"predict", verb_predict, "the most probable category of targets, for every row of a table"},
    {"export", verb_export, "write a model as BIF, XMLBIF, UAI or Hugin .net"},
};

void usage(FILE *f) {
  fprintf(f, "usage: htree_model VERB [options]\n\nverbs:\n");
  for (const Verb &v : kVerbs) fprintf(f, "  %-8s %s\n", v.name, v.what);
  fprintf(f,
          "\n'htree_model VERB --help' shows the options of a verb; --version prints the "
          "version.\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    usage(stderr);
    return 1;
  }
  const char *verb = argv[1];
  if (!strcmp(verb, "-h") || !strcmp(verb, "--help") || !strcmp(verb, "help")) {
    usage(stdout);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 2;
  }
  if (!strcmp(verb, "--version")) {
    printf("htree_model %s\n", HTREE_VERSION);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 2;
  }
  for (const Verb &v : kVerbs)
    if (strcmp(verb, v.name) == 0) return v.run(argc - 1, argv + 1);
  fprintf(stderr, "htree_model: unknown verb '%s'; try 'htree_model --help'\n", verb);
  return 1;
}
