#include "VisionReader.h"

#include <gtest/gtest.h>
