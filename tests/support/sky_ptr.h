// A sky that destroys itself, for tests that make one per case.
#pragma once
#include <memory>

#include "sky/sky.h"

struct SkyDeleter {
    void operator()(Sky* s) const { sky_destroy(s); }
};
using SkyPtr = std::unique_ptr<Sky, SkyDeleter>;
