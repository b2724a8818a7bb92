// The wide variants' main loop for two- and three-byte needles: some needle
// bytes are tested at every position, the others only in the blocks where
// that test lets a position through.
//
// Testing every needle byte at every position costs a load per byte and
// vector, and all but one of those loads straddle two cache lines, which
// bound find_three by its loads (1 MiB of English text against a read pass;
// core/TUNING.md). So the search tests the one or two needle bytes
// likely rarest in the data (byte_rank.hpp) and checks the rest on the
// blocks that pass, a rare event when those bytes are rare. When they are
// not (a block with a candidate that the check rejects is a false alarm,
// and a mispredicted branch), the loop gives up after a bounded number of
// false alarms and the caller goes on with a filter that tests more bytes.
// Every occurrence passes every filter, so only speed depends on the choice.
// rfind_two and rfind_three walk down through the same loop (kBackwards).
// Reached through two.hpp, three.hpp and reverse_two.hpp, after vector.hpp.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "byte_rank.hpp"
#include "filter_policy.hpp"
#include "probe.hpp"
#include "qarvo/search.hpp"
#include "vector.hpp"

namespace qarvo::detail {
inline namespace QARVO_ISA_NAMESPACE {

// A needle byte and its offset in the needle.
struct NeedleByte {
    std::size_t offset;
    std::uint8_t value;
};

// N of them (none for N = 0). A plain array, not std::array, whose member
// functions an unoptimised build would share between the variants' TUs.
template <std::size_t N>
struct NeedleBytes {
    NeedleByte at[N == 0 ? 1 : N];
};

// The bytes of a two-byte needle, the rarer by rank (byte_rank.hpp) first;
// on equal ranks the first byte.
[[gnu::always_inline]] inline NeedleBytes<2> two_by_rank(std::uint8_t b0,
                                                         std::uint8_t b1) noexcept {
    const std::size_t rare = kByteRank.of[b1] < kByteRank.of[b0] ? 1 : 0;
    return {{{rare, rare == 0 ? b0 : b1}, {1 - rare, rare == 0 ? b1 : b0}}};
}

// The bytes of a three-byte needle, rarest first by rank (byte_rank.hpp);
// equal ranks keep their order. Each key is rank * 4 + offset, so sorting
// the keys sorts both, in registers (an array of bytes sorted through
// memory costs more than a short search).
[[gnu::always_inline]] inline NeedleBytes<3> three_by_rank(std::uint8_t b0, std::uint8_t b1,
                                                           std::uint8_t b2) noexcept {
    const std::uint32_t packed =
        std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16;
    const std::uint32_t k0 = std::uint32_t{kByteRank.of[b0]} * 4;
    const std::uint32_t k1 = std::uint32_t{kByteRank.of[b1]} * 4 + 1;
    const std::uint32_t k2 = std::uint32_t{kByteRank.of[b2]} * 4 + 2;
    // Plain comparisons, not std::min/max: an unoptimised build would emit
    // those as functions shared with other variants' TUs (see vector.hpp).
    const std::uint32_t low01 = k0 < k1 ? k0 : k1;
    const std::uint32_t high01 = k0 < k1 ? k1 : k0;
    const std::uint32_t lowest = low01 < k2 ? low01 : k2;
    const std::uint32_t highest = high01 < k2 ? k2 : high01;
    const auto byte_of = [packed](std::uint32_t key) noexcept {
        const std::size_t offset = key % 4;
        return NeedleByte{offset, static_cast<std::uint8_t>(packed >> (8 * offset))};
    };
    return {{byte_of(lowest), byte_of(k0 ^ k1 ^ k2 ^ lowest ^ highest), byte_of(highest)}};
}

// False alarms a sieve loop tolerates: kAlarmSlack, plus one per
// kPassesPerAlarm passes of 4 W positions. A pass costs about as much as
// one mispredicted branch, and testing one byte more costs a load per
// vector, so one alarm in eight passes is about where the narrower filter
// stops paying.
inline constexpr std::size_t kAlarmSlack = 16;
inline constexpr std::size_t kPassesPerAlarm = 8;

// The slack of a lone byte tested on a guess (kLoneGuessRank): one that
// text does use, so when the guess is wrong every pass is a false alarm
// and a mispredicted branch, which a short range pays for at once.
inline constexpr std::size_t kGuessAlarmSlack = 4;

// Whether the rarest needle byte, of rank `rank`, is one to test alone on a
// guess in a range of kLoneGuessFrom bytes or more (kLoneGuessRank): text
// uses it, but rarely.
constexpr bool lone_guess(std::uint8_t rank) noexcept {
    return rank >= kAlienRank && rank < kLoneGuessRank;
}

// The slack of a sieve that never gives up: the last filter of a search.
inline constexpr std::size_t kNeverGiveUp = ~std::size_t{0};

// Whether a sieve that tests all three bytes of a three-byte needle takes
// the second and third out of each vector and the next with shifts rather
// than loading them at offsets 1 and 2: where a vector is a whole cache line,
// so that every unaligned load straddles two; AVX2's loads straddle a line
// every other time, and there the loads are faster (an absent needle of
// common letters through 1 MiB of English text; core/TUNING.md).
template <class V>
inline constexpr bool shifts_three_bytes = V::kWidth >= 64;

// The bytes one pass of the sieve reads from its first position on: its 4W
// positions and the span - 1 bytes after them, or 5W when it shifts three
// tested bytes out of each vector and the next.
template <class V, std::size_t kTested>
inline std::size_t sieve_reach(std::size_t span) noexcept {
    return kTested == 3 && shifts_three_bytes<V> ? 5 * V::kWidth : 4 * V::kWidth + span - 1;
}

// The wide main loop from position i on, for a needle of `span` bytes:
// the kTested needle bytes `tested` (one or two, or all three bytes of a
// three-byte needle in order) tested at every position, the kChecked bytes
// `checked` in the blocks that pass. Returns true with
// the first match in `found` when one lies in the positions it covers.
// Returns false when fewer than sieve_reach bytes remain, or once the false
// alarms exceed the budget above with `slack` (kAlarmSlack or
// kGuessAlarmSlack; kNeverGiveUp: never); `i` is then
// the first position not yet tested. Each pass tests positions
// i .. i + 4W - 1 and reads no byte at or beyond i + sieve_reach.
//
// kBackwards: the same loop walking down for rfind_two and rfind_three
// (reverse_two.hpp), with one or two tested bytes. `i` is then the end of
// the positions not yet tested; each pass tests i - 4W .. i - 1, returns
// the last match among them, and reads no byte at or beyond i + span - 1
// (precondition: i + span - 1 <= n). It returns false when fewer than 4W
// positions remain below `i`, or on giving up, with `i` the end of the
// positions not yet tested.
template <class V, std::size_t kTested, std::size_t kChecked, bool kBackwards = false>
[[gnu::always_inline]] inline bool sieve(const std::uint8_t* data, std::size_t n, std::size_t span,
                                         std::size_t& i, const NeedleBytes<kTested>& tested,
                                         const NeedleBytes<kChecked>& checked, std::size_t slack,
                                         SearchResult& found) noexcept {
    static_assert(kTested >= 1 && kTested <= 3);
    static_assert(!kBackwards || kTested <= 2);
    // Three tested bytes are a three-byte needle's, in order (see lanes_at).
    assert(kTested < 3 || (span == 3 && tested.at[0].offset == 0 && tested.at[1].offset == 1 &&
                           tested.at[2].offset == 2));
    using Mask = typename V::Mask;
    using Vec = typename V::Vec;
    constexpr std::size_t W = V::kWidth;
    const std::size_t start = i;
    std::size_t alarms = 0;
    const Vec a = V::splat(tested.at[0].value);
    const Vec b = V::splat(tested.at[kTested > 1 ? 1 : 0].value);
    const Vec third = V::splat(tested.at[kTested - 1].value);
    // One or two tested bytes: their compare masks, also on AVX-512, which
    // has byte differences (has_byte_diff): there a pair's second compare
    // runs under the first one's mask, and a block's four masks fold with
    // ORs of mask registers. Differences (an XOR, a vpternlog and a vpminub
    // a vector) read slower on Intel (no_match/m=2/qarvo/n=4096 and
    // n=1048576, and the pairs of common letters in core/TUNING.md). On Zen 4,
    // where the masks cost more, the route of two variants takes find_two and
    // find_three from the AVX2 variant before this loop makes a second pass.
    const auto lanes_at = [&](std::size_t at) noexcept -> Mask {
        const Vec x = load_at<V>(data, n, at + tested.at[0].offset);
        if constexpr (kTested == 1) {
            return V::eq(x, a);
        } else if constexpr (kTested == 2) {
            return V::and_(V::eq(x, a), V::eq(load_at<V>(data, n, at + tested.at[1].offset), b));
        } else {
            // All three bytes of a three-byte needle, at offsets 0, 1 and 2.
            if constexpr (shifts_three_bytes<V>) {
                // The next vector is the next test's own (see sieve_reach).
                const Vec next = load_at<V>(data, n, at + W);
                return V::and_(V::and_(V::eq(x, a), V::eq(V::template shifted<1>(x, next), b)),
                               V::eq(V::template shifted<2>(x, next), third));
            } else {
                return V::and_(V::and_(V::eq(x, a), V::eq(load_at<V>(data, n, at + 1), b)),
                               V::eq(load_at<V>(data, n, at + 2), third));
            }
        }
    };
    // Three tested bytes with shifts, where the backend has byte differences:
    // the shifts take two shuffles each on the port that compares into mask
    // registers need too, so there the differences of a block fold by their
    // minimum and take one test (find_three of a needle of common bytes
    // through 1 MiB of JSON, "5. " of compare_real.py; core/TUNING.md).
    constexpr bool kTripleDiff = kTested == 3 && shifts_three_bytes<V> && has_byte_diff<V>;
    const auto triple_diff_at = [&](std::size_t at) noexcept {
        if constexpr (kTripleDiff) {
            const Vec x = load_at<V>(data, n, at);
            const Vec next = load_at<V>(data, n, at + W);
            return triple_diff<V>(x, a, V::template shifted<1>(x, next), b,
                                  V::template shifted<2>(x, next), third);
        } else {
            (void)at;
            return Vec{};
        }
    };
    // Whether any position of the block of 4W at `at` passes the tested
    // bytes; their masks in `l` when one does.
    const auto block_passes = [&](std::size_t at, Mask(&l)[4]) noexcept -> bool {
        if constexpr (kTripleDiff) {
            const Vec d0 = triple_diff_at(at);
            const Vec d1 = triple_diff_at(at + W);
            const Vec d2 = triple_diff_at(at + 2 * W);
            const Vec d3 = triple_diff_at(at + 3 * W);
            if (!V::any(V::zero_lanes(V::min_diff(V::min_diff(d0, d1), V::min_diff(d2, d3)))))
                [[likely]] {
                return false;
            }
            l[0] = V::zero_lanes(d0);
            l[1] = V::zero_lanes(d1);
            l[2] = V::zero_lanes(d2);
            l[3] = V::zero_lanes(d3);
            return true;
        } else {
            l[0] = lanes_at(at);
            l[1] = lanes_at(at + W);
            l[2] = lanes_at(at + 2 * W);
            l[3] = lanes_at(at + 3 * W);
            return any_of_four<V>(l[0], l[1], l[2], l[3]);
        }
    };
    const auto checked_at = [&](Mask m, std::size_t at) noexcept -> Mask {
        if constexpr (kChecked > 0) {
            for (std::size_t c = 0; c < kChecked; ++c) {
                const NeedleByte& check = checked.at[c];
                m = V::and_(m,
                            V::eq(load_at<V>(data, n, at + check.offset), V::splat(check.value)));
            }
        }
        return m;
    };
    // Whether the false alarms so far exceed the budget after `passed`
    // bytes of passes.
    const auto gives_up = [&](std::size_t passed) noexcept {
        return slack != kNeverGiveUp && alarms > slack + passed / (4 * W * kPassesPerAlarm);
    };
    if constexpr (kBackwards) {
        assert(i <= n && span - 1 <= n - i);
        while (i >= 4 * W) {
            const std::size_t at = i - 4 * W;
            prefetch_behind<4 * W>(data, n, at);
            if (Mask l[4]; block_passes(at, l)) [[unlikely]] {
                const Mask m0 = checked_at(l[0], at);
                const Mask m1 = checked_at(l[1], at + W);
                const Mask m2 = checked_at(l[2], at + 2 * W);
                const Mask m3 = checked_at(l[3], at + 3 * W);
                if (std::size_t offset; last_of_four<V>(m0, m1, m2, m3, offset)) {
                    found = SearchResult::at(at + offset);
                    return true;
                }
                ++alarms;
                if (gives_up(start - i)) {
                    QARVO_PROBE_PATH(kSieveGaveUp);
                    i = at;
                    return false;
                }
            }
            i = at;
        }
        return false;
    }
    const std::size_t reach = sieve_reach<V, kTested>(span);
    while (n - i >= reach) {
        prefetch_ahead<4 * W>(data, n, i);
        if (Mask l[4]; block_passes(i, l)) [[unlikely]] {
            const Mask m0 = checked_at(l[0], i);
            const Mask m1 = checked_at(l[1], i + W);
            const Mask m2 = checked_at(l[2], i + 2 * W);
            const Mask m3 = checked_at(l[3], i + 3 * W);
            if (std::size_t offset; first_of_four<V>(m0, m1, m2, m3, offset)) {
                found = SearchResult::at(i + offset);
                return true;
            }
            ++alarms;
            if (gives_up(i - start)) {
                QARVO_PROBE_PATH(kSieveGaveUp);
                i += 4 * W;
                return false;
            }
        }
        i += 4 * W;
    }
    return false;
}

}  // namespace QARVO_ISA_NAMESPACE
}  // namespace qarvo::detail
