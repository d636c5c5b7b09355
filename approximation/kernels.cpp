#include "approximation/kernels.hpp"

#include "approximation/step_lanes.hpp"
#include "approximation/walk_lanes.hpp"
#include "arithmetic/binary64.hpp"

namespace approximation {

namespace {

// Stretches of the run's own rows' chains, about 2,000 zones each (pairs:
// 1,000), in sets of 32 lanes, up to four avx512 registers a call.
// - 32 rows in single zones, from 1 and across 2 (placed just below 2),
//   with rare ties (4 * 10^8 to 10^9) and frequent ones (to 2.5 * 10^9), so
//   that calls of every width the kernels carry there run; then 32 in
//   pairs: where they begin (3.3 * 10^9), without falls (to 1.7 * 10^10),
//   where falls begin (2.2 to 3.5 * 10^10) and with them (to 10^11), those
//   without falls first, so that calls with falls and without run side by
//   side.
// Then lanes from the product a row's chain has after `start` steps from 1,
// at each edge where the blocks' arithmetic changes: the chain's lowest
// zones from 1, the pairs' end at zone T inside a binade, the step across
// 2, the chain's end (written by tests/proof_lanes.cpp):
// - single zones and the first pairs: the rows where the walk begins (94,
//   zones two steps wide), single zones with rare ties (999) and frequent
//   ones (1999), the last rows of single zones alone (3037), the first
//   pairs (3039, pairs then single zones in each binade), pairs without
//   falls (6079, 10000); then pairs with falls, a lane of them in every
//   place of a register: the first falls (21694), falls of the second
//   quotient alone (22814, 24094), falls of both (40558 on), the last rows
//   the lanes take (538674);
// - rows between those edges and the ends of rows before the falls; then
//   sixteen from successive pairs of the stretch where the second quotient
//   alone falls (a few dozen pairs where the first one's falls have ended)
//   in rows 22824 and 24103, the first lane short, so that the blocks there
//   are cut and each goes on from what the one before left;
// - rows' factors from zone entries placed where the chain meets a tie zone
//   at its edge (a significand short, at its first, one past, at its last),
//   in zones of each tie size, 40 zones on: the blocks' tie tests at their
//   edges;
// - three for a call of one register;
// - a set where the falls lie in the second quotient alone: sixteen lanes
//   from 1 with falls in both (the first short), then sixteen from
//   successive pairs of row 22824's stretch where only the second quotient
//   falls. Calls of those alone must take the falls, and the fall state they
//   leave must hold once the short lane ends and they share calls with the
//   others (a check that read only the first quotient's fall passes every
//   other set);
// - two in pairs where the tie point's and the pair end's carries come in
//   different pairs while run 2 lands within two of its bound (the
//   through gap's two carries taken each for the other pass the others).
// The products are the scalar walk's, and each lane has its row's factor,
// each one of a chain its row's product there (tests hold them to both).
constexpr detail::ProofLane walk_proof[] = {
    {0x1p+0, 0x1.0000000abcc77p+0, 71054, 0x3ff000ba47c46b2a, 399, 0},  // row 399, from 1
    {0x1.fff45be95eb99p+0, 0x1.0000000abcc77p+0, 71054, 0x4000005d22d32307, 399, detail::placed},  // row 399, across 2
    {0x1p+0, 0x1.00000007cf1cbp+0, 134337, 0x3ff00100251fc6d7, 549, 0},  // row 549, from 1
    {0x1.ffeffe760020dp+0, 0x1.00000007cf1cbp+0, 134337, 0x4000008010cdd9c0, 549, detail::placed},  // row 549, across 2
    {0x1p+0, 0x1.0000000622bb2p+0, 217604, 0x3ff00146039667ac, 699, 0},  // row 699, from 1
    {0x1.ffeba0fde6b83p+0, 0x1.0000000622bb2p+0, 217604, 0x400000a2fe8cfa94, 699, detail::placed},  // row 699, across 2
    {0x1p+0, 0x1.000000050d8b1p+0, 320854, 0x3ff0018be2e39092, 849, 0},  // row 849, from 1
    {0x1.ffe7439cca738p+0, 0x1.000000050d8b1p+0, 320854, 0x400000c5eca99781, 849, detail::placed},  // row 849, across 2
    {0x1p+0, 0x1.000000044b83p+0, 444089, 0x3ff001d1c3b77933, 999, 0},  // row 999, from 1
    {0x1.ffe2e64425e5ep+0, 0x1.000000044b83p+0, 444089, 0x400000e8db5fa9ba, 999, detail::placed},  // row 999, across 2
    {0x1p+0, 0x1.00000003e78e5p+0, 537348, 0x3ff002005a401bed, 1099, 0},  // row 1099, from 1
    {0x1.ffdffd5cbcf9p+0, 0x1.00000003e78e5p+0, 537348, 0x40000100251dbc0b, 1099, detail::placed},  // row 1099, across 2
    {0x1p+0, 0x1.0000000394428p+0, 639488, 0x3ff0022ef12dd64e, 1199, 0},  // row 1199, from 1
    {0x1.ffdd148002c49p+0, 0x1.0000000394428p+0, 639488, 0x400001176f0ed136, 1199, detail::placed},  // row 1199, across 2
    {0x1p+0, 0x1.000000034dc73p+0, 750510, 0x3ff0025d88a48b37, 1299, 0},  // row 1299, from 1
    {0x1.ffda2ba76e5b7p+0, 0x1.000000034dc73p+0, 750510, 0x4000012eb9227afd, 1299, detail::placed},  // row 1299, across 2
    {0x1p+0, 0x1.00000003115d9p+0, 870414, 0x3ff0028c20bd6a0f, 1399, 0},  // row 1399, from 1
    {0x1.ffd742d16d3b4p+0, 0x1.00000003115d9p+0, 870414, 0x4000014603654fdb, 1399, detail::placed},  // row 1399, across 2
    {0x1p+0, 0x1.00000002af31ep+0, 1136868, 0x3ff002e952982823, 1599, 0},  // row 1599, from 1
    {0x1.ffd17130fc333p+0, 0x1.00000002af31ep+0, 1136868, 0x400001749859bb3e, 1599, detail::placed},  // row 1599, across 2
    {0x1p+0, 0x1.00000002744aep+0, 1360023, 0x3ff0032f3959adac, 1749, 0},  // row 1749, from 1
    {0x1.ffcd1406a1192p+0, 0x1.00000002744aep+0, 1360023, 0x40000197887a62ce, 1749, detail::placed},  // row 1749, across 2
    {0x1p+0, 0x1.0000000242b0cp+0, 1603161, 0x3ff00375211fa6d0, 1899, 0},  // row 1899, from 1
    {0x1.ffc8b6e5f1872p+0, 0x1.0000000242b0cp+0, 1603161, 0x400001ba78bbc3ea, 1899, detail::placed},  // row 1899, across 2
    {0x1p+0, 0x1.0000000225c18p+0, 1776356, 0x3ff003a3bc65800d, 1999, 0},  // row 1999, from 1
    {0x1.ffc5ce2721141p+0, 0x1.0000000225c18p+0, 1776356, 0x400001d1c3b77aef, 1999, detail::placed},  // row 1999, across 2
    {0x1p+0, 0x1.00000001ff66ap+0, 2052801, 0x3ff003e9a641ee13, 2149, 0},  // row 2149, from 1
    {0x1.ffc17116e5ebdp+0, 0x1.00000001ff66ap+0, 2052801, 0x400001f4b49666bc, 2149, detail::placed},  // row 2149, across 2
    {0x1p+0, 0x1.00000001de0c7p+0, 2349231, 0x3ff0042f915c2a0c, 2299, 0},  // row 2299, from 1
    {0x1.ffbd140d478b6p+0, 0x1.00000001de0c7p+0, 2349231, 0x40000217a5b6d900, 2299, detail::placed},  // row 2299, across 2
    {0x1p+0, 0x1.00000001b7cep+0, 2775556, 0x3ff0048ccc93f7ed, 2499, 0},  // row 2499, from 1
    {0x1.ffb742b9f331ep+0, 0x1.00000001b7cep+0, 2775556, 0x400002463ce833b8, 2499, detail::placed},  // row 2499, across 2
    {0x1p+0, 0x1.000000014d2f7p+0, 4836129, 0x3ff00601cecd82b8, 3299, 0},  // row 3299, from 1
    {0x1.ff9ffe1c476d9p+0, 0x1.000000014d2f7p+0, 4836129, 0x400003009f534bc7, 3299, detail::placed},  // row 3299, across 2
    {0x1p+0, 0x1.00000001316b8p+0, 5755393, 0x3ff0068db8791d2e, 3599, 0},  // row 3599, from 1
    {0x1.ff9744a4f8309p+0, 0x1.00000001316b8p+0, 5755393, 0x400003468671797c, 3599, detail::placed},  // row 3599, across 2
    {0x1p+0, 0x1.00000000dbe7p+0, 11102225, 0x3ff0091ae47308c2, 4999, 0},  // row 4999, from 1
    {0x1.ff6e8fc967d12p+0, 0x1.00000000dbe7p+0, 11102225, 0x4000048ccca1b87e, 4999, detail::placed},  // row 4999, across 2
    {0x1p+0, 0x1.000000009d12bp+0, 21760361, 0x3ff00cc0b281d198, 6999, 0},  // row 6999, from 1
    {0x1.ff346e810a3c2p+0, 0x1.000000009d12bp+0, 21760361, 0x4000065f1483a144, 6999, detail::placed},  // row 6999, across 2
    {0x1p+0, 0x1.000000006df38p+0, 44408900, 0x3ff0123af754445a, 9999, 0},  // row 9999, from 1
    {0x1.fedd48e14013cp+0, 0x1.000000006df38p+0, 44408900, 0x4000091ae4730b1f, 9999, detail::placed},  // row 9999, across 2
    {0x1p+0, 0x1.000000004e896p+0, 87041444, 0x3ff0198b91bc62d4, 13999, 0},  // row 13999, from 1
    {0x1.fe692dc783e0fp+0, 0x1.000000004e896p+0, 87041444, 0x40000cc0b3ced58a, 13999, detail::placed},  // row 13999, across 2
    {0x1p+0, 0x1.0000000040ad6p+0, 128341721, 0x3ff01f0a34e654ea, 16999, 0},  // row 16999, from 1
    {0x1.fe122ac44039ap+0, 0x1.0000000040ad6p+0, 128341721, 0x40000f7d9ac71f82, 16999, detail::placed},  // row 16999, across 2
    {0x1.fd81471133894p+0, 0x1.0000000031fa5p+0, 214939076, 0x4000140ecd26887d, 21999, detail::placed},  // row 21999, across 2
    {0x1.fd2a6b972db4ap+0, 0x1.000000002bfbp+0, 277555625, 0x400016ccf31b7885, 24999, detail::placed},  // row 24999, across 2
    {0x1.fc99c97b1cabp+0, 0x1.0000000024a68p+0, 399680100, 0x40001b603b9679cf, 29999, detail::placed},  // row 29999, across 2
    {0x1p+0, 0x1.0000000031fa5p+0, 214939076, 0x3ff02836bf5bee08, 21999, 0},  // row 21999, from 1
    {0x1p+0, 0x1.000000002bfbp+0, 277555625, 0x3ff02dba6411f489, 24999, 0},  // row 24999, from 1
    {0x1p+0, 0x1.0000000024a68p+0, 399680100, 0x3ff036ef4e38e611, 29999, 0},  // row 29999, from 1
    {0x1p+0, 0x1.000000001f6a2p+0, 544009025, 0x3ff040296c34434c, 34999, 0},  // row 34999, from 1
    {0x1.fc09510807dbdp+0, 0x1.000000001f6a2p+0, 544009025, 0x40001ff4cc7e5f7c, 34999, detail::placed},  // row 34999, across 2
    {0x1p+0, 0x1.00000000186fp+0, 899280225, 0x3ff052ad880c1a70, 44999, 0},  // row 44999, from 1
    {0x1.fae8d97a81ee9p+0, 0x1.00000000186fp+0, 899280225, 0x40002921e5080d0d, 44999, detail::placed},  // row 44999, across 2
    {0x1p+0, 0x1.0000000015fd8p+0, 1110222500, 0x3ff05bf77911a226, 49999, 0},  // row 49999, from 1
    {0x1.fa58db6efc0e5p+0, 0x1.0000000015fd8p+0, 1110222500, 0x40002dba64113460, 49999, detail::placed},  // row 49999, across 2
    {0x1p+0, 0x1.0000000010692p+0, 1993515521, 0x3ff07bb4204c28c4, 66999, 0},  // row 66999, from 1
    {0x1.f870798145f82p+0, 0x1.0000000010692p+0, 1993515521, 0x40003d644895f07a, 66999, detail::placed},  // row 66999, across 2
    {0x1p+0, 0x1.000000000dbe7p+0, 2842169600, 0x3ff094228a06160b, 79999, 0},  // row 79999, from 1
    {0x1.f6fc4087535aep+0, 0x1.000000000dbe7p+0, 2842169600, 0x40004968dd3a563e, 79999, detail::placed},  // row 79999, across 2
    {0x1p+0, 0x1.000000000afecp+0, 4440890000, 0x3ff0b9ff9018ffa9, 99999, 0},  // row 99999, from 1
    {0x1.f4c1b1252a295p+0, 0x1.000000000afecp+0, 4440890000, 0x40005bf77911835c, 99999, detail::placed},  // row 99999, across 2
    {0x1p+0, 0x1.0000002d35ce8p+0, 4007, 0x3ff0002c3a905064, 94, 0},  // row 94, from 1
    {0x1.fffe9eaf9e6dp+0, 0x1.0000002d35ce8p+0, 3004, 0x400000161dbe9c90, 94, 65847982},  // row 94, across 2
    {0x1.5bede586d5eap+1, 0x1.0000002d35ce8p+0, 2946, 0x4005bf0a8a2e9fe4, 94, 94997054},  // row 94, to the row's end
    {0x1p+0, 0x1.0000002cbd3fp+0, 4092, 0x3ff0002cb24e1a1b, 95, 0},  // row 95, from 1
    {0x1p+0, 0x1.000000044b83p+0, 444089, 0x3ff001d1c3b77933, 999, 0},  // row 999, from 1
    {0x1.fff172f0f4bf7p+0, 0x1.000000044b83p+0, 333066, 0x400000e8db397686, 999, 693036102},  // row 999, across 2
    {0x1p+0, 0x1.0000000225c18p+0, 1776356, 0x3ff003a3bc65800d, 1999, 0},  // row 1999, from 1
    {0x1.5bb683b141e14p+1, 0x1.0000000225c18p+0, 1306144, 0x4005bf0aa92c22d2, 1999, 1998693856},  // row 1999, to the row's end
    {0x1p+0, 0x1.0000000169eb7p+0, 4098693, 0x3ff00587a20a4be2, 3037, 0},  // row 3037, from 1
    {0x1.ffd3cc7d7290dp+0, 0x1.0000000169eb7p+0, 3074019, 0x400002c393e5d717, 3037, 2104755786},  // row 3037, across 2
    {0x1p+0, 0x1.0000000169ae7p+0, 4104096, 0x3ff005889103fbee, 3039, 0},  // row 3039, from 1
    {0x1.00554e32bf7d5p+0, 0x1.0000000169ae7p+0, 4096000, 0x3ff00adc7f707e82, 3039, 3954468},  // row 3039, the pairs' end at zone T
    {0x1.ffd3c509b275ap+0, 0x1.0000000169ae7p+0, 3078072, 0x400002c40b65ac1d, 3039, 2106141756},  // row 3039, across 2
    {0x1.e99a63002fa26p+0, 0x1.0000000105b9ep+0, 4096000, 0x3ffea14a6e5f0c84, 4200, 2724003151},  // row 4200, the pairs' end at zone T
    {0x1p+0, 0x1.00000000b4d74p+0, 16416362, 0x3ff00b130b74884a, 6079, 0},  // row 6079, from 1
    {0x1.ff6e8c0e22fdp+0, 0x1.000000006df0bp+0, 33313341, 0x4000091b204f3aa2, 10000, 6921059448},  // row 10000, across 2
    {0x1p+0, 0x1.0000000032ae3p+0, 209020780, 0x3ff027a7580dccee, 21694, 0},  // row 21694, from 1
    {0x1.fec4ad16bfa22p+0, 0x1.0000000032ae3p+0, 156765585, 0x400013c77255c2e6, 21694, 14985571761},  // row 21694, across 2
    {0x1p+0, 0x1.0000000030314p+0, 231160206, 0x3ff029b616c6ac84, 22814, 0},  // row 22814, from 1
    {0x1.fea1d705687a8p+0, 0x1.000000002da1ep+0, 193368601, 0x400015f917adbb8f, 24094, 16636936900},  // row 24094, across 2
    {0x1p+0, 0x1.000000001b1bep+0, 730544219, 0x3ff04a71ea179d50, 40558, 0},  // row 40558, from 1
    {0x1p+0, 0x1.0000000010692p+0, 1993510821, 0x3ff07bb40ce5f2c4, 66999, 0},  // row 66999, from 1
    {0x1.fc34a3e81e4c4p+0, 0x1.0000000010692p+0, 1495133115, 0x40003d643f068b99, 66999, 45942417680},  // row 66999, across 2
    {0x1p+0, 0x1.000000000afecp+0, 4440891363, 0x3ff0b9ff93ec2d34, 99999, 0},  // row 99999, from 1
    {0x1.fa58db52078c2p+0, 0x1.000000000afecp+0, 3330668521, 0x40005bf77af06517, 99999, 68204489485},  // row 99999, across 2
    {0x1.f845791dc4bap+0, 0x1.0000000008069p+0, 6251328973, 0x40007e83e9a1f126, 137000, 92877358479},  // row 137000, across 2
    {0x1p+0, 0x1.0000000002bbbp+0, 71868995420, 0x3ff32131443a08b2, 402268, 0},  // row 402268, from 1
    {0x1p+0, 0x1.00000000020a9p+0, 128846706934, 0x3ff452e725810cd8, 538674, 0},  // row 538674, from 1
    {0x1.e2477895bca77p+0, 0x1.00000000020a9p+0, 96635030200, 0x40020864c65cf628, 538674, 341147656852},  // row 538674, across 2
    {0x1.23d6bf936ee94p+1, 0x1.00000000020a9p+0, 94740225686, 0x4005bf5d77abbd86, 538674, 443934774314},  // row 538674, to the row's end
    {0x1.545f368c8f323p+1, 0x1.000000001054bp+0, 1480183247, 0x4005bf0147d905da, 67326, 65846816753},  // row 67326, to the row's end
    {0x1.3b7910febb042p+1, 0x1.0000000003aa4p+0, 29388251671, 0x4005bf0f6922f4e3, 300000, 270612748329},  // row 300000, to the row's end
    {0x1p+0, 0x1.0000000169ccfp+0, 4101393, 0x3ff0058819794fbe, 3038, 0},  // row 3038, from 1
    {0x1.2e40f37e07384p+1, 0x1.000000014d15ap+0, 4096000, 0x4002ea105daae7fe, 3300, 2836339188},  // row 3300, the pairs' end at zone T, above 2
    {0x1.fffe666302799p+0, 0x1.000000270b8f7p+0, 4029, 0x400000199b3676c8, 109, 76244847},  // row 109, across 2
    {0x1.5bd38efd1cce8p+1, 0x1.000000044a69dp+0, 327189, 0x4005bf0ab1441645, 1000, 1000672811},  // row 1000, to the row's end
    {0x1.fffe9a7d90e26p+0, 0x1.0000002cbd3fp+0, 3069, 0x400000165983fdca, 95, 66541107},  // row 95, across 2
    {0x1p+0, 0x1.00000001b7a1p+0, 2777777, 0x3ff0048d43fab52d, 2500, 0},  // row 2500, from 1
    {0x1.ffd45a01fc7d3p+0, 0x1.000000016e81p+0, 2997601, 0x400002bab9906458, 2999, 2078442171},  // row 2999, across 2
    {0x1p+0, 0x1.00000000dbdbcp+0, 11106667, 0x3ff0091b5c07f4c2, 5000, 0},  // row 5000, from 1
    {0x1.ff9a295c3497p+0, 0x1.000000009d0cfp+0, 16324965, 0x4000065f50ef7266, 7000, 4847285365},  // row 7000, across 2
    {0x1p+0, 0x1.00000000494bcp+0, 99933369, 0x3ff01b60b40eed27, 15000, 0},  // row 15000, from 1
    {0x1.fedd453a0819ep+0, 0x1.0000000036f91p+0, 133239757, 0x4000123b32305529, 20000, 13819206448},  // row 20000, across 2
    {0x1p+0, 0x1.0000000032aedp+0, 209000643, 0x3ff027a6da43892b, 21693, 0},  // row 21693, from 1
    {0x1.5b424e0b470c4p+1, 0x1.00000000b738bp+0, 11759216, 0x4005bf0acfb37d7c, 6000, 5989240784},  // row 6000, to the row's end
    {0x1.5aeb2e260f0b2p+1, 0x1.000000007a278p+0, 26455347, 0x4005bf09810f33ba, 9000, 8974544653},  // row 9000, to the row's end
    {0x1.5a5a71623d492p+1, 0x1.000000004e87fp+0, 64010120, 0x4005bf0bd1fd8f22, 14000, 13936989880},  // row 14000, to the row's end
    {0x1.59aced14cdb85p+1, 0x1.0000000036f91p+0, 130627213, 0x4005bf0c4bffb002, 20000, 19870372787},  // row 20000, to the row's end
    {0x1.1524d7038ceccp+0, 0x1.00000000302bep+0, 2776341, 0x3ff152d78693e320, 22824, 1811378824},  // row 22824, where the second quotient alone falls
    {0x1.15262b21eca24p+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad3323e357b4, 22824, 1811806241},  // row 22824, where the second quotient alone falls
    {0x1.15277f4080aeap+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad48d53f3c6c, 22824, 1812233651},  // row 22824, where the second quotient alone falls
    {0x1.1528d35ee0c04p+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad5e8697cdb2, 22824, 1812661052},  // row 22824, where the second quotient alone falls
    {0x1.152a277d40f9cp+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad7437f05ec5, 22824, 1813088445},  // row 22824, where the second quotient alone falls
    {0x1.152b7b9bd57eep+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad89e94c42f5, 22824, 1813515831},  // row 22824, where the second quotient alone falls
    {0x1.152ccfba35fc8p+0, 0x1.00000000302bep+0, 462723517, 0x3ff1ad9f9aa4ea82, 22824, 1813943208},  // row 22824, where the second quotient alone falls
    {0x1.152e23d89696p+0, 0x1.00000000302bep+0, 462723517, 0x3ff1adb54bfd9af8, 22824, 1814370577},  // row 22824, where the second quotient alone falls
    {0x1.2cc2cdad6008ep+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff3344eec16ca75, 24103, 3884085235},  // row 24103, where the second quotient alone falls
    {0x1.2cc434db14eccp+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff33465db4e1664, 24103, 3884524468},  // row 24103, where the second quotient alone falls
    {0x1.2cc59c08946cp+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff3347cca81f667, 24103, 3884963692},  // row 24103, where the second quotient alone falls
    {0x1.2cc7033649b1ep+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff33493b9b9424d, 24103, 3885402909},  // row 24103, where the second quotient alone falls
    {0x1.2cc86a63ff22cp+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff334aaa8f08dce, 24103, 3885842118},  // row 24103, where the second quotient alone falls
    {0x1.2cc9d1917f224p+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff334c198246c91, 24103, 3886281318},  // row 24103, where the second quotient alone falls
    {0x1.2ccb38bf34dd2p+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff334d8875bb67f, 24103, 3886720511},  // row 24103, where the second quotient alone falls
    {0x1.2ccc9feceab72p+0, 0x1.000000002d9d8p+0, 516036057, 0x3ff334ef7692ff45, 24103, 3887159696},  // row 24103, where the second quotient alone falls
    {0x1.000000880e1f1p+0, 0x1.0000002d35ce8p+0, 85, 0x3ff00000f8aec25d, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.000000880e1f2p+0, 0x1.0000002d35ce8p+0, 85, 0x3ff00000f8aec25e, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.000000880e1f3p+0, 0x1.0000002d35ce8p+0, 85, 0x3ff00000f8aec260, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.0000008819724p+0, 0x1.0000002d35ce8p+0, 85, 0x3ff00000f8af7790, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.00000197da32bp+0, 0x1.0000002d35ce8p+0, 85, 0x3ff0000109ab8496, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.00000197da32cp+0, 0x1.0000002d35ce8p+0, 85, 0x3ff0000109ab8498, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.00000197da32dp+0, 0x1.0000002d35ce8p+0, 85, 0x3ff0000109ab8498, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.00000197e585dp+0, 0x1.0000002d35ce8p+0, 85, 0x3ff0000109ac39c8, 94, detail::placed},  // row 94, a tie zone's edge
    {0x1.0000059ac3b5ap+0, 0x1.000000044b83p+0, 8885, 0x3ff00009aabbbfd2, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.0000059ac3b5bp+0, 0x1.000000044b83p+0, 8885, 0x3ff00009aabbbfd4, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.0000059ac3b5cp+0, 0x1.000000044b83p+0, 8885, 0x3ff00009aabbbfd4, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.00000596ef681p+0, 0x1.000000044b83p+0, 8885, 0x3ff00009aa7e7ad4, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.000009547042ap+0, 0x1.000000044b83p+0, 8885, 0x3ff00009e656ab56, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.000009547042bp+0, 0x1.000000044b83p+0, 8885, 0x3ff00009e656ab58, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.000009547042cp+0, 0x1.000000044b83p+0, 8885, 0x3ff00009e656ab58, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.000009509bf51p+0, 0x1.000000044b83p+0, 8885, 0x3ff00009e6196657, 999, detail::placed},  // row 999, a tie zone's edge
    {0x1.00000b2f15ef3p+0, 0x1.0000000225c18p+0, 35525, 0x3ff000135312d4e1, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.00000b2f15ef4p+0, 0x1.0000000225c18p+0, 35525, 0x3ff000135312d4e1, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.00000b2f15ef5p+0, 0x1.0000000225c18p+0, 35525, 0x3ff000135312d4e3, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.00000b2dde98bp+0, 0x1.0000000225c18p+0, 35525, 0x3ff0001352ff5f5e, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.000012a26eed6p+0, 0x1.0000000225c18p+0, 35525, 0x3ff00013ca48ef84, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.000012a26eed7p+0, 0x1.0000000225c18p+0, 35525, 0x3ff00013ca48ef86, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.000012a26eed8p+0, 0x1.0000000225c18p+0, 35525, 0x3ff00013ca48ef86, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.000012a13796ep+0, 0x1.0000000225c18p+0, 35525, 0x3ff00013ca357a0c, 1999, detail::placed},  // row 1999, a tie zone's edge
    {0x1.002b14d797b7ep+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002cd95a11dff, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b14d797b7fp+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002cd95a11e01, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b14d797b8p+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002cd95a11e01, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b14d797b7ep+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002cd95a11dff, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b2b7a1cae3p+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002ceffcbed21, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b2b7a1cae4p+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002ceffcbed21, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b2b7a1cae5p+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002ceffcbed23, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.002b2b7a1caep+0, 0x1.0000000169eb7p+0, 81885, 0x3ff002ceffcbed1d, 3037, detail::placed},  // row 3037, a tie zone's edge
    {0x1.fffe9eaf9e6dp+0, 0x1.0000002d35ce8p+0, 3004, 0x400000161dbe9c90, 94, 65847982},  // row 94, across 2
    {0x1.00554e32bf7d5p+0, 0x1.0000000169ae7p+0, 4096000, 0x3ff00adc7f707e82, 3039, 3954468},  // row 3039, the pairs' end at zone T
    {0x1.fdb31d502560ap+0, 0x1.000000001b1bep+0, 547908163, 0x4000250e0c87dcf9, 40558, 27930779031},  // row 40558, across 2
    {0x1p+0, 0x1.00000000302bep+0, 115680879, 0x3ff014cfd910285d, 22824, 0},  // row 22824, from 1, short
    {0x1p+0, 0x1.00000000302b5p+0, 231382866, 0x3ff029bb41ad9868, 22825, 0},  // row 22825, from 1
    {0x1p+0, 0x1.00000000302adp+0, 231401631, 0x3ff029bbb1238a78, 22826, 0},  // row 22826, from 1
    {0x1p+0, 0x1.00000000302a4p+0, 231422744, 0x3ff029bc2e89ef10, 22827, 0},  // row 22827, from 1
    {0x1p+0, 0x1.000000003029bp+0, 231443861, 0x3ff029bcabf6a5bd, 22828, 0},  // row 22828, from 1
    {0x1p+0, 0x1.0000000030293p+0, 231462633, 0x3ff029bd1b72dfa4, 22829, 0},  // row 22829, from 1
    {0x1p+0, 0x1.000000003028ap+0, 231483755, 0x3ff029bd98e3c03e, 22830, 0},  // row 22830, from 1
    {0x1p+0, 0x1.0000000030281p+0, 231504879, 0x3ff029be1654dd09, 22831, 0},  // row 22831, from 1
    {0x1p+0, 0x1.0000000030279p+0, 231523659, 0x3ff029be85da672d, 22832, 0},  // row 22832, from 1
    {0x1p+0, 0x1.000000003027p+0, 231544789, 0x3ff029bf0352b6d0, 22833, 0},  // row 22833, from 1
    {0x1p+0, 0x1.0000000030268p+0, 231563574, 0x3ff029bf72dda2d6, 22834, 0},  // row 22834, from 1
    {0x1p+0, 0x1.000000003025fp+0, 231584709, 0x3ff029bff05a19ab, 22835, 0},  // row 22835, from 1
    {0x1p+0, 0x1.0000000030256p+0, 231605848, 0x3ff029c06ddcdfca, 22836, 0},  // row 22836, from 1
    {0x1p+0, 0x1.000000003024ep+0, 231624640, 0x3ff029c0dd6e0dfc, 22837, 0},  // row 22837, from 1
    {0x1p+0, 0x1.0000000030245p+0, 231645784, 0x3ff029c15af4f9a2, 22838, 0},  // row 22838, from 1
    {0x1p+0, 0x1.000000003023cp+0, 231666931, 0x3ff029c1d87f298e, 22839, 0},  // row 22839, from 1
    {0x1.1524d7038ceccp+0, 0x1.00000000302bep+0, 231361758, 0x3ff17f7a87ee8f72, 22824, 1811378824},  // row 22824, where the second quotient alone falls
    {0x1.15258112d6d48p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17f85449bb4bc, 22824, 1811592534},  // row 22824, where the second quotient alone falls
    {0x1.15262b21eca24p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17f9001458fba, 22824, 1811806241},  // row 22824, where the second quotient alone falls
    {0x1.1526d53136a2ap+0, 0x1.00000000302bep+0, 231361758, 0x3ff17f9abdf2b63a, 22824, 1812019947},  // row 22824, where the second quotient alone falls
    {0x1.15277f4080aeap+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fa57a9fdd49, 22824, 1812233651},  // row 22824, where the second quotient alone falls
    {0x1.1528294f969eap+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fb03749b9ef, 22824, 1812447352},  // row 22824, where the second quotient alone falls
    {0x1.1528d35ee0c04p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fbaf3f6e202, 22824, 1812661052},  // row 22824, where the second quotient alone falls
    {0x1.15297d6e2aebep+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fc5b0a40a8d, 22824, 1812874750},  // row 22824, where the second quotient alone falls
    {0x1.152a277d40f9cp+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fd06d4de890, 22824, 1813088445},  // row 22824, where the second quotient alone falls
    {0x1.152ad18c8b38p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fdb29fb11f1, 22824, 1813302139},  // row 22824, where the second quotient alone falls
    {0x1.152b7b9bd57eep+0, 0x1.00000000302bep+0, 231361758, 0x3ff17fe5e6a83bb0, 22824, 1813515831},  // row 22824, where the second quotient alone falls
    {0x1.152c25aaeba6p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17ff0a3521aca, 22824, 1813729520},  // row 22824, where the second quotient alone falls
    {0x1.152ccfba35fc8p+0, 0x1.00000000302bep+0, 231361758, 0x3ff17ffb5fff452d, 22824, 1813943208},  // row 22824, where the second quotient alone falls
    {0x1.152d79c9805ap+0, 0x1.00000000302bep+0, 231361758, 0x3ff180061cac6fd8, 22824, 1814156894},  // row 22824, where the second quotient alone falls
    {0x1.152e23d89696p+0, 0x1.00000000302bep+0, 231361758, 0x3ff18010d9564fbe, 22824, 1814370577},  // row 22824, where the second quotient alone falls
    {0x1.152ecde7e1002p+0, 0x1.00000000302bep+0, 231361758, 0x3ff1801b96037adb, 22824, 1814584259},  // row 22824, where the second quotient alone falls
    {0x1.00c9398dfe95cp+1, 0x1.000000015f2b6p+0, 86803, 0x40000cb0c1dc1db1, 3130, 2179842924},  // row 3130, the through gap's carries apart
    {0x1.010cc4239b4e4p+1, 0x1.000000015e9c1p+0, 434955, 0x4000115e4cce4c9b, 3135, 2186543866},  // row 3135, the through gap's carries apart
};
constexpr unsigned walk_proof_length = sizeof walk_proof / sizeof walk_proof[0];
constexpr unsigned walk_proof_sets[] = {most_walk_lanes, most_walk_lanes, most_walk_lanes, most_walk_lanes, most_walk_lanes, 3, most_walk_lanes, 2};
static_assert(most_walk_lanes == 32, "the sets are of 32 lanes, up to four avx512 registers a call");

// The step lanes. First 32 lanes (four registers of eight) of the stepped
// rows' factors from products placed at the edges of a step's arithmetic:
// the low part of m d just below, at and above each end of the tie zone,
// and at the carry into the increment, in rows across the stepped ones
// (written by tests/proof_lanes.cpp). Then 32 of factors across the stepped
// rows from products in [1, 4), a few across 2, a few thousand steps each
// (some forty ties among them); then five (a register short of lanes): a
// row's, the widest factor to infinity, a short fraction field and one of
// 34 bits (wider than the avx2 kernel's products take). The products are
// the literal chain's (a test holds them to it).
constexpr detail::ProofLane step_proof[] = {
    {0x1.31fe202aafae3p+1, 0x1.0000035afe535p+0, 1000, 0x400320dcb4650d1d, 4, detail::placed},  // row 4, just below the tie zone
    {0x1.2e3p+1, 0x1.0000035afe535p+0, 1000, 0x4002e3f793a4b4ad, 4, detail::placed},  // row 4, at the tie zone's start
    {0x1.d1dp+1, 0x1.0000035afe535p+0, 1000, 0x400d1e7da1b8a23c, 4, detail::placed},  // row 4, at the tie zone's end
    {0x1.ce01dfd55051dp+1, 0x1.0000035afe535p+0, 1000, 0x400ce19880f849c5, 4, detail::placed},  // row 4, just above the tie zone
    {0x1.03ce202aafae3p+1, 0x1.0000035afe535p+0, 1000, 0x40003db6dd34cabc, 4, detail::placed},  // row 4, the carry's edge, below
    {0x1p+1, 0x1.0000035afe535p+0, 1000, 0x400000d1bc74724e, 4, detail::placed},  // row 4, the carry's edge, at
    {0x1.052b53e67b753p+1, 0x1.000000cc85b25p+0, 1200, 0x400052f25fc14e76, 20, detail::placed},  // row 20, just below the tie zone
    {0x1.f53p+1, 0x1.000000cc85b25p+0, 1200, 0x400f53754f53303c, 20, detail::placed},  // row 20, at the tie zone's start
    {0x1.0adp+1, 0x1.000000cc85b25p+0, 1200, 0x4000ad3e737ed7a5, 20, detail::placed},  // row 20, at the tie zone's end
    {0x1.fad4ac19848adp+1, 0x1.000000cc85b25p+0, 1200, 0x400fadc16310b980, 20, detail::placed},  // row 20, just above the tie zone
    {0x1.0ffb53e67b753p+1, 0x1.000000cc85b25p+0, 1200, 0x4000fff4e7a4ce23, 20, detail::placed},  // row 20, the carry's edge, below
    {0x1p+1, 0x1.000000cc85b25p+0, 1200, 0x4000003beb9b57fd, 20, detail::placed},  // row 20, the carry's edge, at
    {0x1.0968ebb2f5e27p+0, 0x1.000000619ce69p+0, 700, 0x3ff096a006c22036, 43, detail::placed},  // row 43, just below the tie zone
    {0x1.627p+0, 0x1.000000619ce69p+0, 700, 0x3ff6271718bc13b5, 43, detail::placed},  // row 43, at the tie zone's start
    {0x1.9d9p+0, 0x1.000000619ce69p+0, 700, 0x3ff9d91af30f2ef9, 43, detail::placed},  // row 43, at the tie zone's end
    {0x1.f697144d0a1d9p+0, 0x1.000000619ce69p+0, 700, 0x3fff699205092263, 43, detail::placed},  // row 43, just above the tie zone
    {0x1.a6f8ebb2f5e27p+0, 0x1.000000619ce69p+0, 700, 0x3ffa6faa4b383909, 43, detail::placed},  // row 43, the carry's edge, below
    {0x1p+0, 0x1.000000619ce69p+0, 700, 0x3ff00010ae99163a, 43, detail::placed},  // row 43, the carry's edge, at
    {0x1.d942e43e07673p+1, 0x1.0000003c7e145p+0, 600, 0x400d943ea58f67a0, 70, detail::placed},  // row 70, just below the tie zone
    {0x1.e73p+1, 0x1.0000003c7e145p+0, 600, 0x400e7310dd163c06, 70, detail::placed},  // row 70, at the tie zone's start
    {0x1.18dp+1, 0x1.0000003c7e145p+0, 600, 0x40018d09b8590a80, 70, detail::placed},  // row 70, at the tie zone's end
    {0x1.26bd1bc1f898dp+1, 0x1.0000003c7e145p+0, 600, 0x40026bdbefdfdeee, 70, detail::placed},  // row 70, just above the tie zone
    {0x1.f212e43e07673p+1, 0x1.0000003c7e145p+0, 600, 0x400f213f816e054d, 70, detail::placed},  // row 70, the carry's edge, below
    {0x1p+1, 0x1.0000003c7e145p+0, 600, 0x40000008dc7a6cd8, 70, detail::placed},  // row 70, the carry's edge, at
    {0x1.9db5b5cbbae55p+1, 0x1.0000003042103p+0, 1000, 0x4009db6e66fcb57e, 88, detail::placed},  // row 88, just below the tie zone
    {0x1.655p+1, 0x1.0000003042103p+0, 1000, 0x4006551071ca8a93, 88, detail::placed},  // row 88, at the tie zone's start
    {0x1.9abp+1, 0x1.0000003042103p+0, 1000, 0x4009ab12e6a550b1, 88, detail::placed},  // row 88, at the tie zone's end
    {0x1.624a4a34451abp+1, 0x1.0000003042103p+0, 1000, 0x400624b4f17325c7, 88, detail::placed},  // row 88, just above the tie zone
    {0x1.3865b5cbbae55p+1, 0x1.0000003042103p+0, 1000, 0x40038669bd577402, 88, detail::placed},  // row 88, the carry's edge, below
    {0x1p+1, 0x1.0000003042103p+0, 1000, 0x4000000bc8254917, 88, detail::placed},  // row 88, the carry's edge, at
    {0x1.cd3p+1, 0x1.00000048cbca5p+0, 800, 0x400cd3199d32ea58, 58, detail::placed},  // row 58, at the tie zone's start
    {0x1.32dp+1, 0x1.00000048cbca5p+0, 800, 0x40032d110a488e1b, 58, detail::placed},  // row 58, at the tie zone's end
    {0x1p+0, 0x1.000008637bd06p+0, 2500, 0x3ff0051f8a09e5e0, 0, detail::placed},  // s = 2e+06
    {0x1.1492492492492p+0, 0x1.0000032a5f063p+0, 2597, 0x3ff14b4fcc1cdfd8, 0, detail::placed},  // s = 5.3e+06
    {0x1.0db6db6db6db7p+0, 0x1.000001f36a307p+0, 2694, 0x3ff0dcc7d67687e0, 0, detail::placed},  // s = 8.6e+06
    {0x1.fff0a191de87cp+0, 0x1.00000168ebef6p+0, 2791, 0x4000007afad258a8, 0, detail::placed},  // s = 1.19e+07, across 2
    {0x1.1b6db6db6db6ep+0, 0x1.0000011a904a9p+0, 2888, 0x3ff1b7b8066487b7, 0, detail::placed},  // s = 1.52e+07
    {0x1.66db6db6db6dcp+0, 0x1.000000e8290fap+0, 2985, 0x3ff66ea40b0fe548, 0, detail::placed},  // s = 1.85e+07
    {0x1.2924924924925p+0, 0x1.000000c504503p+0, 3082, 0x3ff292f53938b0c7, 0, detail::placed},  // s = 2.18e+07
    {0x1.fff7b33e4b03ep+0, 0x1.000000ab1d3e8p+0, 3179, 0x400000426834a3a6, 0, detail::placed},  // s = 2.51e+07, across 2
    {0x1.36db6db6db6dbp+0, 0x1.000000973b32cp+0, 3276, 0x3ff36e49bd76e4ce, 0, detail::placed},  // s = 2.84e+07
    {0x1.b924924924924p+0, 0x1.000000877ce8dp+0, 3373, 0x3ffb93096a94ce2b, 0, detail::placed},  // s = 3.17e+07
    {0x1.4492492492492p+0, 0x1.0000007ab69e3p+0, 3470, 0x3ff449a86205544a, 0, detail::placed},  // s = 3.5e+07
    {0x1.fff9e58ec0b1bp+0, 0x1.0000007023e02p+0, 3567, 0x40000030d4b3f068, 0, detail::placed},  // s = 3.83e+07, across 2
    {0x1.5249249249249p+0, 0x1.000000673e916p+0, 3664, 0x3ff5250c55035613, 0, detail::placed},  // s = 4.16e+07
    {0x1.05b6db6db6db7p+1, 0x1.0000005fa8027p+0, 3761, 0x40005bc782ed7658, 0, detail::placed},  // s = 4.49e+07
    {0x1.6p+0, 0x1.000000591b71dp+0, 3858, 0x3ff600736865c617, 0, detail::placed},  // s = 4.82e+07
    {0x1.fffaf79fdb131p+0, 0x1.0000005365bd8p+0, 3955, 0x4000002843cbb6d5, 0, detail::placed},  // s = 5.15e+07, across 2
    {0x1.6db6db6db6db7p+0, 0x1.0000004e6014bp+0, 4052, 0x3ff6dbdc7af98b36, 0, detail::placed},  // s = 5.48e+07
    {0x1.2edb6db6db6dcp+1, 0x1.00000049ec78p+0, 4149, 0x4002ee0f7240d09c, 0, detail::placed},  // s = 5.81e+07
    {0x1.7b6db6db6db6ep+0, 0x1.00000045f35bp+0, 4246, 0x3ff7b746e7e4f2b6, 0, detail::placed},  // s = 6.14e+07
    {0x1.fffb99dd2a9p+0, 0x1.0000004261ff5p+0, 4343, 0x4000002331b171a7, 0, detail::placed},  // s = 6.47e+07, across 2
    {0x1.8924924924924p+0, 0x1.0000003f2949ep+0, 4440, 0x3ff892b24a4ec511, 0, detail::placed},  // s = 6.8e+07
    {0x1.58p+1, 0x1.0000003c3cebap+0, 4537, 0x40058059a9a1d9d3, 0, detail::placed},  // s = 7.13e+07
    {0x1.96db6db6db6dcp+0, 0x1.0000003992c3p+0, 4634, 0x3ff96e1e610e581d, 0, detail::placed},  // s = 7.46e+07
    {0x1.fffc051f39416p+0, 0x1.000000372265fp+0, 4731, 0x4000001fd784e17a, 0, detail::placed},  // s = 7.79e+07, across 2
    {0x1.a492492492492p+0, 0x1.00000034e4c8ap+0, 4828, 0x3ffa498b002a614f, 0, detail::placed},  // s = 8.12e+07
    {0x1.8124924924924p+1, 0x1.00000032d3f8dp+0, 4925, 0x400812a51759d65f, 0, detail::placed},  // s = 8.45e+07
    {0x1.b249249249249p+0, 0x1.00000030eae95p+0, 5022, 0x3ffb24f808e2404d, 0, detail::placed},  // s = 8.78e+07
    {0x1.fffc514c4718bp+0, 0x1.0000002f25485p+0, 5119, 0x4000001d760a435a, 0, detail::placed},  // s = 9.11e+07, across 2
    {0x1p+0, 0x1.0000002fb8cbcp+0, 3100, 0x3ff000241e44f52e, 0, detail::placed},  // s = 9e+07
    {0x1.199999999999ap+0, 0x1.000000365dde6p+0, 3113, 0x3ff199c70d511f06, 0, detail::placed},  // s = 7.9e+07
    {0x1.3333333333333p+0, 0x1.0000003f2949ep+0, 3126, 0x3ff3336d0bb403af, 0, detail::placed},  // s = 6.8e+07
    {0x1.4cccccccccccdp+0, 0x1.0000004b59ad8p+0, 3139, 0x3ff4cd17def3f83e, 0, detail::placed},  // s = 5.7e+07
    {0x1.6666666666666p+0, 0x1.0000005d5e6d4p+0, 3152, 0x3ff666cafe697da9, 0, detail::placed},  // s = 4.6e+07
    {0x1p+1000, 0x1.fffffffffffffp+0, 40, 0x7ff0000000000000, 0, detail::placed},  // the widest factor, to infinity
    {0x1.5555555555555p+1023, 0x1.fffffffffffffp+0, 3, 0x7ff0000000000000, 0, detail::placed},  // to infinity at once
    {0x1.5555555555555p+0, 0x1.00000004p+0, 3000, 0x3ff555593d55b0dd, 0, detail::placed},  // a short fraction field
    {0x1.4p+0, 0x1.0000268acf135p+0, 3000, 0x3ff4236885db0154, 0, detail::placed},  // a fraction field of 34 bits
};
constexpr unsigned step_proof_length = sizeof step_proof / sizeof step_proof[0];
constexpr unsigned step_proof_sets[] = {most_step_lanes, most_step_lanes, 5};

template <unsigned N>
constexpr unsigned sum_of(const unsigned (&sets)[N]) {
    unsigned sum = 0;
    for (const unsigned set : sets) sum += set;
    return sum;
}
static_assert(sum_of(walk_proof_sets) == walk_proof_length);
static_assert(sum_of(step_proof_sets) == step_proof_length);

// The table, widest first. The avx512 walk takes avx512f alone; the ifma
// step block its multiplications and the masks of dq and vl besides.
const KernelEntry table[] = {
    {"avx512",
     {"avx512", WalkKernel::avx512, cpu::avx512f,
#if defined(ELIMIT_WALK_AVX512)
      &detail::avx512::blocks
#else
      nullptr
#endif
     },
     {"ifma", StepKernel::ifma, cpu::avx512f | cpu::avx512dq | cpu::avx512vl | cpu::avx512ifma,
#if defined(ELIMIT_STEP_IFMA)
      detail::step_block_ifma
#else
      nullptr
#endif
     }},
    {"avx2",
     {"avx2", WalkKernel::avx2, cpu::avx2,
#if defined(ELIMIT_WALK_AVX2)
      &detail::avx2::blocks
#else
      nullptr
#endif
     },
     {"avx2", StepKernel::avx2, cpu::avx2,
#if defined(ELIMIT_STEP_AVX2)
      detail::step_block_avx2
#else
      nullptr
#endif
     }},
    // aarch64: the neon walk; the step lanes are the scalar ones there.
    {"neon",
     {"neon", WalkKernel::neon, cpu::neon,
#if defined(ELIMIT_WALK_NEON)
      &detail::neon::blocks
#else
      nullptr
#endif
     },
     {"scalar", StepKernel::scalar, 0, detail::step_block_scalar}},
    {"scalar", {"scalar", WalkKernel::scalar, 0, nullptr}, {"scalar", StepKernel::scalar, 0, detail::step_block_scalar}},
};
constexpr unsigned table_length = sizeof table / sizeof table[0];

constexpr Kernels scalar_kernels{WalkKernel::scalar, StepKernel::scalar, nullptr, detail::step_block_scalar};

Kernels kernels = scalar_kernels;

const WalkPart* walk_part(WalkKernel kernel) {
    for (const KernelEntry& entry : table) {
        if (entry.walk.kernel == kernel) return &entry.walk;
    }
    return nullptr;
}

const StepPart* step_part(StepKernel kernel) {
    for (const KernelEntry& entry : table) {
        if (entry.step.kernel == kernel) return &entry.step;
    }
    return nullptr;
}

bool has(CpuFeatures features, CpuFeatures needs) { return (needs & ~features) == 0; }

// The proofs' lanes live here, not on the stack of the thread that proves:
// one proof at a time, at start-up.
WalkLanes proof_walk_lanes;
StepLanes proof_step_lanes;

// Lanes first to first + count walked together by the blocks: whether each
// gives its product within the bound of rounds.
bool proves(const detail::WalkBlocks& blocks, unsigned first, unsigned count) {
    WalkLanes& lanes = proof_walk_lanes;
    start_lanes_with(lanes, &blocks);
    for (unsigned i = 0; i < count; ++i) {
        const detail::ProofLane& lane = walk_proof[first + i];
        if (!add_lane(lanes, lane.e, lane.factor, lane.count)) return false;
    }
    unsigned rounds = 0;
    while (walk_lanes_round(lanes)) {
        if (++rounds == detail::most_walk_proof_rounds) return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!lane_done(lanes, i)) return false;
        if (arithmetic::binary64_bits(lane_product(lanes, i)) != walk_proof[first + i].product_bits) return false;
    }
    return true;
}

// Step lanes first to first + count stepped together by the block.
bool steps_prove(detail::StepBlock block, unsigned first, unsigned count) {
    StepLanes& lanes = proof_step_lanes;
    start_step_lanes_with(lanes, block);
    for (unsigned i = 0; i < count; ++i) {
        const detail::ProofLane& lane = step_proof[first + i];
        if (!add_step_lane(lanes, lane.e, lane.factor, lane.count)) return false;
    }
    unsigned rounds = 0;
    while (step_lanes_round(lanes)) {
        if (++rounds == detail::most_step_proof_rounds) return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!step_lane_done(lanes, i)) return false;
        if (arithmetic::binary64_bits(step_lane_product(lanes, i)) != step_proof[first + i].product_bits) return false;
    }
    return true;
}

}  // namespace

