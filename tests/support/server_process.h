#pragma once

// The client tests' game server: the one the benchmarks start too.
#include "dev_server_process.h"

namespace velmora::test {
using dev::ServerProcess;
} // namespace velmora::test
