#include "GenesisReader.h"

#include <gtest/gtest.h>
