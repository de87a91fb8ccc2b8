#pragma once

namespace velmora::surface {} // namespace velmora::surface
