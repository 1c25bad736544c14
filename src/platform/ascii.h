// The text helper's former place, kept while a file still includes it by
// this path: include platform/base/ascii.h instead.
#pragma once

#include "platform/base/ascii.h"
