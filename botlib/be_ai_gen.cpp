#include "botlib/be_ai_gen.h"

#include "botlib/be_interface.h"
#include "botlib/l_random.h"

#define MAX_GENETIC_BOTS 256

// An index whose ranking is 0 or above, 0 when there is none. Walks the rankings
// against their sum; when that finds nothing, starts at a random index and takes the
// first usable one from there on.
static int GeneticSelection(int numRanks, const float *ranks) {
  float sum = 0;
  for (int i = 0; i < numRanks; i++) {
    if (ranks[i] >= 0) {
      sum += ranks[i];
    }
  }
  if (sum > 0) {
    for (int i = 0; i < numRanks; i++) {
      if (ranks[i] < 0) {
        continue;
      }
      sum -= ranks[i];
      if (sum <= 0) {
        return i;
      }
    }
  }
  // A draw of exactly 1 would start one past the end.
  int start = (int)(BotRandom() * numRanks);
  if (start >= numRanks) {
    start = numRanks - 1;
  }
  for (int i = 0; i < numRanks; i++) {
    int index = (start + i) % numRanks;
    if (ranks[index] >= 0) {
      return index;
    }
  }
  return 0;
}

int GeneticParentsAndChildSelection(int numRanks, float *ranks, int *parent1, int *parent2,
                                    int *child) {
  float copy[MAX_GENETIC_BOTS];
  int valid = 0;
  if (numRanks > MAX_GENETIC_BOTS) {
    botimport.Print(PRT_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
    *parent1 = *parent2 = *child = 0;
    return 0;
  }
  for (int i = 0; i < numRanks; i++) {
    if (ranks[i] >= 0) {
      valid++;
    }
  }
  if (numRanks <= 0 || valid < 3) {
    botimport.Print(PRT_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
    *parent1 = *parent2 = *child = 0;
    return 0;
  }
  for (int i = 0; i < numRanks; i++) {
    copy[i] = ranks[i];
  }
  *parent1 = GeneticSelection(numRanks, copy);
  copy[*parent1] = -1;
  *parent2 = GeneticSelection(numRanks, copy);
  copy[*parent2] = -1;
  // The worst-ranked bot becomes the likeliest child.
  float max = 0;
  for (int i = 0; i < numRanks; i++) {
    if (copy[i] >= 0 && copy[i] > max) {
      max = copy[i];
    }
  }
  for (int i = 0; i < numRanks; i++) {
    if (copy[i] >= 0) {
      copy[i] = max - copy[i];
    }
  }
  *child = GeneticSelection(numRanks, copy);
  return 1;
}

int Export_GeneticParentsAndChildSelection(int numRanks, void *ranks, void *parent1,
                                           void *parent2, void *child) {
  return GeneticParentsAndChildSelection(numRanks, (float *)ranks, (int *)parent1,
                                         (int *)parent2, (int *)child);
}
