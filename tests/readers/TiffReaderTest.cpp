#include "TiffReader.h"

#include <gtest/gtest.h>
