#include "AfniReader.h"

#include <gtest/gtest.h>
