#include "MincReader.h"

#include <gtest/gtest.h>
