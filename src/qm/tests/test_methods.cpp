// The table of the QM refinement methods: options, summary names, programs
// and the exact command texts handed to the shell.
#include "qm/methods.hpp"

#include <gtest/gtest.h>

#include <stdexcept>    // for invalid_argument
#include <string>       // for string
#include <string_view>  // for string_view
#include <utility>      // for pair
#include <vector>       // for vector

namespace kevra {
namespace {

// The stand-ins see the words only; the texts handed to the shell, blanks
// included, are checked here, with everything else a method is.
TEST(QmMethods, EveryMethodAsTheProgramsKnowIt) {
    const struct {
        int method;
        std::vector<std::string_view> options;  // the help's spelling first
        std::string_view name;
        QmInterface interface;
        std::vector<std::string_view> programs;
        std::string sp, opt;
    } cases[] = {
        {0, {}, "NONE", QmInterface::None, {}, "", ""},
        {1,
         {"-hf3cO", "-hf-3cO"},
         "HF-3c (ORCA)",
         QmInterface::Orca,
         {"orca"},
         "orca inp > kevra_qm.out",
         "orca inp > kevra_qm.out"},
        {2,
         {"-dftO"},
         "revPBE-D3/SV(P) (ORCA)",
         QmInterface::Orca,
         {"orca"},
         "orca inp > kevra_qm.out",
         "orca inp > kevra_qm.out"},
        {3,
         {"-dftb"},
         "DFTB3-D3 (dftb+/quenna)",
         QmInterface::QuennaBrisko,
         {"quenna", "brisko"},
         "quenna -dftb  > kevra_qm.out",
         "brisko -dftb  > kevra_qm.out"},
        {4,
         {"-mopac"},
         "PM6-DH2 (MOPAC2012/quenna)",
         QmInterface::QuennaBrisko,
         {"quenna", "brisko"},
         "quenna -mopac > kevra_qm.out",
         "brisko -mopac > kevra_qm.out"},
        {5,
         {"-hf3c", "-hf-3c"},
         "HF-3c (TM/quenna)",
         QmInterface::QuennaBrisko,
         {"quenna", "brisko"},
         "quenna -hf3c  > kevra_qm.out",
         "brisko -hf3c  > kevra_qm.out"},
        {6,
         {"-dft"},
         "DFT (TM/quenna)",
         QmInterface::QuennaBrisko,
         {"quenna", "brisko"},
         "quenna -tm    > kevra_qm.out",
         "brisko -ri    > kevra_qm.out"},
    };
    ASSERT_EQ(std::size(cases), c_qmMethods.size());
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        const QmMethod& m = qm_method(c.method);
        std::vector<std::string_view> options;
        for (const QmOption& o : m.options) {
            if (!o.text.empty()) {
                options.push_back(o.text);
            }
        }
        EXPECT_EQ(c.options, options);
        EXPECT_EQ(c.name, m.name);
        EXPECT_EQ(c.interface, m.interface);
        std::vector<std::string_view> programs;
        for (const std::string_view p : m.programs) {
            if (!p.empty()) {
                programs.push_back(p);
            }
        }
        EXPECT_EQ(c.programs, programs);
        EXPECT_EQ(c.sp, m.single_point ? m.single_point : "");
        EXPECT_EQ(c.opt, m.optimisation ? m.optimisation : "");
        if (c.interface == QmInterface::QuennaBrisko) {
            EXPECT_EQ(28u, c.sp.size());
            EXPECT_EQ(28u, c.opt.size());
        }
    }
    EXPECT_THROW(qm_method(7), std::invalid_argument);
    EXPECT_THROW(qm_method(-1), std::invalid_argument);
}

// The order of the scan's tests decides which of several options in one
// argument sets the method, and which spelling is recorded.
TEST(QmMethods, TheScanTestsTheOptionsInItsOwnOrder) {
    const std::vector<std::pair<std::string_view, int>> expected = {
        {"-hf-3cO", 1}, {"-hf3cO", 1}, {"-hf3c", 5}, {"-hf-3c", 5},
        {"-dft", 6},    {"-dftO", 2},  {"-dftb", 3}, {"-mopac", 4},
    };
    std::vector<std::pair<std::string_view, int>> order;
    for (const QmOptionTest& t : qm_option_tests()) {
        order.emplace_back(t.text, t.method);
    }
    EXPECT_EQ(expected, order);
}

}  // namespace
}  // namespace kevra
