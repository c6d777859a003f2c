#include "ParRecReader.h"

#include <gtest/gtest.h>
