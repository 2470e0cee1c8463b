#pragma once
// What each PNG backend supplies: its drawing of the two pictures into a
// file. The loop that writes a drive's pictures is shared (wear_pictures_write.cpp).

#include <string>

#include "pictures/wear_pictures.h"

namespace pictures {

// Each returns what went wrong, empty when the picture was written.
std::string DrawWearMap(const wearmap::WearMap& map, const std::string& path, const PictureKind& kind);
std::string DrawBadBlockMap(const wearmap::WearMap& map, const std::string& path, const PictureKind& kind);

}  // namespace pictures
