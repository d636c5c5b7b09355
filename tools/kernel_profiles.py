"""The progress meter's kernel profiles (cost_model.Profile), fitted by
fit_profiles.py from logged runs; refit them rather than edit them:

    tools/fit_profiles.py base-avx2-1.log base-avx2-2.log base-avx2-3.log \
        base-default-1.log base-default-2.log base-default-3.log \
        base-scalar-1.log base-scalar-2.log base-scalar-3.log \
        fit2-avx2-1.log fit2-avx2-2.log fit2-avx2-3.log fit2-default-1.log \
        fit2-default-2.log fit2-default-3.log fit2-scalar-1.log \
        fit2-scalar-2.log fit2-scalar-3.log
"""

# Per pair of kernels (walk, step): the rows by zones' time over the
# stepped rows', and the relative time per zone in each of the
# 34 bands of rows of cost_model.BAND_EDGES.
PROFILES = {
    # from 6 runs
    ('avx2', 'avx2'): (8.049, (
        1.049, 0.940, 0.899, 0.935, 0.976, 0.988, 0.985, 0.997,
        0.999, 1.002, 1.251, 0.780, 0.768, 0.781, 0.785, 0.808,
        0.984, 1.092, 1.127, 1.206, 1.377, 1.758, 2.533, 3.761,
        3.292, 5.159, 4.557, 5.555, 0.000, 0.000, 0.000, 0.000,
        0.000, 651.335,
    )),
    # from the avx512 walk's 6 runs, the avx2 steps' 6
    ('avx512', 'avx2'): (4.464, (
        1.204, 0.910, 1.003, 0.960, 1.001, 1.057, 1.044, 1.032,
        1.041, 1.052, 1.676, 0.650, 0.627, 0.635, 0.647, 0.674,
        0.863, 0.987, 1.034, 1.136, 1.354, 1.768, 2.740, 3.097,
        3.027, 8.787, 8.192, 5.949, 7.830, 8.048, 0.000, 42.956,
        0.000, 377.175,
    )),
    # from 6 runs
    ('avx512', 'ifma'): (16.732, (
        1.204, 0.910, 1.003, 0.960, 1.001, 1.057, 1.044, 1.032,
        1.041, 1.052, 1.676, 0.650, 0.627, 0.635, 0.647, 0.674,
        0.863, 0.987, 1.034, 1.136, 1.354, 1.768, 2.740, 3.097,
        3.027, 8.787, 8.192, 5.949, 7.830, 8.048, 0.000, 42.956,
        0.000, 377.175,
    )),
    # from 6 runs
    ('scalar', 'scalar'): (21.174, (
        0.660, 0.556, 0.482, 0.562, 0.626, 0.706, 0.818, 1.126,
        1.402, 1.389, 1.246, 1.091, 1.089, 1.108, 1.108, 1.110,
        1.116, 1.126, 1.133, 1.171, 1.264, 1.462, 1.680, 2.002,
        2.212, 1.726, 1.730, 2.131, 3.220, 1.689, 0.000, 0.000,
        7.639, 58.832,
    )),
}
