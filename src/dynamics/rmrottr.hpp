// Removal of the overall translation and rotation from the dynamics' velocities.
#pragma once

#include <span>  // for span

namespace kevra {

/// Subtracts from every velocity the plain (unweighted) mean velocity and the
/// rigid rotation omega x r, where omega = T^-1 L solves the angular momentum
/// L = sum w r x v about the coordinate origin with the inertia tensor T of
/// equal point masses w = totmass / m_e about the origin.  The weight cancels
/// from omega; it matters only through the absolute pivot threshold of
/// dmatinv.  Positions are used as they stand (not centred).
///
/// \param[in] totmass   the molecule's mass in kg
/// \param[in,out] velo  3 * nat velocities (Bohr per atomic time unit)
/// \param[in] xyz       3 * nat positions (Bohr)
///
/// When dmatinv finds the tensor singular (all atoms on one line through the
/// origin, a single atom) omega is taken as 0 and only the mean velocity is
/// removed.
void rmrottr(double totmass, std::span<double> velo, std::span<const double> xyz);

/// rmrottr with the weight 1.  Nothing in the system calls it.
void rmrottrg(std::span<double> velo, std::span<const double> xyz);

}  // namespace kevra
