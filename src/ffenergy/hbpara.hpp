// The charge factor of hydrogen- and halogen-bond strengths.
#pragma once

namespace kevra {

/// Charge factor f = e / (b + e) with e = exp(-(a q)), a value between 0 and 1.
/// The force-field reader uses a = 10, b = 5 with the charge of a hydrogen-bond
/// partner and a = -6.5, b = 1 with the charge of a halogen (charges in e, as
/// the force-field file gives them).
double hbpara(double a, double b, double q);

}  // namespace kevra
