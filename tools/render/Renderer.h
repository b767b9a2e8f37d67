#pragma once

#include "tools/render/RenderOptions.h"

#include <ostream>

namespace render
{
// Exit status of a finished run: 0 on success, 2 for any error the user can fix.
constexpr int failed = 2;

int listParameters(std::ostream& out);
int listPresets(std::ostream& out);

// Renders options.input to options.output. Errors are reported as one line on `err`; a failed run
// leaves no output file behind.
int render(const Options& options, std::ostream& out, std::ostream& err, bool progressToTerminal);
} // namespace render
