// The per-element and per-element-pair tables of the non-covalent force-field
// terms (hydrogen/halogen-bond scales, dispersion C8/C6 ratios and damping
// radii, exponential repulsion) and the screening tables.
#pragma once

#include <array>  // for array
#include <span>   // for span

#include "dispref/dftd3.hpp"    // for Dftd3
#include "ffenergy/ffdata.hpp"  // for ElementTables, Screening, c_nelem

namespace kevra {

/// Fills every table of `tab`, d3.rdamp and both screening tables from built-in
/// data alone (it reads d3.c8fac, rdmul, rdadd and c8scal, nothing that copyc6
/// fills).  For elements a, b (pair tables at epair(a, b), each cell computed in
/// its own order, symmetric bit for bit):
///   c8c6(a,b)    = ((3 c8scal) c8fac(b)) c8fac(a)                      (Bohr^2)
///   rdamp(a,b)   = rdmul sqrt((3 c8fac(b)) c8fac(a)) + rdadd            (Bohr)
///   reppref(a,b) = zval(a) zval(b)                                  (Hartree Bohr)
///   repexp(a,b)  = 16.5 R0(a,b)^-1.5 as (16.5 s)(s s), s = 1/sqrt(R0)   (1/Bohr)
/// with R0 from setr0.  screenrd = 0, 0, 0.5, 0.5, 1, 1 and
/// screenes = 0, 0, 0.85f, 1, 1, 0 by screening class.
void setnonb(ElementTables& tab, Dftd3& d3, Screening& scr);

/// Scaled valence-electron numbers by element: the valence count times the
/// scale of its period, with fixed values for the alkali and alkaline-earth
/// metals; 0 for Ac..Pu.
void valel(std::array<double, c_nelem>& zval);

/// The D3 element-pair cut-off radii R0 of elements 1..n in Bohr, written to
/// the n x n matrix r0 (first index fastest, symmetric): each stored
/// single-precision Angstrom value widened and divided by 0.52917726.  n must
/// lie in 0..94 (0 or less writes nothing); r0 must hold n * n values.
void setr0(int n, std::span<double> r0);

}  // namespace kevra
