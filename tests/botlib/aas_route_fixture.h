// Area-writer levels loaded into the library and taken through the frame that divides
// them into clusters and sets up routing, with the Part-free helpers the cluster and
// routing tests share.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "tests/botlib/aas_fixture.h"

// The travel flags a walking bot in the open uses.
constexpr int kWalkFlags = TFLAG_WALK | TFLAG_AIR;

class AasRouteTest : public AasLibraryTest {
 protected:
  // Loads the level and runs the first frame (clusters, the file written back, routing).
  aaswriter::World Load(const std::string &name, std::function<void(aaswriter::World &)> change = {}) {
    aaswriter::World w = aaswriter::BuildWorld(aaswriter::CatalogueLevel(name));
    if (change) change(w);
    const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
    fake.files["maps/" + name + ".aas"] = std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(be->BotLoadMap((void *)name.c_str()), BL_OK);
    fake.prints.clear();
    Frame();
    return w;
  }
  void Frame() {
    frameTime += 0.1f;
    be->BotStartFrame(frameTime);
  }
  int Time(int from, int to, int flags = kWalkFlags, const float *origin = nullptr) {
    return be->AAS_AreaTravelTime(from, (void *)origin, to, flags);
  }
  // Everything routing and clustering took from the zone is back after the shutdown.
  void TearDown() override {
    be->BotLibShutdown();
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "zone blocks left after the shutdown";
    memset(&botimport, 0, sizeof(botimport));
  }
  float frameTime = 0;
};

// The in-area time rule: distance, scaled for walking (0.33; liquid areas 1), at least 1.
inline int InAreaTime(const float *from, const float *to, float scale = 0.33f) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const int t = (int)(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * scale);
  return t <= 0 ? 1 : t;
}
