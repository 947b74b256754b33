#pragma once

// ElidedLabel lives in the kit now.
#include "views/kit/ElidedLabel.h"
