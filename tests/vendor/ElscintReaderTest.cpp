#include "ElscintReader.h"

#include <gtest/gtest.h>
