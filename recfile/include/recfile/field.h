// Field get and put: the calls through which programs read and write fields
// as arrays of reals.
#pragma once

#include <cstdint>
#include <span>

// recget, then (when a record was found) recup2 into g. g is left untouched
// when ok is false. g holds the values of the record (recup2 refuses more).
void getfld2(std::int64_t nf, std::span<double> g, std::int64_t kind, std::int64_t nstep,
             std::int64_t name, std::int64_t level, std::span<std::int64_t> ibuf,
             std::int64_t maxpk, bool& ok);

// recpk2 of g into ibuf, then recput; label words 1 to 8 of ibuf come back
// exactly as the caller set them, the data section holds what was written.
// For densities of 2 and above g holds the decoded values afterwards.
void putfld2(std::int64_t nf, std::span<double> g, std::span<std::int64_t> ibuf,
             std::int64_t maxpk);

// putfld2 of values the caller does not look at again: the same record,
// label and messages, g left as it is (recpk2_const).
void putfld2_const(std::int64_t nf, std::span<const double> g, std::span<std::int64_t> ibuf,
                   std::int64_t maxpk);
