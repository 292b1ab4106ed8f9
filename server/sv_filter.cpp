// Filter and ban rules kept in the file named by "sv_filter".
#include "server/sv_local.h"

void SV_SyncFilters(const char *name, struct filterNode_s *node) {
  (void)name;
  (void)node;
}
void SV_Filter_f(void) {}
void SV_FilterCmd_f(void) {}
