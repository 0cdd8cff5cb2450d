// The table of the QM refinement methods.
#include "qm/methods.hpp"

#include <cstddef>    // for size_t
#include <stdexcept>  // for invalid_argument
#include <string>     // for string, to_string

namespace kevra {

const QmMethod& qm_method(int method) {
    if (method < 0 || static_cast<std::size_t>(method) >= c_qmMethods.size()) {
        throw std::invalid_argument("QM method index " + std::to_string(method));
    }
    return c_qmMethods[static_cast<std::size_t>(method)];
}

}  // namespace kevra
