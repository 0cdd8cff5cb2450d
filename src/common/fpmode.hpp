// Floating-point mode of the programs.
#pragma once

namespace kevra {

/// Sets flush-to-zero and denormals-are-zero in the SSE control register.
/// Every program calls it before its first computation.
void set_ftz_daz();

}  // namespace kevra
