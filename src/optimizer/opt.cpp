// Geometry optimizer.
#include "optimizer/opt.hpp"

#include <algorithm>  // for fill, copy, min
#include <cmath>      // for abs, sqrt
#include <cstddef>    // for size_t
#include <vector>     // for vector

#include "common/ftn_format.hpp"  // for FtnFormat

namespace kevra {
namespace {

constexpr int c_maxCycles = 3000;

const FtnFormat& iteration_format() {
    static const FtnFormat f(
        "(' iter : ',I4,'  E=',F14.8,'  G=',F8.5,'  displ=',F8.5,'  alpha=',F6.2,'  angle=',F6.2)");
    return f;
}

const FtnFormat& final_format() {
    static const FtnFormat f("(' iter : ',I4,'  E=',F14.8,'  G=',F8.5,'  displ=',F8.5,'  alpha=',F6.2)");
    return f;
}

void set_identity(std::vector<double>& hinv, std::size_t n) {
    std::fill(hinv.begin(), hinv.end(), 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        hinv[packed_size(k + 1) - 1] = 1.0;
    }
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    return ddot(static_cast<int>(a.size()), a.data(), b.data());
}

}  // namespace

// The optimizer's path through the conformer search is chaotic: a change in
// the last bit of one dot product shows as a different conformer set later.
// The two BLAS operations are therefore the project's own, with the operation
// order of the reference BLAS (netlib, unit strides); an optimized BLAS sums
// in another order, so the results would depend on which library the system
// names.  At these orders (3 nat) the plain loops cost nothing measurable.

double ddot(int n, const double* x, const double* y) {
    // The reference unrolls by five, but adds each group left to right onto
    // the running sum: the order is the plain one.
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
        t = t + x[i] * y[i];
    }
    return t;
}

void supdot(double* result, const double* packed, const double* x, int n) {
    // y = A x with A packed as the upper triangle by columns (the same memory
    // as the lower triangle by rows), alpha = 1, beta = 0, in the reference
    // order: column j adds x_j a_ij to y_i above the diagonal and collects
    // sum_i a_ij x_i for y_j.
    for (int i = 0; i < n; ++i) {
        result[i] = 0.0;
    }
    std::size_t kk = 0;
    for (int j = 0; j < n; ++j) {
        const double t1 = x[j];
        double t2 = 0.0;
        const double* col = packed + kk;
        for (int i = 0; i < j; ++i) {
            result[i] = result[i] + t1 * col[i];
            t2 = t2 + col[i] * x[i];
        }
        result[j] = result[j] + t1 * col[j] + t2;
        kk += static_cast<std::size_t>(j) + 1;
    }
}

void opt(const ForceField& ff, std::span<double> xyz, std::span<double> g, double acc, double& e,
         bool& fail, int print_interval, std::ostream& out) {
    OptWork work;
    opt(ff, xyz, g, acc, e, fail, print_interval, out, work);
}

void opt(const ForceField& ff, std::span<double> xyz, std::span<double> g, double acc, double& e,
         bool& fail, int print_interval, std::ostream& out, OptWork& work) {
    fail = true;
    const double econv = 5e-7 * acc;
    const double gconv = double(0.002f) * acc;
    const double dconv = double(0.0005f) * acc;
    const double alp0 = double(0.2f);
    const double reset_angle = double(-0.3f);
    const double reset_alpha = double(0.02f);

    const std::size_t n = 3 * static_cast<std::size_t>(ff.nat());
    const int ni = static_cast<int>(n);
    double alpha = 0.0;
    double angle = 0.0;
    std::vector<double>& hinv = work.hinv;
    std::vector<double>& d = work.d;
    std::vector<double>& gold = work.gold;
    std::vector<double>& xold = work.xold;
    std::vector<double>& xnew = work.xnew;
    std::vector<double>& s = work.s;
    std::vector<double>& y = work.y;
    std::vector<double>& hy = work.hy;
    std::vector<double>& xt = work.xt;
    std::vector<double>& gv = work.gv;  // a copy of the gradient for the vector operations
    hinv.resize(packed_size(n));
    set_identity(hinv, n);
    for (std::vector<double>* v : {&d, &s, &y, &hy, &xt, &gv}) {
        v->resize(n);
    }
    gold.assign(n, 0.0);
    xold.assign(n, 0.0);
    xnew.assign(n, 0.0);
    e = 0.0;
    double dd = 1.0;
    double gnorm = 0.0;

    for (int iter = 1; iter <= c_maxCycles; ++iter) {
        const double eold = e;
        ff.energy_gradient(xyz.data(), e, g.data());
        std::copy(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n), gv.begin());
        double gsum = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            gsum += std::abs(gv[k]);
        }

        if (std::abs(eold - e) < econv && gsum < gconv && std::sqrt(dd) < dconv) {
            fail = false;
            out << final_format()({iter, e, gsum, std::sqrt(dd), alpha});
            return;
        }

        for (std::size_t k = 0; k < n; ++k) {
            y[k] = gv[k] - gold[k];
            s[k] = xnew[k] - xold[k];
        }
        gold = gv;

        if (print_interval > 0 && iter % print_interval == 0) {
            out << iteration_format()({iter, e, gsum, std::sqrt(dd), alpha, angle});
        }

        if (iter == 1) {
            d = gv;
        } else {
            supdot(hy.data(), hinv.data(), y.data(), ni);
            const double sy = dot(s, y) + 1e-12;
            const double fac = 1.0 + dot(y, hy) / sy;
            for (std::size_t i = 0; i < n; ++i) {
                const double si = s[i] / sy;
                const double hyi = hy[i] / sy;
                double* row = hinv.data() + packed_size(i);
                for (std::size_t j = 0; j <= i; ++j) {
                    row[j] = row[j] + fac * si * s[j] - hyi * s[j] - si * hy[j];
                }
            }
            supdot(d.data(), hinv.data(), gv.data(), ni);
        }

        // Seven trial lengths along -d; the first lowest energy wins.
        double alp = alp0;
        double emin = 1e42;
        alpha = alp;
        for (int t = 0; t < 7; ++t) {
            for (std::size_t k = 0; k < n; ++k) {
                xt[k] = xyz[k] - alp * d[k];
            }
            double et = 0.0;
            ff.ff_e(xt.data(), et);
            if (et < emin) {
                alpha = alp;
            }
            emin = std::min(emin, et);
            alp = alp + 1.0 / 7.0;
        }

        // xt now holds alp * d with alp past the last trial.
        for (std::size_t k = 0; k < n; ++k) {
            xt[k] = alp * d[k];
        }
        const double dnorm = std::sqrt(dot(xt, xt));
        if (dnorm > 100.0) {
            out << final_format()({iter, e, gsum, std::sqrt(dd), alpha});
            return;
        }
        gnorm = std::sqrt(dot(gv, gv));
        angle = dot(xt, gv) / (dnorm * gnorm);
        if (angle < reset_angle) {
            set_identity(hinv, n);
            d = gv;
            alpha = reset_alpha;
        }

        for (std::size_t k = 0; k < n; ++k) {
            xold[k] = xyz[k];
            xyz[k] = xyz[k] - alpha * d[k];
            xnew[k] = xyz[k];
        }
        dd = dot(d, d);
    }
    out << final_format()({c_maxCycles + 1, e, gnorm, std::sqrt(dd), alpha});
}

}  // namespace kevra
