#include "VffReader.h"

#include <gtest/gtest.h>
