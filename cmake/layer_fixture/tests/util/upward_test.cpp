// A lower module's test reaching up through a test double: the layer check must refuse it.
#include "support/double.h"
