// Matrix and eigenvalue printers.
#include "geomutil/prmat.hpp"

#include <cstdint>    // for int64_t
#include <stdexcept>  // for invalid_argument
#include <string>     // for string
#include <vector>     // for vector

#include "common/ftn_format.hpp"  // for FtnFormat, FtnValue

namespace kevra {

namespace {

/// The records of one matrix printer.
struct MatrixLayout {
    // Every full block spans this many columns; print_matrix splits the columns into ncol / block
    // full blocks and one shorter block of ncol % block columns.
    int block;              ///< columns per block
    // Record written before each block, fed the 1-based column numbers of that block.
    const FtnFormat& header;
    const FtnFormat& row;   ///< also the separator, written with no values
};

// Each function-local static format is built once, on first use, and every later call shares it.
const FtnFormat& title_format() {
    static const FtnFormat f("(/,' MATRIX PRINTED:',2X,A)");
    return f;
}

// Layout of prmats: 12 columns per block, F6.2 values under I3 column numbers.
const MatrixLayout& layout12() {
    static const FtnFormat header("(/,' ',2X,12(2X,I3,1X),/)");
    static const FtnFormat row("(' ',I4,12F6.2)");
    static const MatrixLayout l{12, header, row};
    return l;
}

// Layout of prmat, prmat4 and prmati: 6 columns per block, F10.5 values under I4 column numbers.
const MatrixLayout& layout6() {
    static const FtnFormat header("(/,' ',4X,6(3X,I4,3X),/)");
    static const FtnFormat row("(' ',I4,6F10.5)");
    static const MatrixLayout l{6, header, row};
    return l;
}

// Full storage needs n*m values, packed storage n(n+1)/2; a negative n counts as 0, and the 64-bit
// products keep n*m from overflowing int. Example: n = 4, m = 0 needs 10 values.
void check_size(std::size_t have, int n, int m) {
    const std::int64_t nn = n > 0 ? n : 0;
    const std::int64_t need = m > 0 ? nn * m : nn * (nn + 1) / 2;
    if (static_cast<std::int64_t>(have) < need) {
        throw std::invalid_argument("matrix printer: array holds " + std::to_string(have) +
                                    " values, the storage needs " + std::to_string(need));
    }
}

// Prints the matrix whose element (i, j), 1-based, is get(i, j).
template <class Get>
void print_matrix(std::ostream& out, const MatrixLayout& l, int n, int m, std::string_view title,
                  Get get) {
    // Every record is collected in text, and the stream receives it once, at the end.
    std::string text;
    std::vector<FtnValue> v;
    // One slot holds the row number and one more is added per column of a full block, so v does
    // not grow inside the loops.
    v.reserve(static_cast<std::size_t>(l.block) + 1);
    const FtnValue t[] = {title};
    title_format().append(text, t);

    auto header = [&](int c1, int c2) {
        v.clear();
        for (int j = c1; j <= c2; ++j) {
            v.emplace_back(j);
        }
        l.header.append(text, v);
    };
    auto row = [&](int i, int c1, int c2) {
        v.clear();
        v.emplace_back(i);
        for (int j = c1; j <= c2; ++j) {
            v.emplace_back(get(i, j));
        }
        l.row.append(text, v);
    };
    auto separator = [&] { l.row.append(text, {}); };

    // m <= 0 selects packed storage, where the column count is n. Example: n = 14 with block 6
    // gives q = 2 full blocks (columns 1-6 and 7-12) and r = 2, so columns 13-14 form the last
    // block.
    const bool packed = m <= 0;
    const int ncol = packed ? n : m;
    const int q = ncol > 0 ? ncol / l.block : 0;
    const int r = ncol > 0 ? ncol % l.block : 0;
    for (int b = 0; b < q; ++b) {
        const int c = l.block * b + 1;
        header(c, c + l.block - 1);
        // In packed storage a block starting at column c prints only rows c to n, since earlier
        // rows hold no elements in these columns. Each row stops at its diagonal: in block 1 of 6,
        // row 3 shows columns 1-3 and row 9 shows columns 1-6.
        for (int i = packed ? c : 1; i <= n; ++i) {
            row(i, c, packed && i < c + l.block - 1 ? i : c + l.block - 1);
        }
    }
    if (r > 0) {
        const int c = l.block * q + 1;
        header(c, ncol);
        // Only the remaining block gets a separator between its header and its rows.
        separator();
        for (int i = packed ? c : 1; i <= n; ++i) {
            row(i, c, packed ? i : ncol);
        }
    }
    // Full storage closes with one more separator; packed storage does not.
    if (!packed) {
        separator();
    }
    out << text;
}

template <class T>
void print_matrix_of(std::ostream& out, const MatrixLayout& l, std::span<const T> a, int n, int m,
                     std::string_view title) {
    check_size(a.size(), n, m);
    if (m > 0) {
        print_matrix(out, l, n, m, title, [&](int i, int j) {
            // Column-major: (i, j) is at (j-1)*n + i-1, computed in 64 bits. With n = 3, element
            // (2, 3) is index 7.
            return static_cast<double>(a[static_cast<std::size_t>(
                static_cast<std::int64_t>(j - 1) * n + (i - 1))]);
        });
    } else {
        print_matrix(out, l, n, m, title, [&](int i, int j) {
            // Packed lower triangle, row by row: (i, j) is at i(i-1)/2 + j-1, so (3, 2) is index
            // 4. Here j never exceeds i, because print_matrix stops each packed row at its
            // diagonal.
            return static_cast<double>(a[static_cast<std::size_t>(
                static_cast<std::int64_t>(i) * (i - 1) / 2 + (j - 1))]);
        });
    }
}

// Index blocks of the eigenvalue printers: full blocks of 6, then the rest,
// written also when it is empty and there was no full block.
template <class F>
void for_blocks(int n, F f) {
    // n = 8 gives blocks 1-6 and 7-8. An n of 0 or below gives the single block (1, 0), so each
    // printer still writes its lines for that block, with no values.
    const int q = n > 0 ? n / 6 : 0;
    const int r = n > 0 ? n % 6 : 0;
    for (int b = 0; b < q; ++b) {
        f(6 * b + 1, 6 * b + 6);
    }
    if (r != 0 || q == 0) {
        f(6 * q + 1, 6 * q + r);
    }
}

template <class T>
void print_eigen(std::ostream& out, std::span<const T> occ, std::span<const T> eig, int n) {
    static const FtnFormat heading("(/,10X,'eigenvalues')");
    static const FtnFormat index("(' #    : ',2X,6(4X,I4,2X))");
    static const FtnFormat occupation("(' occ. : ',2X,6(4X,F5.3,1X))");
    static const FtnFormat value("(' eps  : ',2X,6F10.5)");
    // A negative n needs no values; for_blocks then passes only the empty block, so no element is
    // read.
    const std::size_t need = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (occ.size() < need || eig.size() < need) {
        throw std::invalid_argument("preig: fewer values than n");
    }
    // The heading format takes no values; calling it returns its text, which starts the output.
    std::string text = heading({});
    std::vector<FtnValue> v;
    for_blocks(n, [&](int i1, int i2) {
        v.clear();
        for (int i = i1; i <= i2; ++i) {
            v.emplace_back(i);
        }
        index.append(text, v);
        v.clear();
        for (int i = i1; i <= i2; ++i) {
            v.emplace_back(static_cast<double>(occ[static_cast<std::size_t>(i - 1)]));
        }
        occupation.append(text, v);
        v.clear();
        for (int i = i1; i <= i2; ++i) {
            v.emplace_back(static_cast<double>(eig[static_cast<std::size_t>(i - 1)]));
        }
        value.append(text, v);
    });
    out << text;
}

void print_list(std::ostream& out, const FtnFormat& f, std::span<const double> values, int n) {
    if (values.size() < (n > 0 ? static_cast<std::size_t>(n) : 0)) {
        throw std::invalid_argument("preig2/preig3: fewer values than n");
    }
    std::string text;
    std::vector<FtnValue> v;
    for_blocks(n, [&](int i1, int i2) {
        v.clear();
        // Each record starts with the block's first and last index for the two I4 fields of the
        // label, followed by that block's values.
        v.emplace_back(i1);
        v.emplace_back(i2);
        for (int i = i1; i <= i2; ++i) {
            v.emplace_back(values[static_cast<std::size_t>(i - 1)]);
        }
        f.append(text, v);
    });
    out << text;
}

}  // namespace

void prmats(std::ostream& out, std::span<const double> a, int n, int m, std::string_view title) {
    print_matrix_of(out, layout12(), a, n, m, title);
}

void prmat(std::ostream& out, std::span<const double> a, int n, int m, std::string_view title) {
    print_matrix_of(out, layout6(), a, n, m, title);
}

void prmat4(std::ostream& out, std::span<const float> a, int n, int m, std::string_view title) {
    print_matrix_of(out, layout6(), a, n, m, title);
}

void prmati(std::ostream& out, std::span<const int> a, int n, int m, std::string_view title) {
    // Each element goes through single precision, as the work copy holds it.
    std::vector<float> copy(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        copy[k] = static_cast<float>(a[k]);
    }
    // The copy has the same length as a, so check_size judges the integer array's own size.
    print_matrix_of(out, layout6(), std::span<const float>(copy), n, m, title);
}

void preig(std::ostream& out, std::span<const double> occ, std::span<const double> eig, int n) {
    print_eigen(out, occ, eig, n);
}

void preig4(std::ostream& out, std::span<const float> occ, std::span<const float> eig, int n) {
    print_eigen(out, occ, eig, n);
}

void preig2(std::ostream& out, std::span<const double> values, int n) {
    // The format has room for 10 values per record, but for_blocks passes at most 6.
    static const FtnFormat f("('freq.',I4,'-',I4,':',2X,10F9.2)");
    print_list(out, f, values, n);
}

void preig3(std::ostream& out, std::span<const double> values, int n) {
    static const FtnFormat f("('value',I4,'-',I4,':',2X,10F8.3)");
    print_list(out, f, values, n);
}

}  // namespace kevra
