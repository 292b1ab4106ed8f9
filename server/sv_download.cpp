// Archives sent to clients that lack them.
#include "server/sv_local.h"

void SV_Download_f(serverClient_t *cl) { (void)cl; }
void SV_NextDownload_f(serverClient_t *cl) { (void)cl; }
void SV_StopDownload_f(serverClient_t *cl) { (void)cl; }
void SV_DoneDownload_f(serverClient_t *cl) { (void)cl; }
void SV_CloseDownload(serverClient_t *cl) {
  if (cl->download) {
    FS_FCloseFile(cl->download);
    cl->download = 0;
  }
  cl->downloadName[0] = '\0';
  for (int i = 0; i < DOWNLOAD_WINDOW; i++) {
    if (cl->downloadBlocks[i]) {
      Z_Free(cl->downloadBlocks[i]);
      cl->downloadBlocks[i] = nullptr;
    }
    cl->downloadBlockSize[i] = 0;
  }
}
int SV_WriteDownloadBlock(serverClient_t *cl) {
  (void)cl;
  return 0;
}
int SV_SendDownloadBlocks(void) { return 0; }
