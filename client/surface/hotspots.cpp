#include "hotspots.h"

namespace velmora::surface {} // namespace velmora::surface
