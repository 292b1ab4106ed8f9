// The play level of the snapshot tests: the sample's three rooms in a row (areas split
// at x = 0 and x = 512), a door (inline model *1) in the doorway at x = 0 and a gate
// (*2) in the doorway at x = 512, and a visibility table in which every room sees
// itself and its neighbours only: the third room lies outside the first room's PVS.
#pragma once

#include <string>

namespace testclient {

// Writes the level's map file; false with the reason in *error.
bool WritePlayLevel(const std::string &path, std::string *error);

}  // namespace testclient
