#include <stdio.h>

#include "htree_model/verbs.h"

int verb_score(int, char **) {
  fprintf(stderr, "htree_model score: not built yet\n");
  return 2;
}
