// Snapshots: what each client sees of the world, delta-compressed against what it has.
#include "server/sv_local.h"

void SV_ResetSnapshotStorage(void) {}
void SV_EndSnapshotFrame(void) {}
void SV_SendSnapshots(void) {}
void SV_BuildAndSendSnapshot(serverClient_t *cl) { (void)cl; }
void SV_SendGamestateMessage(msg_t *msg, serverClient_t *cl) { SV_Netchan_Transmit(cl, msg); }
void SV_WritePendingCommands(msg_t *msg, const serverClient_t *cl) {
  (void)msg;
  (void)cl;
}
