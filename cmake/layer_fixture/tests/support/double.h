// A header-only test double of a higher module: fine for that module's tests, not for lower ones.
#pragma once
#include "app/process.h"
