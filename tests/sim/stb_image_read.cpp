// The PNG reader's code, for the tests that read label pictures back.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"
