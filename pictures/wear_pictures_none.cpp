// The picture writers where velmar is built without its drawing libraries.
#include "pictures/wear_pictures.h"

namespace pictures {

bool Available() { return false; }

std::vector<std::string> WriteWearPictures(const wearmap::WearMap&, const std::string&, const PictureKind&) {
  return {"this build of velmar cannot draw pictures"};
}

}  // namespace pictures
