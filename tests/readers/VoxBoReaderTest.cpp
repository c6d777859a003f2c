#include "VoxBoReader.h"

#include <gtest/gtest.h>
