// Error helpers and the program-level catch.
#include "common/error.hpp"

#include <exception>  // for exception

namespace kevra {

std::string at_line(std::string_view file, long line, std::string_view what) {
    std::string s(file);
    s += ", line ";
    s += std::to_string(line);
    s += ": ";
    s += what;
    return s;
}

int run_main(std::string_view program, std::ostream& err, const std::function<int()>& body) {
    try {
        return body();
    } catch (const StopError& e) {
        err << e.what() << '\n';
        return static_cast<int>(ExitStatus::Fatal);
    } catch (const std::exception& e) {
        err << program << ": " << e.what() << '\n';
        return static_cast<int>(ExitStatus::BadInput);
    }
}

}  // namespace kevra
