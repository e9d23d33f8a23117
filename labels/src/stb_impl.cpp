// The implementation of the one stb header the library uses (Debian's
// libstb-dev): writing PNG files. No picture from outside is decoded by stb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
