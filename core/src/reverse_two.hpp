// rfind_two and rfind_three: the last offset p with haystack[p .. p + 1] ==
// (b0, b1), or haystack[p .. p + 2] == (b0, b1, b2).
//
// The 16-byte variants, and the wide ones on short ranges, take the walk from
// the end of rfind_one (reverse_one.hpp) with a needle of two or three bytes:
// each byte compared with the vector loaded one byte further than the one
// before, the compares ANDed, so that lane j of the block at b is set when
// position b + j matches; every needle byte at every position.
//
// A wide variant's range of 5W + K - 1 bytes or more (K the needle's length)
// walks down as find_two and find_three walk up (two.hpp, three.hpp): the
// last 2W positions in two steps, then the sieve walking down (sieve.hpp,
// kBackwards) from the first offset at or above the lower step at which the
// rarest byte's loads are W-aligned (the positions above it are known not
// to match). The rarest byte by rank is tested alone when text does
// not use it, or on a guess in a range of kLoneGuessFrom bytes or more
// (lone_guess), the others checked on the blocks it lets through; rfind_three
// then tests its two rarer bytes; after too many false alarms every needle
// byte at every position, down to the start. Reading each vector once or
// twice rather than two or three times per step matters most out of L1,
// where a load that straddles two lines costs most (rfind_no_match/m=2 and
// m=3 at 1 MiB; core/TUNING.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_rank.hpp"
#include "filter_policy.hpp"
#include "probe.hpp"
#include "qarvo/search.hpp"
#include "reverse_one.hpp"
#include "sieve.hpp"

