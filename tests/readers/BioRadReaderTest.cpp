#include "BioRadReader.h"

#include <gtest/gtest.h>
