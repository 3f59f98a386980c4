// The record reader's former spelling, kept for one release so that programs
// built against the installed package keep compiling: include "recio/reader.h".
#pragma once

#include "recio/reader.h"
