// The charge factor of hydrogen- and halogen-bond strengths.
#include "ffenergy/hbpara.hpp"

#include <cmath>  // for exp

namespace kevra {

double hbpara(double a, double b, double q) {
    const double e = std::exp(-(a * q));
    return e / (b + e);
}

}  // namespace kevra
