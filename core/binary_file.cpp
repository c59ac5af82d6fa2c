/*
 * Implements a buffered file over either a raw descriptor or a zlib gzip handle; while open,
 * exactly one of fd_ and gz_ is set. A single buffer serves both directions: a reader keeps held_
 * valid bytes with pos_ as its cursor, a writer keeps pos_ pending bytes, and bufStart_ is the
 * logical position of the buffer's first byte, so Tell is bufStart_ + pos_ either way. Reads
 * refill through Fill and RawRead, clamped by ReadLimit to a plain file's size at Open; writes
 * drain through WriteOut and RawWrite, which throw on failure. Chained integers carry seven bits
 * per byte with the high bit marking continuation; the signed form keeps the sign in bit 0 of the
 * first byte and six magnitude bits above it.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "core/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/input_file.h"
#include "core/io_watch.h"
#include "core/message.h"
#include "core/output_file.h"

// _FILE_OFFSET_BITS must be defined before the first system header, so these asserts catch a build
// where it came too late or was overridden.
static_assert(sizeof(off_t) == 8, "files beyond 2 GB need 64-bit offsets");
static_assert(sizeof(gztell(static_cast<gzFile>(nullptr))) == 8,
              "gzip positions beyond 2 GB need the 64-bit zlib interface");

namespace {

// gz_ is held as void * in the header; every zlib call goes through this cast.
gzFile Gz(void *p) {
    return static_cast<gzFile>(p);
}

[[noreturn]] void ThrowChainedFormat() {
    throw Error("Wrong Chained Integer format", ErrorDomain::BinaryIn, 0);
}

void Reverse(unsigned char *p, int n) {
    std::reverse(p, p + n);
}

// Word-at-a-time chained integers: eight buffered bytes are handled as one little-endian word,
// which avoids a mispredicted branch per byte on mixed lengths.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordCoding = true;
#else
constexpr bool kWordCoding = false;
#endif

// Continuation bits for the first len - 1 bytes.
uint64_t MoreBits(int len) {
    // Example: len 3 keeps the low 16 bits, giving 0x8080, so the first two bytes carry a
    // continuation bit and the third stops; len 1 gives 0.
    return 0x80808080ULL & ((uint64_t{1} << (8 * (len - 1))) - 1);
}

int BitLength(uint32_t v) {
    // OR-ing in 1 avoids clz of zero, which is undefined; 0 then counts as one bit and encodes in
    // one byte.
    return 32 - __builtin_clz(v | 1);
}

}  // namespace

BinaryFile::BinaryFile() : BinaryFile(std::string(), false, false) {}

BinaryFile::BinaryFile(const std::string &name, bool writing, bool gzip)
    : name_(name), writing_(writing), gzip_(gzip) {
    // capacity_ already defaults to kBufferSize, matching this allocation.
    buffer_ = static_cast<unsigned char *>(std::malloc(kBufferSize));
    if (!buffer_) OutOfMemory();
}

BinaryFile::~BinaryFile() {
    if (IsOpen()) {
        try {
            Close();
        } catch (const Error &) {
        }
    }
    std::free(buffer_);
}

void BinaryFile::Assign(const std::string &name, bool writing, bool gzip) {
    // Close may throw; the old name and mode then stay in place.
    Close();
    name_ = name;
    writing_ = writing;
    gzip_ = gzip;
    openMode_ = kBinary;
}

void BinaryFile::SetBufferSize(int bytes) {
    // A resize while open is ignored because the buffer holds live bytes and the cursors index
    // into it. The new block is allocated before the old is freed, so a failed allocation leaves
    // the old buffer intact.
    if (bytes == capacity_ || IsOpen()) return;
    unsigned char *fresh = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
    if (!fresh) OutOfMemory();
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = bytes;
}

bool BinaryFile::Open() {
    if (IsOpen()) Close();
    // Any handle was released by Close above; the cursors and size start over for the new handle.
    pos_ = held_ = 0;
    bufStart_ = 0;
    fileSize_ = 0;
    readError_ = false;
    notRegular_ = false;
    const bool append = (openMode_ & kAppend) != 0;
    int fd = -1;
    if (!writing_) {
        const InputOpen opened = OpenInputFile(name_, fd);
        notRegular_ = opened == InputOpen::kNotRegular;
        if (opened != InputOpen::kOpened) return false;
    }
    if (writing_) {
        int flags = O_CREAT | (append ? O_APPEND : O_TRUNC);
        // Exclusive replaces the flags wholly: no append or truncate is needed for a file that
        // must not yet exist, and O_NOFOLLOW refuses a symbolic link at the name.
        if (openMode_ & kExclusive) flags = O_CREAT | O_EXCL | O_NOFOLLOW;
        fd = OpenOutputFile(name_, flags);
        if (fd < 0) return false;
    }
    // The gzip path returns before fd_ is set: from here the descriptor belongs to the gzip
    // handle, and gzclose in ReleaseHandle closes it.
    if (gzip_) {
        // Level 1: the library's data files favour speed over size.
        gzFile f = gzdopen(fd, writing_ ? (append ? "ab1" : "wb1") : "rb");
        if (!f) {
            ::close(fd);
            return false;
        }
        // zlib accepts gzbuffer only before the first read or write, hence right after opening.
        gzbuffer(f, 64 * 1024);
        gz_ = f;
        return true;
    }
    if (writing_) {
        if (append) {
            off_t end = ::lseek(fd, 0, SEEK_END);
            // A FIFO has no end to count from.
            if (end < 0 && errno == ESPIPE) end = 0;
            if (end < 0) {
                ::close(fd);
                return false;
            }
            // An appending writer starts its positions at the current end, so Tell reports offsets
            // in the whole file.
            bufStart_ = end;
        }
    } else {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        // Kept for ReadLimit: a plain reader never reads past the size seen here, even if the file
        // grows.
        fileSize_ = st.st_size;
    }
    fd_ = fd;
    return true;
}

int BinaryFile::ReleaseHandle() {
    int err = 0;
    if (gz_) {
        int rc = gzclose(Gz(gz_));
        // Z_ERRNO means errno tells the cause; any other failure, or an errno of 0, is reported as
        // EIO.
        if (rc != Z_OK) err = rc == Z_ERRNO && errno ? errno : EIO;
        gz_ = nullptr;
    }
    if (fd_ >= 0) {
        // Linux releases the descriptor even when close reports an error; never retry it.
        if (::close(fd_) != 0 && errno != EINTR) err = errno;
        fd_ = -1;
    }
    // Nothing buffered survives a release, so IsOpen and Buffered both read as empty afterwards.
    pos_ = held_ = 0;
    return err;
}

void BinaryFile::Close() {
    if (!IsOpen()) return;
    if (writing_ && pos_ > 0) {
        try {
            WriteOut();
        } catch (const Error &) {
            // The handle is released before rethrowing so that the object ends closed even when
            // the final write fails.
            ReleaseHandle();
            throw;
        }
    }
    int err = ReleaseHandle();
    // Errors from closing a reader are ignored; only a writer can lose data at close.
    if (err && writing_) ThrowWriteError("close", err);
}

void BinaryFile::Flush() {
    if (!IsOpen() || !writing_) return;
    WriteOut();
    if (gzip_) {
        // Z_SYNC_FLUSH makes the compressed stream decodable up to this point without ending it.
        int rc = gzflush(Gz(gz_), Z_SYNC_FLUSH);
        if (rc != Z_OK) ThrowWriteError("flush", rc == Z_ERRNO ? errno : EIO);
    }
}

// An err of 0 is shown as EIO's text but passed through unchanged as the error's code.
void BinaryFile::ThrowWriteError(const char *what, int err) const {
    std::string text =
        std::string("Cannot ") + what + " file " + name_ + ": " + std::strerror(err ? err : EIO);
    throw SystemError(text.c_str(), ErrorDomain::BinaryOut, err);
}

// ---- positioning -------------------------------------------------------------------------

bool BinaryFile::Seek(int64_t position) {
    // Positions are logical: for gzip they count uncompressed bytes.
    if (!IsOpen() || position < 0) return false;
    if (writing_) {
        // O_APPEND sends every write to the end whatever the offset, so a seek would not take
        // effect.
        if (!gzip_ && (openMode_ & kAppend)) return false;
        WriteOut();
        if (gzip_) {
            if (gzseek(Gz(gz_), position, SEEK_SET) < 0) return false;
        } else if (::lseek(fd_, position, SEEK_SET) < 0) {
            return false;
        }
        bufStart_ = position;
        return true;
    }
    // The file's own offset lies just past the buffered bytes, which is where the next Fill reads
    // from.
    const int64_t f = bufStart_ + held_;  // where the file itself stands
    // Moving exactly to the file's offset drops the buffer without a system call; the next read
    // refills from there.
    if (position == f) {
        bufStart_ = f;
        pos_ = held_ = 0;
        return true;
    }
    // Example: bufStart_ 4096, held_ 4096, target 5000 lands inside the buffer, so pos_ becomes
    // 904 and nothing is read again.
    if (position >= bufStart_ && position < f) {
        pos_ = static_cast<int>(position - bufStart_);
        return true;
    }
    if (gzip_) {
        if (gzseek(Gz(gz_), position, SEEK_SET) < 0) return false;
    } else if (::lseek(fd_, position, SEEK_SET) < 0) {
        return false;
    }
    bufStart_ = position;
    pos_ = held_ = 0;
    return true;
}

bool BinaryFile::SeekEnd() {
    // A gzip stream's uncompressed length is unknown without decoding it all, so SeekEnd refuses
    // gzip.
    if (!IsOpen() || gzip_) return false;
    if (writing_) WriteOut();
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return false;
    bufStart_ = end;
    pos_ = held_ = 0;
    return true;
}

// ---- reading -----------------------------------------------------------------------------

int64_t BinaryFile::ReadLimit(int64_t wanted) const {
    if (gzip_) return wanted;
    // Example: fileSize_ 10000, bufStart_ 4096 and held_ 4096 leave 1808 bytes, so a 4096-byte
    // request is cut to 1808; a zero or negative result means the end.
    return std::min(wanted, fileSize_ - (bufStart_ + held_));
}

int64_t BinaryFile::RawRead(void *destination, int64_t n) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    int64_t got = 0;
    while (got < n) {
        // Chunks of at most 2^30 keep each count within gzread's unsigned argument and its int
        // result.
        int64_t want = std::min<int64_t>(n - got, 1 << 30);
        int64_t r;
        if (gzip_) {
            r = gzread(Gz(gz_), d + got, static_cast<unsigned>(want));
        } else {
            r = ::read(fd_, d + got, static_cast<size_t>(want));
            // Only a plain read is retried after a signal; a gzip read reports its own failures.
            if (r < 0 && errno == EINTR) continue;
        }
        if (r < 0) {
            // The flag persists until the next Open; ReadBytes reports it as -1 when a transfer
            // comes up short.
            readError_ = true;
            break;
        }
        if (r == 0) break;
        got += r;
    }
    return got;
}

bool BinaryFile::Fill() {
    if (pos_ < held_) return true;
    if (writing_ || !IsOpen()) return false;
    // Bytes of the old buffer count as consumed, so bufStart_ moves past them before the buffer is
    // reused.
    bufStart_ += held_;
    pos_ = held_ = 0;
    int64_t want = ReadLimit(capacity_);
    if (want <= 0) return false;
    held_ = static_cast<int>(RawRead(buffer_, want));
    return held_ > 0;
}

bool BinaryFile::ReadByteSlow(uint8_t &b) {
    if (!Fill()) return false;
    b = buffer_[pos_++];
    return true;
}

bool BinaryFile::ReadValue(void *value, int n, bool swapped) {
    unsigned char *v = static_cast<unsigned char *>(value);
    // The fast path needs all n bytes buffered; otherwise ReadByte refills as often as needed, and
    // a false return may leave v partly written.
    if (held_ - pos_ >= n) {
        std::memcpy(v, buffer_ + pos_, n);
        pos_ += n;
    } else {
        for (int i = 0; i < n; ++i) {
            if (!ReadByte(v[i])) return false;
        }
    }
    if (swapped) Reverse(v, n);
    return true;
}

int BinaryFile::ReadBytes(void *destination, int n) {
    unsigned char *d = static_cast<unsigned char *>(destination);
    int got = 0;
    while (got < n) {
        int avail = held_ - pos_;
        if (avail > 0) {
            int k = std::min(avail, n - got);
            std::memcpy(d + got, buffer_ + pos_, k);
            pos_ += k;
            got += k;
            continue;
        }
        if (writing_ || !IsOpen()) break;
        // When the rest would fill a whole buffer, reading straight into the caller's memory saves
        // a copy; the emptied buffer means bufStart_ must be advanced by each result directly.
        if (n - got >= capacity_) {
            // Large records go straight into the caller's memory.
            bufStart_ += held_;
            pos_ = held_ = 0;
            int64_t want = ReadLimit(n - got);
            if (want <= 0) break;
            int64_t r = RawRead(d + got, want);
            bufStart_ += r;
            got += static_cast<int>(r);
            if (r < want) break;
            continue;
        }
        if (!Fill()) break;
    }
    // A short count with no read error is the normal end of the data.
    if (got < n && readError_) return -1;
    return got;
}

uint32_t BinaryFile::ReadUnsignedSlow() {
    // A buffer just used up is refilled, so that the number can still be taken as a word.
    if (pos_ == held_) Fill();
    uint64_t w;
    // A length of 0 means fewer than eight bytes are buffered or the number runs past five bytes;
    // the byte loop then either reads it or throws.
    if (int len = BufferedNumber(w)) {
        pos_ += len;
        return UnsignedOf(w);
    }
    uint64_t sum = 0;
    int shift = 0;
    for (;;) {
        uint8_t b;
        if (!ReadByte(b)) ThrowChainedFormat();
        sum |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        // The sixth byte pushes shift to 42, so at most five bytes are accepted; the offending
        // byte has already been consumed.
        if (shift > 35) ThrowChainedFormat();
        if (b < 0x80) return static_cast<uint32_t>(sum);
    }
}

int32_t BinaryFile::ReadSignedSlow() {
    if (pos_ == held_) Fill();
    uint64_t w;
    if (int len = BufferedNumber(w)) {
        pos_ += len;
        return SignedOf(w);
    }
    uint8_t b;
    if (!ReadByte(b)) ThrowChainedFormat();
    // The first byte holds the sign in bit 0 and six magnitude bits; later bytes add seven bits
    // each, so the fifth brings shift to 34 and a sixth throws.
    const bool negative = b & 1;
    uint64_t magnitude = (b >> 1) & 0x3F;
    int shift = 6;
    while (b & 0x80) {
        if (!ReadByte(b)) ThrowChainedFormat();
        magnitude |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if (shift > 34) ThrowChainedFormat();
    }
    uint32_t m = static_cast<uint32_t>(magnitude);
    // Negating in unsigned arithmetic and copying the bits avoids signed overflow, so a magnitude
    // of 2^31 comes back as INT_MIN.
    if (negative) m = 0u - m;
    int32_t result;
    std::memcpy(&result, &m, sizeof result);
    return result;
}

void BinaryFile::SkipChained(int64_t n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A number is found whole or too long within the eight bytes from its start; anything
    // else is left to the reads below.
    int p = pos_;
    // Each step needs eight buffered bytes so that the word load stays inside the valid data.
    for (; n > 0 && held_ - p >= 8; --n) {
        uint64_t w;
        std::memcpy(&w, buffer_ + p, sizeof w);
        // Bits 7, 15, 23, 31 and 39 are the high bits of the first five bytes; a set bit in stops
        // marks a byte without continuation.
        const uint64_t stops = ~w & 0x0000008080808080ULL;
        if (!stops) break;
        // The lowest set bit gives the index of the ending byte; example: a stop in byte 2 gives
        // ctz 23, index 2, and the number takes three bytes.
        p += (__builtin_ctzll(stops) >> 3) + 1;
    }
    pos_ = p;
#endif
    // This covers the buffer's last seven bytes, numbers beyond five bytes and big-endian hosts,
    // where it does all the work.
    for (; n > 0; --n) ReadUnsigned();
}

// ---- writing -----------------------------------------------------------------------------

void BinaryFile::RawWrite(const void *source, int64_t n) {
    const unsigned char *s = static_cast<const unsigned char *>(source);
    // Write on a closed file or a reader throws EBADF rather than failing quietly.
    if (!IsOpen() || !writing_) ThrowWriteError("write", EBADF);
    if (n > 0) {
        // A nonzero result from WatchIoStep is thrown as a write error before any byte goes out.
        if (int err = WatchIoStep(IoStep::Write, name_.c_str())) ThrowWriteError("write", err);
    }
    while (n > 0) {
        int64_t chunk = std::min<int64_t>(n, 1 << 30);
        int64_t w;
        if (gzip_) {
            w = gzwrite(Gz(gz_), s, static_cast<unsigned>(chunk));
            if (w <= 0) {
                int zerr;
                // gzwrite returns 0 on failure; the cause comes from gzerror.
                gzerror(Gz(gz_), &zerr);
                ThrowWriteError("write", zerr == Z_ERRNO ? errno : EIO);
            }
        } else {
            w = ::write(fd_, s, static_cast<size_t>(chunk));
            if (w < 0) {
                if (errno == EINTR) continue;
                ThrowWriteError("write", errno);
            }
            // A write of zero bytes would loop forever, so it is reported as a full disk.
            if (w == 0) ThrowWriteError("write", ENOSPC);
        }
        s += w;
        n -= w;
        // bufStart_ tracks bytes already written, so Tell, bufStart_ + pos_, stays the logical
        // position.
        bufStart_ += w;
    }
}

void BinaryFile::WriteOut() {
    if (pos_ == 0) return;
    // pos_ is cleared before writing, so a throw leaves an empty buffer and Close writes nothing
    // more.
    int n = pos_;
    // The bytes are gone either way: a failed write must not be retried by Close.
    pos_ = 0;
    RawWrite(buffer_, n);
}

void BinaryFile::WriteValue(const void *value, int n, bool swapped) {
    // Large enough for the widest value passed in, a double or a long.
    unsigned char v[sizeof(double) > sizeof(long) ? sizeof(double) : sizeof(long)];
    std::memcpy(v, value, n);
    if (swapped) Reverse(v, n);
    // The strict comparison leaves pos_ below capacity_ after the copy, so the buffer never stays
    // full without WriteOut.
    if (capacity_ - pos_ > n) {
        std::memcpy(buffer_ + pos_, v, n);
        pos_ += n;
        return;
    }
    for (int i = 0; i < n; ++i) PutByte(v[i]);
}

void BinaryFile::WriteBytes(const void *source, int n) {
    const unsigned char *s = static_cast<const unsigned char *>(source);
    int64_t left =
        n == 0 ? static_cast<int64_t>(std::strlen(static_cast<const char *>(source))) : n;
    while (left > 0) {
        // With the buffer empty, a block of at least a buffer's size is written straight from the
        // caller.
        if (pos_ == 0 && left >= capacity_) {
            RawWrite(s, left);
            return;
        }
        int k = static_cast<int>(std::min<int64_t>(capacity_ - pos_, left));
        std::memcpy(buffer_ + pos_, s, k);
        pos_ += k;
        s += k;
        left -= k;
        // Writing out a full buffer keeps PutByte's rule that pos_ stays below capacity_.
        if (pos_ == capacity_) WriteOut();
    }
}

void BinaryFile::WriteUnsigned(uint32_t v) {
    // The whole word is stored, but only len bytes count; the rest are overwritten by later
    // writes. Eight free bytes with len at most 5 keep pos_ below capacity_.
    if (kWordCoding && capacity_ - pos_ >= 8) {
        // Example: 300 has 9 bits, so len is 2; the word becomes 0x2AC with the continuation bit,
        // stored as bytes 0xAC 0x02.
        const int len = (BitLength(v) + 6) / 7;
        // Each 7-bit group of v moves up one more bit per byte, leaving bits 7, 15, 23 and 31 free
        // for MoreBits.
        uint64_t w = (v & 0x7F) | (uint64_t{v & 0x3F80} << 1) | (uint64_t{v & 0x1FC000} << 2) |
                     (uint64_t{v & 0xFE00000} << 3) | (uint64_t{v & 0xF0000000} << 4);
        w |= MoreBits(len);
        std::memcpy(buffer_ + pos_, &w, sizeof w);
        pos_ += len;
        return;
    }
    // More than five free bytes fit the longest number and still leave pos_ below capacity_.
    if (capacity_ - pos_ > 5) {
        unsigned char *p = buffer_ + pos_;
        while (v > 0x7F) {
            *p++ = static_cast<unsigned char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<unsigned char>(v);
        pos_ = static_cast<int>(p - buffer_);
        return;
    }
    while (v > 0x7F) {
        PutByte(static_cast<uint8_t>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    PutByte(static_cast<uint8_t>(v));
}

void BinaryFile::WriteSigned(int32_t v) {
    uint32_t m = static_cast<uint32_t>(v);
    uint32_t sign = 0;
    if (v < 0) {
        m = 0u - m;
        sign = 1;
    }
    if (kWordCoding && capacity_ - pos_ >= 8) {
        // The first byte carries six magnitude bits and each later byte seven; example: 13 bits
        // give 1 + 13 / 7 = 2 bytes, 14 bits give 3.
        const int len = 1 + BitLength(m) / 7;
        uint64_t w = sign | ((m & 0x3F) << 1) | (uint64_t{m & 0x1FC0} << 2) |
                     (uint64_t{m & 0xFE000} << 3) | (uint64_t{m & 0x7F00000} << 4) |
                     (uint64_t{m & 0xF8000000} << 5);
        w |= MoreBits(len);
        std::memcpy(buffer_ + pos_, &w, sizeof w);
        pos_ += len;
        return;
    }
    unsigned char bytes[5];
    int n = 0;
    // pending holds the byte being built until it is known whether more follow. Example: 100 gives
    // pending 72, then m 1, so the bytes are 0xC8 0x01.
    uint32_t pending = ((m & 0x3F) << 1) | sign;
    m >>= 6;
    while (m != 0) {
        bytes[n++] = static_cast<unsigned char>(pending | 0x80);
        pending = m & 0x7F;
        m >>= 7;
    }
    bytes[n++] = static_cast<unsigned char>(pending);
    if (capacity_ - pos_ > n) {
        std::memcpy(buffer_ + pos_, bytes, n);
        pos_ += n;
        return;
    }
    for (int i = 0; i < n; ++i) PutByte(bytes[i]);
}

void BinaryFile::AppendFile(BinaryFile &source) {
    try {
        if (source.IsOpen() && !source.writing_) {
            // The source's unread buffered bytes go first, then pos_ equals held_, so the loop
            // below moves bufStart_ past them.
            if (source.pos_ < source.held_) {
                WriteBytes(source.buffer_ + source.pos_, source.held_ - source.pos_);
                source.pos_ = source.held_;
            }
            // Copy in large blocks straight from the source file; its buffer stays empty.
            const int64_t kBlock = 256 * 1024;
            // The 256 KB block is freed on both the normal and the throwing path.
            unsigned char *block = static_cast<unsigned char *>(std::malloc(kBlock));
            if (!block) OutOfMemory();
            try {
                for (;;) {
                    int64_t want = source.ReadLimit(kBlock);
                    if (want <= 0) break;
                    source.bufStart_ += source.held_;
                    source.pos_ = source.held_ = 0;
                    int64_t r = source.RawRead(block, want);
                    // A read error or an early end stops the copy without throwing; only write
                    // failures propagate.
                    if (r <= 0) break;
                    source.bufStart_ += r;
                    WriteBytes(block, static_cast<int>(r));
                }
            } catch (...) {
                std::free(block);
                throw;
            }
            std::free(block);
        }
    } catch (...) {
        // A failed copy releases the source without Close, which could throw again.
        source.ReleaseHandle();
        throw;
    }
    source.Close();
}
