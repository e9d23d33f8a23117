// Read by check_layer_includes.cmake, never compiled: platform/ may include
// an operating system header.
#include <unistd.h>
