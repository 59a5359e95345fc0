// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Image.h"
#include "platform/ResponderChain.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMMovieView.h"
#include "platform/FileOperations.h"
#include "playback/PMPlaybackController.h"

using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::ImagePtr;
using platform::Value;

namespace itemCommandsInternal {

// No maximum: the picture at its natural size (an invalid size would be read as a
// maximum area of one point).
const QSizeF kNaturalSize(0, 0);

} // namespace itemCommandsInternal