CpuFeatures this_cpu_features() {
    CpuFeatures features = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check of the CPU's feature flags; for a vector set it
    // also asks whether the system saves its registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) features |= cpu::avx2;
    if (__builtin_cpu_supports("avx512f")) features |= cpu::avx512f;
    if (__builtin_cpu_supports("avx512dq")) features |= cpu::avx512dq;
    if (__builtin_cpu_supports("avx512vl")) features |= cpu::avx512vl;
    if (__builtin_cpu_supports("avx512ifma")) features |= cpu::avx512ifma;
#elif defined(__aarch64__)
    // Advanced SIMD is part of every aarch64 CPU.
    features |= cpu::neon;
#endif
    return features;
}

KernelTable kernel_table() { return KernelTable{table, table_length}; }

Kernels choose_kernels(const KernelTable& kernel_table, CpuFeatures features, const KernelProofs& proofs) {
    Kernels chosen = scalar_kernels;
    for (unsigned i = 0; i < kernel_table.count; ++i) {
        const WalkPart& part = kernel_table.entry[i].walk;
        if (part.kernel == WalkKernel::scalar || part.blocks == nullptr || !has(features, part.needs)) continue;
        if (!proofs.walk(*part.blocks)) continue;
        chosen.walk = part.kernel;
        chosen.walk_blocks = part.blocks;
        break;
    }
    for (unsigned i = 0; i < kernel_table.count; ++i) {
        const StepPart& part = kernel_table.entry[i].step;
        if (part.kernel == StepKernel::scalar || part.block == nullptr || !has(features, part.needs)) continue;
        if (!proofs.step(part.block)) continue;
        chosen.step = part.kernel;
        chosen.step_block = part.block;
        break;
    }
    return chosen;
}

