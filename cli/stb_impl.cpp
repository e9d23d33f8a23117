// The implementations of the stb headers the tool uses (Debian's libstb-dev):
// writing the preview's PNG and scaling pictures. No picture from outside is
// decoded by stb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "stb_image_resize.h"
#include "stb_image_write.h"
