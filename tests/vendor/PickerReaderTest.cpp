#include "PickerReader.h"

#include <gtest/gtest.h>
