#include <gtest/gtest.h>

#include "support/fixture.h"
