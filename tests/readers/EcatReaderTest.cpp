#include "EcatReader.h"

#include <gtest/gtest.h>