namespace qarvo::detail {
inline namespace QARVO_ISA_NAMESPACE {

// A wide variant's range of at least 5W + 1 bytes whose last 2W positions
// do not match, from `lower` = n - 1 - 2W down. Out of line and reached by a
// tail call, as find_two_long; so is its copy for a guessed lone byte.
template <class V, bool kGuess = false>
[[gnu::noinline]] SearchResult rfind_two_long(const std::uint8_t* data, std::size_t n,
                                              std::uint8_t b0, std::uint8_t b1) noexcept {
    const NeedleBytes<2> ranked = two_by_rank(b0, b1);
    const NeedleByte& rarer = ranked.at[0];
    const NeedleByte& other = ranked.at[1];
    const std::uint8_t rank = kByteRank.of[rarer.value];
    std::size_t end = aligned_end_at_or_above<V>(data, n - 1 - 2 * V::kWidth, rarer.offset);
    SearchResult found = SearchResult::not_found();
    if constexpr (kGuess) {
        QARVO_PROBE_PATH(kSieveGuessedLoneByte);
    }
    if ((kGuess || rank < kAlienRank) &&
        sieve<V, 1, 1, true>(data, n, 2, end, {{rarer}}, {{other}},
                             kGuess ? kGuessAlarmSlack : kAlarmSlack, found)) {
        return found;
    }
    if (sieve<V, 2, 0, true>(data, n, 2, end, {{rarer, other}}, {}, kNeverGiveUp, found)) {
        return found;
    }
    const std::uint8_t bytes[2] = {b0, b1};
    return last_below<V, 2>(data, n, end, ShortNeedle<V, 2>::of(bytes));
}

// The same for three bytes from n - 2 - 2W down, at least 5W + 2 bytes.
template <class V, bool kGuess = false>
[[gnu::noinline]] SearchResult rfind_three_long(const std::uint8_t* data, std::size_t n,
                                                std::uint8_t b0, std::uint8_t b1,
                                                std::uint8_t b2) noexcept {
    const NeedleBytes<3> ranked = three_by_rank(b0, b1, b2);
    const NeedleByte(&by_rank)[3] = ranked.at;
    const std::uint8_t rank = kByteRank.of[by_rank[0].value];
    std::size_t end = aligned_end_at_or_above<V>(data, n - 2 - 2 * V::kWidth, by_rank[0].offset);
    SearchResult found = SearchResult::not_found();
    if constexpr (kGuess) {
        QARVO_PROBE_PATH(kSieveGuessedLoneByte);
    }
    if ((kGuess || rank < kAlienRank) &&
        sieve<V, 1, 2, true>(data, n, 3, end, {{by_rank[0]}}, {{by_rank[1], by_rank[2]}},
                             kGuess ? kGuessAlarmSlack : kAlarmSlack, found)) {
        return found;
    }
    if (sieve<V, 2, 1, true>(data, n, 3, end, {{by_rank[0], by_rank[1]}}, {{by_rank[2]}},
                             kAlarmSlack, found)) {
        return found;
    }
    // Both gave up: every byte is common in this data.
    const std::uint8_t bytes[3] = {b0, b1, b2};
    return last_below<V, 3>(data, n, end, ShortNeedle<V, 3>::of(bytes));
}

// A wide variant's range of at least 5W + K - 1 bytes: its last 2W
// positions in two steps, then the walk of rfind_two_long or
// rfind_three_long. Out of line, so that the shorter ranges reach the walk
// from the end with no frame or setup of this path's: inline, it slowed
// rfind_two of 40 and 64 bytes (rfind_no_match/m=2/qarvo/n=64).
template <class V, std::size_t K>
[[gnu::noinline]] SearchResult rfind_from_last_steps(const std::uint8_t* data, std::size_t n,
                                                     const std::uint8_t (&bytes)[K]) noexcept {
    static_assert(K == 2 || K == 3);
    constexpr std::size_t W = V::kWidth;
    const ShortNeedle<V, K> needle = ShortNeedle<V, K>::of(bytes);
    const std::size_t upper = n - (K - 1) - W;
    if (const typename V::Mask m = short_needle_mask<V, K>(data, n, upper, needle); V::any(m)) {
        return SearchResult::at(upper + V::highest(m));
    }
    if (const typename V::Mask m = short_needle_mask<V, K>(data, n, upper - W, needle); V::any(m)) {
        return SearchResult::at(upper - W + V::highest(m));
    }
    std::uint8_t rarest = kByteRank.of[bytes[0]];
    for (std::size_t k = 1; k < K; ++k) {
        rarest = kByteRank.of[bytes[k]] < rarest ? kByteRank.of[bytes[k]] : rarest;
    }
    const bool guess = n >= kLoneGuessFrom && lone_guess(rarest);
    if constexpr (K == 2) {
        return guess ? rfind_two_long<V, true>(data, n, bytes[0], bytes[1])
                     : rfind_two_long<V>(data, n, bytes[0], bytes[1]);
    } else {
        return guess ? rfind_three_long<V, true>(data, n, bytes[0], bytes[1], bytes[2])
                     : rfind_three_long<V>(data, n, bytes[0], bytes[1], bytes[2]);
    }
}

template <class V, class... Narrower>
SearchResult rfind_two(ByteRange haystack, std::uint8_t b0, std::uint8_t b1) noexcept {
    const std::uint8_t bytes[2] = {b0, b1};
    if constexpr (is_wide<V>) {
        if (haystack.size >= 5 * V::kWidth + 1) {
            return rfind_from_last_steps<V, 2>(haystack.data, haystack.size, bytes);
        }
    }
    return rfind_short_needle<2, V, Narrower...>(haystack, bytes);
}

template <class V, class... Narrower>
SearchResult rfind_three(ByteRange haystack, std::uint8_t b0, std::uint8_t b1,
                         std::uint8_t b2) noexcept {
    const std::uint8_t bytes[3] = {b0, b1, b2};
    if constexpr (is_wide<V>) {
        if (haystack.size >= 5 * V::kWidth + 2) {
            return rfind_from_last_steps<V, 3>(haystack.data, haystack.size, bytes);
        }
    }
    return rfind_short_needle<3, V, Narrower...>(haystack, bytes);
}

}  // namespace QARVO_ISA_NAMESPACE
}  // namespace qarvo::detail
