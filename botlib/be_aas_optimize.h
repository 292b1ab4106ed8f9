// Shrinking the stored geometry before a completed area file is written: once
// reachabilities and clusters exist, the library only reads the ladder faces.
#pragma once

// Keeps only the ladder faces with their edges and vertexes, renumbers them and fixes
// the references in the areas and reachabilities; prints "AAS data optimized.".
void AAS_OptimizeData(void);
