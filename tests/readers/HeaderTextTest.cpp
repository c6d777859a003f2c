#include "HeaderText.h"

#include <gtest/gtest.h>
