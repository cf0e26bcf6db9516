#include <stdio.h>

#include "htree_model/verbs.h"

int verb_fit(int, char **) {
  fprintf(stderr, "htree_model fit: not built yet\n");
  return 2;
}
