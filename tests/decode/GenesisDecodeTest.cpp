#include "GenesisDecode.h"

#include <gtest/gtest.h>
