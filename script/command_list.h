// The ordered table of the package's script commands, in registration order.
#pragma once

#include <vector>

#include "script/command_table.h"

const std::vector<CommandEntry> &CommandList();
