// The PNG reader, for reading the simulator's label pictures back.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
