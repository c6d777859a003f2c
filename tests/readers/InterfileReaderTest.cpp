#include "InterfileReader.h"

#include <gtest/gtest.h>
