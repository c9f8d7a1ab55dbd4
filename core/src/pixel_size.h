#pragma once
// PixelSize is one of the shapes of geometry.h; this header stays for the
// files that still include it by this name.

#include "geometry.h"
