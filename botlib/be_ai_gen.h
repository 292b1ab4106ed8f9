// Breeding bots: the choice of two parents and a child among ranked bots.
#pragma once

// Rankings below 0 mark bots that may not take part. 1 with the three chosen indexes;
// 0 (and all three 0) when there are too many or too few bots.
int GeneticParentsAndChildSelection(int numRanks, float *ranks, int *parent1, int *parent2,
                                    int *child);
// The export slot's form.
int Export_GeneticParentsAndChildSelection(int numRanks, void *ranks, void *parent1,
                                           void *parent2, void *child);
