// The division of the areas into clusters joined by portal areas, which routing works
// over in two levels.
#pragma once

#define AAS_MAX_CLUSTERS 65536
#define AAS_MAX_PORTALS 65536
#define AAS_MAX_PORTALINDEXSIZE 65536
#define MAX_PORTALAREAS 1024

// Once per map, after the reachabilities are complete: computes the clusters unless
// the file holds some (or "forceclustering" or "forcereachability" asks), and sets
// saveFile when it did.
void AAS_BuildClusters(void);
