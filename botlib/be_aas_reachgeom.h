// Measures the reachability passes share (face areas and centres, area volumes, the
// fall and jump formulas, the nearest points of two edges) and the area a player
// standing at a point belongs to. They read the loaded areas and change nothing.
#pragma once

#include "api/botlib_abi.h"

float AAS_FaceArea(const aasFace_t *face);
float AAS_AreaVolume(int areaNum);
float AAS_AreaGroundFaceArea(int areaNum);
void AAS_FaceCenter(int faceNum, vec3_t center);
float AAS_PointDistance(const vec3_t a, const vec3_t b);
// The fall damage measure of a drop of that height.
float AAS_FallDelta(float distance);
float AAS_JumpApexHeight(float zVelocity);
float AAS_JumpReachDistance(float zVelocity);
// Edge 1 (p1, p2) lies in plane 1, edge 2 (p3, p4) in plane 2. The ranges of equally
// near points (s1..s2 on edge 1, e1..e2 on edge 2) and the best distance carry over
// from call to call; the new best distance is returned.
float AAS_NearestEdgePoints(const vec3_t p1, const vec3_t p2, const vec3_t p3, const vec3_t p4,
                            const aasPlane_t *plane1, const aasPlane_t *plane2, vec3_t s1,
                            vec3_t s2, vec3_t e1, vec3_t e2, float bestDist);
// The area for a player box at the origin, and the point in it the player stands on.
int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                          vec3_t goalOrigin);