Kernels choose_kernels(CpuFeatures features) {
    return choose_kernels(kernel_table(), features, KernelProofs{walk_blocks_prove_themselves, step_block_proves_itself});
}

Kernels kernels_of(WalkKernel walk, StepKernel step) {
    Kernels chosen = scalar_kernels;
    const WalkPart* walk_kernel = walk_part(walk);
    if (walk_kernel != nullptr && walk_kernel->blocks != nullptr) {
        chosen.walk = walk;
        chosen.walk_blocks = walk_kernel->blocks;
    }
    const StepPart* step_kernel = step_part(step);
    if (step_kernel != nullptr && step_kernel->block != nullptr) {
        chosen.step = step;
        chosen.step_block = step_kernel->block;
    }
    return chosen;
}

void use_kernels(const Kernels& chosen) { kernels = chosen; }

const Kernels& kernels_in_use() { return kernels; }

bool walk_kernel_built(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return kernel == WalkKernel::scalar || (part != nullptr && part->blocks != nullptr);
}

bool walk_kernel_runs_here(WalkKernel kernel) {
    return walk_kernel_built(kernel) && has(this_cpu_features(), walk_part(kernel)->needs);
}

bool step_kernel_built(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr && part->block != nullptr;
}

bool step_kernel_runs_here(StepKernel kernel) {
    return step_kernel_built(kernel) && has(this_cpu_features(), step_part(kernel)->needs);
}

