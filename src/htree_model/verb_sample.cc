#include <stdio.h>

#include "htree_model/verbs.h"

int verb_sample(int, char **) {
  fprintf(stderr, "htree_model sample: not built yet\n");
  return 2;
}
