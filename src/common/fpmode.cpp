// Floating-point mode of the programs.
#include "common/fpmode.hpp"

#include <xmmintrin.h>  // for _mm_getcsr, _mm_setcsr

namespace kevra {

void set_ftz_daz() {
    constexpr unsigned c_ftz = 0x8000;  // flush-to-zero
    constexpr unsigned c_daz = 0x0040;  // denormals-are-zero
    _mm_setcsr(_mm_getcsr() | c_ftz | c_daz);
}

}  // namespace kevra
