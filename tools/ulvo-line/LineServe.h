#pragma once

#include "tools/ulvo-line/LineSubcommand.h"

// ulvo-line serve: the line's page and its JSON over HTTP, only reading the store.
LineSubcommand LineServeCommand();
