// The ifma kernel's block, written once on a small set of vector operations
// and compiled once per set: step_lanes_ifma.cpp includes this inside a
// namespace that defines Ops, once with the avx512 instructions themselves
// and once with portable stand-ins of the same bits. Hence no include guard,
// and no include here: everything this defines takes the instruction set of
// the place it is included, and nothing else may.
//
// Ops gives Vec, eight 64-bit lanes, and Mask, a bit per lane:
//   load(p), store(p, x)      eight lanes from and to p, 64-byte aligned
//   splat(x)                  x in every lane
//   add(x, y)                 x + y modulo 2^64
//   madd52lo(a, x, y)         a + the low 52 bits of the 104-bit product of
//                             x's and y's low 52 bits, modulo 2^64
//   madd52hi(a, x, y)         a + the high 52 bits of that product
//   top_bit(x)                the lanes whose top bit is set
//   at_most(x, y)             the lanes where x <= y, unsigned (a Mask, or
//                             any form of them that masked_and takes)
//   sub_one_where(x, k)       x - 1 in the lanes of k, x elsewhere
//   masked_and(x, k, y)       x & y in the lanes of k, x elsewhere
//
// The step's integers. With m = 2^52 + f (f below 2^52) and m d =
// a 2^52 + low (low below 2^52), binade_increment takes m to
//   (m + a + [low >= c1]) & ~[c1 <= low <= c1 + 2^41],  c1 = 2^51 - 2^40.
// The operations see the low 52 bits of m, which are f, and m d = 2^52 d +
// f d, so
//   a + 1 = madd52hi(d + 1, m, d)     (d + 1 + floor(f d / 2^52)),
//   t = low - c1 = madd52lo(-c1, m, d) (modulo 2^64);
// low - c1 lies in (-2^51, 2^52), so low < c1 exactly where t's top bit is
// set, and the tie zone is t <= 2^41 unsigned. The new m is
//   ((m + a + 1) - [t's top bit]) & ~[t <= 2^41].
// A lane with d = 0 keeps its m: a + 1 = 1, and t = -c1 has its top bit set.

// n steps of the lanes of V registers from m_column and d_column on.
template <int V>
void steps_in_registers(std::uint64_t* m_column, const std::uint64_t* d_column, std::uint64_t n) {
    const typename Ops::Vec one = Ops::splat(1);
    const typename Ops::Vec even = Ops::splat(~std::uint64_t{1});
    const typename Ops::Vec minus_tie_start =
        Ops::splat(0 - ((std::uint64_t{1} << 51) - (std::uint64_t{1} << 40)));
    const typename Ops::Vec tie_span = Ops::splat(std::uint64_t{1} << 41);
    typename Ops::Vec m[V];
    typename Ops::Vec d[V];
    typename Ops::Vec d_one[V];
    for (int v = 0; v < V; ++v) {
        m[v] = Ops::load(m_column + 8 * v);
        d[v] = Ops::load(d_column + 8 * v);
        d_one[v] = Ops::add(d[v], one);
    }
    for (std::uint64_t step = 0; step < n; ++step) {
        for (int v = 0; v < V; ++v) {
            const typename Ops::Vec a_one = Ops::madd52hi(d_one[v], m[v], d[v]);
            const typename Ops::Vec t = Ops::madd52lo(minus_tie_start, m[v], d[v]);
            const typename Ops::Mask below = Ops::top_bit(t);
            const auto tie = Ops::at_most(t, tie_span);
            const typename Ops::Vec next = Ops::sub_one_where(Ops::add(m[v], a_one), below);
            m[v] = Ops::masked_and(next, tie, even);
        }
    }
    for (int v = 0; v < V; ++v) Ops::store(m_column + 8 * v, m[v]);
}

// The block of step_lanes.hpp: n steps in the registers from the one of the
// first lane that takes the block to the one of the last lane added, at most
// four. The lanes among them with d = 0 keep their m.
inline void step_block(StepLanes& lanes, std::uint64_t n) {
    unsigned first = 0;
    while (first < lanes.count && lanes.d[first] == 0) ++first;
    const unsigned from = first / 8;
    const unsigned registers = (lanes.count + 7) / 8 - from;
    std::uint64_t* const m = lanes.m + 8 * from;
    const std::uint64_t* const d = lanes.d + 8 * from;
    switch (registers) {
    case 1:
        return steps_in_registers<1>(m, d, n);
    case 2:
        return steps_in_registers<2>(m, d, n);
    case 3:
        return steps_in_registers<3>(m, d, n);
    case 4:
        return steps_in_registers<4>(m, d, n);
    default:
        return;
    }
}
