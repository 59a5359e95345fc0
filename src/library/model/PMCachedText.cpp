/*
 * Defines the characters whose address, not content, stands for none.
 */
#include "library/model/PMCachedText.h"

const char16_t PMCachedText::kNone[] = {0xFFFF, 0};
