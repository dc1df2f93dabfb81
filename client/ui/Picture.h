#pragma once
// Pictures kept as raw bytes in the executable's resources, decoded with the system's picture
// loader (any format it reads: BMP, JPEG, GIF).
#include "common/UniqueHandle.h"

#include <windows.h>

// The picture of resource type "BINARY" with that id as a bitmap; none when it is missing or
// cannot be decoded.
Common::UniqueBitmap LoadResourcePicture(UINT id);
