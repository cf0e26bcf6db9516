#include <stdio.h>

#include "htree_model/verbs.h"

int verb_export(int, char **) {
  fprintf(stderr, "htree_model export: not built yet\n");
  return 2;
}
