// A lower module reaching up into a higher one: the layer check must refuse this line.
#pragma once
#include "app/process.h"
