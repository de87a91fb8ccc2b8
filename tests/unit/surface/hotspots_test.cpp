#include "hotspots.h"

#include <gtest/gtest.h>
