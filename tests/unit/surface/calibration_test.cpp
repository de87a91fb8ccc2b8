#include "calibration.h"

#include <gtest/gtest.h>
