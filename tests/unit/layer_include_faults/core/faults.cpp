// Read by check_layer_includes.cmake, never compiled: each include from the
// second on breaks a rule for a file outside platform/.
#include <vector>
#include <unistd.h>
#include "../printer/qd620_printer.h"
#include LAYER_HEADER
