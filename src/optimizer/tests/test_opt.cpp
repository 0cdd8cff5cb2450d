// The optimizer on molecules with known minima: convergence, the printed
// lines and the four ways out.
#include <cmath>    // for sqrt
#include <regex>    // for regex
#include <sstream>  // for ostringstream, istringstream
#include <string>   // for string, getline
#include <vector>   // for vector

#include "optimizer/opt.hpp"
#include "testasserts.hpp"
#include "tiny_molecule.hpp"

namespace kevra {
namespace {

using test::TinyMolecule;

double distance(const std::vector<double>& x, int i, int j) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = x[3 * (i - 1) + k] - x[3 * (j - 1) + k];
        s += d * d;
    }
    return std::sqrt(s);
}

struct Lines {
    std::vector<int> iteration;  ///< cycle numbers of the iteration lines
    int final_iter = -1;
    int final_count = 0;
};

Lines parse(const std::string& text) {
    static const std::regex iteration(R"( iter : +(\d+)  E=.{14}  G=.{8}  displ=.{8}  alpha=.{6}  angle=.{6})");
    static const std::regex final_line(R"( iter : +(\d+)  E=.{14}  G=.{8}  displ=.{8}  alpha=.{6})");
    Lines out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, iteration)) {
            EXPECT_EQ(-1, out.final_iter) << "iteration line after the final line";
            out.iteration.push_back(std::stoi(m[1]));
        } else if (std::regex_match(line, m, final_line)) {
            out.final_iter = std::stoi(m[1]);
            ++out.final_count;
        } else {
            ADD_FAILURE() << "unexpected line: '" << line << "'";
        }
    }
    return out;
}

/// A bent triatomic: three bonds of a triangle, an angle consistent with it.
TinyMolecule triangle() {
    TinyMolecule m({8, 1, 1});
    m.bond(1, 2, 1.8, 0.25, 4.0);
    m.bond(1, 3, 1.8, 0.25, 4.0);
    m.bond(2, 3, 2.9, 0.05, 4.0);
    return m;
}

TEST(Opt, ConvergesToKnownMinimum) {
    TinyMolecule m = triangle();
    const ForceField& ff = m.build();
    std::vector<double> xyz = {0.0, 0.0, 0.1, 1.5, 0.9, 0.0, -1.6, 1.2, -0.2};
    std::vector<double> g(9);
    double e = -1.0;
    bool fail = true;
    std::ostringstream out;
    opt(ff, xyz, g, 1.0, e, fail, 50, out);
    EXPECT_FALSE(fail);
    // The three distances sit at their r0 where the energy is exactly 0.
    EXPECT_NEAR(1.8, distance(xyz, 1, 2), 1e-3);
    EXPECT_NEAR(1.8, distance(xyz, 1, 3), 1e-3);
    EXPECT_NEAR(2.9, distance(xyz, 2, 3), 1e-3);
    EXPECT_NEAR(0.0, e, 1e-6);
    double gsum = 0.0;
    for (double v : g) {
        gsum += std::abs(v);
    }
    EXPECT_LT(gsum, double(0.002f));
    // The returned gradient is that of the returned structure.
    std::vector<double> g2(9);
    double e2 = 0.0;
    ff.energy_gradient(xyz.data(), e2, g2.data());
    EXPECT_EQ(e, e2);
    EXPECT_EQ(g, g2);
    EXPECT_EQ(1, parse(out.str()).final_count);
}

/// A chain of twelve atoms: stiff bonds, soft angles; slow to converge.
TinyMolecule chain() {
    TinyMolecule m(std::vector<int>(12, 6));
    for (int i = 1; i < 12; ++i) {
        m.bond(i, i + 1, 2.9, 0.3, 5.0);
    }
    for (int i = 2; i < 12; ++i) {
        m.angle(i, i - 1, i + 1, 1.95, 0.002);
    }
    return m;
}

std::vector<double> chain_start() {
    std::vector<double> x;
    for (int i = 0; i < 12; ++i) {
        x.insert(x.end(), {2.6 * i, 0.8 * (i % 2) + 0.05 * i * i, 0.3 * (i % 3)});
    }
    return x;
}

TEST(Opt, PrintSchedule) {
    // Tight thresholds make the run long enough for several iteration lines.
    for (int interval : {1, 7, 50}) {
        SCOPED_TRACE(interval);
        TinyMolecule m = chain();
        const ForceField& ff = m.build();
        std::vector<double> xyz = chain_start();
        std::vector<double> g(xyz.size());
        double e = 0.0;
        bool fail = true;
        std::ostringstream out;
        opt(ff, xyz, g, 0.1, e, fail, interval, out);
        EXPECT_FALSE(fail);
        const Lines l = parse(out.str());
        ASSERT_EQ(1, l.final_count);
        std::vector<int> want;
        for (int it = interval; it < l.final_iter; it += interval) {
            want.push_back(it);
        }
        EXPECT_EQ(want, l.iteration) << "converged in cycle " << l.final_iter;
        if (interval == 50) {
            EXPECT_GT(l.final_iter, 100) << "the run should pass two print cycles";
        }
        if (interval == 1) {
            EXPECT_NE(std::string::npos,
                      out.str().find("  displ= 1.00000  alpha=  0.00  angle=  0.00\n"));
        }
    }
}

