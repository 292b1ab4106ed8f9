// Shared by the rate-limit and query tests: one dedicated engine in this process on
// the sample level, its IPv4 socket on 127.0.0.1, a clock the tests set by hand, and
// peers of their own: UDP sockets bound to any 127.x.y.z source address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/sv_local.h"
#include "tests/support/dvtest.h"
#include "tests/support/svpeer.h"

namespace svlimits {

// What Sys_Milliseconds answers while the tests hold the clock.
using dvtest::clockNow;
using dvtest::ConnectPacket;
using dvtest::Payload;
using dvtest::Peer;
using dvtest::PumpServer;
// The engine's server port on 127.0.0.1.
using dvtest::ServerPort;

// An IPv4 or IPv6 address from its text (numeric only).
netadr_t Adr(const char *text);

}  // namespace svlimits
