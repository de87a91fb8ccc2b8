#include "calibration.h"

namespace velmora::surface {} // namespace velmora::surface
