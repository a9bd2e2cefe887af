#include "model/AppModel.h"
#include "model/speakers/SpeakerNaming.h"
#include "platform/Desktop.h"
#include "support/Uuid.h"