const char* walk_kernel_name(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return part != nullptr ? part->name : "unknown";
}

const char* step_kernel_name(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr ? part->name : "unknown";
}

bool walk_blocks_prove_themselves(const detail::WalkBlocks& blocks) {
    unsigned first = 0;
    for (const unsigned count : walk_proof_sets) {
        if (!proves(blocks, first, count)) return false;
        first += count;
    }
    return true;
}

bool step_block_proves_itself(detail::StepBlock block) {
    unsigned first = 0;
    for (const unsigned count : step_proof_sets) {
        if (!steps_prove(block, first, count)) return false;
        first += count;
    }
    return true;
}

namespace detail {

const WalkBlocks* walk_blocks_of(WalkKernel kernel) {
    const WalkPart* part = walk_part(kernel);
    return part != nullptr ? part->blocks : nullptr;
}

StepBlock step_block_of(StepKernel kernel) {
    const StepPart* part = step_part(kernel);
    return part != nullptr ? part->block : nullptr;
}

const ProofLane* walk_proof_lanes(unsigned& count) {
    count = walk_proof_length;
    return walk_proof;
}

const ProofLane* step_proof_lanes(unsigned& count) {
    count = step_proof_length;
    return step_proof;
}

}  // namespace detail

}  // namespace approximation