TEST(Opt, ZeroGradientOnEntryConvergesInCycleTwo) {
    TinyMolecule m({6, 8});
    m.bond(1, 2, 2.5, 0.3, 5.0);
    const ForceField& ff = m.build();
    const std::vector<double> start = {0.0, 0.0, 0.0, 2.5, 0.0, 0.0};
    std::vector<double> xyz = start;
    std::vector<double> g(6, 9.0);
    double e = -1.0;
    bool fail = true;
    std::ostringstream out;
    opt(ff, xyz, g, 1.0, e, fail, 50, out);
    EXPECT_FALSE(fail);
    EXPECT_EQ(start, xyz);
    EXPECT_EQ(0.0, e);
    EXPECT_EQ(" iter :    2  E=    0.00000000  G= 0.00000  displ= 0.00000  alpha=  0.20\n", out.str());
}

TEST(Opt, NegativeCurvatureResetsToSteepestDescent) {
    // A bond stretched beyond its inflection point: the update of cycle 2
    // learns a negative curvature, the direction turns against the gradient,
    // and the step falls back to 0.02 g with the identity again.
    TinyMolecule m({6, 8});
    m.bond(1, 2, 2.5, 0.3, 5.0);
    const ForceField& ff = m.build();
    std::vector<double> xyz = {0.0, 0.0, 0.0, 3.25, 0.0, 0.0};
    std::vector<double> g(6);
    double e = 0.0;
    bool fail = true;
    std::ostringstream out;
    opt(ff, xyz, g, 1.0, e, fail, 1, out);
    EXPECT_FALSE(fail);
    EXPECT_NEAR(2.5, distance(xyz, 1, 2), 1e-3);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    ASSERT_GE(lines.size(), 4u) << out.str();
    // The line after the reset shows alpha 0.02 and the cosine that caused it;
    // the direction of the reset is the gradient of cycle 2 (|g| = G / sqrt 2
    // for a diatomic along x).
    EXPECT_EQ("  alpha=  1.06  angle=  1.00", lines[1].substr(lines[1].size() - 28));
    EXPECT_EQ("  alpha=  0.02  angle= -1.00", lines[2].substr(lines[2].size() - 28));
    const double g2 = std::stod(lines[1].substr(lines[1].find("G=") + 2, 8));
    const double displ3 = std::stod(lines[2].substr(lines[2].find("displ=") + 6, 8));
    EXPECT_NEAR(g2 / std::sqrt(2.0), displ3, 2e-5);
    // After the reset the quasi-Newton steps resume.
    EXPECT_EQ("  alpha=  0.20  angle=  1.00", lines[3].substr(lines[3].size() - 28));
}

TEST(Opt, ExitsWithoutConvergence) {
    struct Case {
        const char* name;
        double r;        ///< start distance (Bohr)
        double k;        ///< bond energy scale (Hartree)
        double acc;
        int final_iter;
    };
    const Case cases[] = {
        {"accuracy 0 runs 3000 cycles", 2.9, 0.3, 0.0, 3001},
        // |g| > 100 / 1.2: the first direction is too long.
        {"overlong direction", 5.0, 2000.0, 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyMolecule m({6, 8});
        m.bond(1, 2, 2.5, c.k, 5.0);
        const ForceField& ff = m.build();
        const std::vector<double> start = {0.0, 0.0, 0.0, c.r, 0.0, 0.0};
        std::vector<double> xyz = start;
        std::vector<double> g(6);
        double e = 0.0;
        bool fail = false;
        std::ostringstream out;
        opt(ff, xyz, g, c.acc, e, fail, 0, out);
        EXPECT_TRUE(fail);
        const Lines l = parse(out.str());
        EXPECT_TRUE(l.iteration.empty());
        EXPECT_EQ(c.final_iter, l.final_iter);
        if (c.final_iter == 1) {
            EXPECT_EQ(start, xyz);  // the stop comes before the move
            EXPECT_NE(std::string::npos, out.str().find("displ= 1.00000"));
        } else {
            EXPECT_NEAR(2.5, distance(xyz, 1, 2), 1e-6);  // it did reach the minimum
        }
    }
}

// The vector operations add in the reference BLAS order: one running sum,
// term by term.  A library that sums in blocks or lanes (1e16 + -1e16 first)
// gives 2 here instead of 1, and with it another conformer set.
TEST(VectorOps, AddInTheReferenceOrder) {
    const double x[] = {1e16, 1.0, -1e16, 1.0, 0.5, 0.25, 0.125};
    const double ones[] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(1.0, ddot(4, x, ones));
    EXPECT_EQ(1.875, ddot(7, x, ones));
    EXPECT_EQ(0.0, ddot(0, x, ones));

    // Row 4 of a packed 4 x 4 matrix holds 1e16, 1, -1e16, 1.
    const double packed[] = {2.0,              //
                             0.5, 3.0,         //
                             0.25, 0.5, 4.0,   //
                             1e16, 1.0, -1e16, 1.0};
    const double v[] = {1.0, 1.0, 1.0, 1.0};
    double y[4] = {};
    supdot(y, packed, v, 4);
    EXPECT_EQ(1e16 + 2.0, y[0]);  // 2.75 + 1e16, rounded to a multiple of 2
    EXPECT_EQ(5.0, y[1]);
    EXPECT_EQ(-1e16 + 4.0, y[2]);  // 4.75 - 1e16
    EXPECT_EQ(1.0, y[3]);
}

}  // namespace
}  // namespace kevra
