#include "app/QuillmereApplication.h"

START_JUCE_APPLICATION (qm::QuillmereApplication)
