// A higher module using a lower one: allowed.
#pragma once
#include "util/upward.h"
