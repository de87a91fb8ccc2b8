// The one translation unit that compiles tinygltf's implementation.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#include "engine/gltf/tinygltf_config.h"
