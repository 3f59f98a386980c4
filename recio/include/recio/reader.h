// The record reader: physical records (rdbuf, rdskip), the search for a
// matching record (recget), the next record or its label (fbuffin), and the
// level scan of a file's first field (filev). What is read is turned into
// host form: label words in their places, character words in their natural
// byte order, a level written by the 32-bit word model made negative again.
// Data sections stay packed (recpack.h unpacks them).
#pragma once

#include <cstdint>
#include <span>

// The host form that the reads below give, for readers that take a
// record's bytes from the file themselves (each word already in the host's
// byte order): label_intake turns the label record `rec` into host form in
// ibuf words 1 to 8 (the words gathered for the word model, kind and name
// in natural byte order, a 32-bit negative level made negative again; `rec`
// may be ibuf itself); data_intake then turns the nread data words from
// element 9 on into host form (character data byte-reversed, the halves of
// reals exchanged in the 32-bit word model), npack being lblchk's.
void label_intake(std::span<std::int64_t> ibuf, std::span<const std::int64_t> rec);
void data_intake(std::span<std::int64_t> ibuf, std::int64_t npack, std::int64_t nread);

// Reads the next physical record of unit nf into ibuf: its first
// max(length, 0) words, the rest of the record skipped. ok true on success;
// at the end of the file ok false and length 0; on a read error (a record
// shorter than length words included) ok false and length unchanged. A
// length beyond ibuf's size is never stored past it: the run ends with
// xit("RDBUF", -1) after a line naming the two sizes. Prints nothing else.
void rdbuf(std::int64_t nf, std::span<std::int64_t> ibuf, std::int64_t& length, bool& ok);
// Skips the next physical record without transferring its data. Same ok and
// length rules as rdbuf.
void rdskip(std::int64_t nf, std::int64_t& length, bool& ok);

// Finds the next record of unit |nfl| (rewound first when nfl < 0) whose
// label matches kind, nstep, name and level (-1 a wildcard for each; name 0
// or "NEXT" matches any step, name and level; name "  -1" is -1), and reads
// its label and data section into ibuf. A record that does not match costs
// its label read and a skip. ok false at the end of the file or on a read
// error, with nothing in the listing (a file that ends between a label
// record and its data record is named on the standard error stream, as the
// unit I/O layer names a damaged record). A matching record whose data need more than maxpk words
// (or than ibuf holds) prints the buffer line and ends the run with
// xit("RECGET", -1).
void recget(std::int64_t nfl, std::int64_t kind, std::int64_t nstep, std::int64_t name,
            std::int64_t level, std::span<std::int64_t> ibuf, std::int64_t maxpk, bool& ok);

// Reads the next record of unit |iu| into ibuf, which holds |imax| elements,
// label included; with imax < 0 only the label (the data record skipped when
// iu > 0, left unread for a following call with iu < 0 and imax > 0).
// k: -2 filled exactly or label only, -1 shorter than the buffer, 0 end of
// file before a label, 1 longer than the buffer (read in part, warning),
// 2 read error or end inside a record (warning). len: the record's size in
// ibuf elements. |imax| beyond ibuf's size counts as ibuf's size. iu = 0,
// or an ibuf without room for the 8 label words, ends the run with
// xit("FBUFFIN", -1).
void fbuffin(std::int64_t iu, std::span<std::int64_t> ibuf, std::int64_t imax, std::int64_t& k,
             std::int64_t& len);

// The data record of the label that fbuffin(-iu, ibuf, -8, k, len) has just
// read, for a reader that decides from the label whether it wants the
// values. The outcome is always that of fbuffin(iu, ibuf, -8, k, len),
// which passes over the data record: k = 2 (and its warning) when the
// record cannot be passed over, otherwise k < 2. With imax > 0 the data
// are read into ibuf as fbuffin(-iu, ibuf, imax, k, len) reads them, k and
// len as it sets them, whole = true; a data record that holds fewer words
// than its label says is passed over, with whole = false and nothing said
// (fbuffin would report it as a read error). With imax <= 0 the record is
// passed over, whole = false.
void fbuffin_data(std::int64_t iu, std::span<std::int64_t> ibuf, std::int64_t imax, std::int64_t& k,
                  std::int64_t& len, bool& whole);

// Collects the levels of the first field of unit |nfl| (rewound first when
// nfl > 0): the levels of the records after any leading "LABL" and "CHAR"
// records, up to the first repeat of the first level, a "LABL" or "CHAR"
// record, or the end. nlev counts them all; at most levels.size() are
// stored. On return ibuf holds the label of the first record that is
// neither "LABL" nor "CHAR" (when there is one), and the unit is rewound.
// A record that cannot be read (cut short, or a damaged frame: not the
// clean end of the file) ends the run during the scan, after fbuffin's
// warning in the listing and the unit I/O layer's report on the standard
// error stream: unitio::end_after_read_failure, status 2, nothing written.
void filev(std::span<std::int64_t> levels, std::int64_t& nlev, std::span<std::int64_t> ibuf,
           std::int64_t nfl);
