// A foundation header that reaches for the platform's open panels: the layer check must refuse it.
#include "platform/OpenPanel.h"
