// The users' command reference, rendered from the command table so that the two cannot drift
// apart: one line per command in registration order, with its words, its result and the
// row's own summary. docs/commands.md is this text; a test compares them.
#pragma once

#include <string>
#include <vector>

#include "script/command_table.h"

// The whole reference as Markdown.
std::string CommandReference(const std::vector<CommandEntry> &table);

// The words of an entry as the reference shows them: the usage string's word names, `self`
// included; both forms of an overloaded command, fewer words first.
std::string ReferenceWords(const CommandEntry &entry);
