// The one buffered binary file of the system: plain or gzip, reading, writing or appending,
// 64-bit positions, host or swapped byte order, and the chained integers of the binary formats.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

// Positions are logical byte offsets: of the file for plain files, of the uncompressed data
// for gzip files. Reads return false (or a short count) at the end of the data and never
// throw, except that a chained integer that is too long or cut off by the end of the file
// throws Error("Wrong Chained Integer format", "BinaryIn"). Every write that cannot be
// completed (full disk, failed close) throws Error in the domain "BinaryOut".
//
// Gzip files cannot be extended inside their compressed stream: a gzip writer opened with
// kAppend adds a new gzip member after the existing bytes (the file then reads back as the
// old data followed by the new), and its Tell counts from the start of that new member.
class BinaryFile {
  public:
    static constexpr int kBufferSize = 4096;

    // Open-mode bits. A writer with kAppend keeps the file's contents and writes at its end.
    static constexpr int kAppend = 0x01;
    static constexpr int kBinary = 0x04;
    static constexpr int kOutput = 0x10;
    // A writer with kExclusive creates the file and fails when anything exists at its name
    // already, a symbolic link too.
    static constexpr int kExclusive = 0x20;

    BinaryFile();
    BinaryFile(const std::string &name, bool writing, bool gzip);
    BinaryFile(const BinaryFile &) = delete;
    BinaryFile &operator=(const BinaryFile &) = delete;
    // A file still open is closed here; write errors are then lost, so owners call Close.
    ~BinaryFile();

    // Retargets a closed object at another file (mode back to binary only).
    void Assign(const std::string &name, bool writing, bool gzip);
    // The buffer's size in bytes (kBufferSize until set), changed only while the file is
    // closed. A file read or written straight through takes a system call per buffer, so a big
    // one saves most of them; a reader that seeks about refills the buffer at each move and
    // keeps the small one.
    void SetBufferSize(int bytes);
    // False when the file cannot be opened, or, for reading, is not a regular file (then
    // NotRegular); nothing is printed. A writer opens as OpenOutputFile does (core/output_file.h):
    // never a directory or block device, a FIFO only once a process reads it.
    bool Open();
    // The last Open for reading refused a device, FIFO or directory.
    bool NotRegular() const { return notRegular_; }
    // Writes out what is buffered and closes. Throws Error when that fails, after releasing
    // the file. Nothing happens on a file that is not open.
    void Close();

    // A writer's buffered bytes go to the file (a gzip writer also flushes its stream), so
    // that another reader sees everything written so far. Throws as the writes do.
    void Flush();

    bool IsOpen() const { return fd_ >= 0 || gz_ != nullptr; }
    const std::string &Name() const { return name_; }
    bool Writing() const { return writing_; }
    bool Gzip() const { return gzip_; }
    int OpenMode() const { return openMode_; }
    void SetOpenMode(int mode) { openMode_ = mode; }
    // Size of a plain file being read, taken when it was opened.
    int64_t FileSize() const { return fileSize_; }
    // Bytes waiting in a writer's buffer, or unread bytes in a reader's.
    int Buffered() const { return writing_ ? pos_ : held_ - pos_; }

    int64_t Tell() const { return bufStart_ + pos_; }
    // Absolute positioning; a reader's target inside the buffered bytes only moves the cursor.
    // A writer first writes out its buffer; an appending plain writer cannot be positioned.
    // False when the move is refused (gzip cannot go to its end or back while writing).
    bool Seek(int64_t position);
    bool SeekEnd();

    // Reader: true when unread bytes are buffered, else loads the next block (plain files only
    // up to the size they had when opened). False at the end of the data.
    bool Fill();

    bool ReadByte(uint8_t &b) {
        if (pos_ < held_) {
            b = buffer_[pos_++];
            return true;
        }
        return ReadByteSlow(b);
    }
    bool ReadInt16(int16_t &v) {
        if (held_ - pos_ >= 2) {
            std::memcpy(&v, buffer_ + pos_, sizeof v);
            pos_ += 2;
            return true;
        }
        return ReadValue(&v, sizeof v, false);
    }
    bool ReadInt32(int32_t &v) {
        if (held_ - pos_ >= 4) {
            std::memcpy(&v, buffer_ + pos_, sizeof v);
            pos_ += 4;
            return true;
        }
        return ReadValue(&v, sizeof v, false);
    }
    bool ReadFloat(float &v) { return ReadValue(&v, sizeof v, false); }
    bool ReadDouble(double &v) { return ReadValue(&v, sizeof v, false); }
    bool ReadLong(long &v) { return ReadValue(&v, sizeof v, false); }
    // First byte read becomes the most significant: GDSII order.
    bool ReadInt16Swapped(int16_t &v) {
        if (held_ - pos_ >= 2) {
            uint16_t u;
            std::memcpy(&u, buffer_ + pos_, sizeof u);
            pos_ += 2;
            v = static_cast<int16_t>(__builtin_bswap16(u));
            return true;
        }
        return ReadValue(&v, sizeof v, true);
    }
    bool ReadInt32Swapped(int32_t &v) {
        if (held_ - pos_ >= 4) {
            uint32_t u;
            std::memcpy(&u, buffer_ + pos_, sizeof u);
            pos_ += 4;
            v = static_cast<int32_t>(__builtin_bswap32(u));
            return true;
        }
        return ReadValue(&v, sizeof v, true);
    }
    bool ReadLongSwapped(long &v) { return ReadValue(&v, sizeof v, true); }
    // Reader: the next n bytes when the buffer holds them all, else null; nothing is consumed
    // until Skip, which takes at most the bytes Peek showed. A parser decodes a run of small
    // records from there at once and falls back on the reads at a buffer's end.
    const unsigned char *Peek(int n) const { return held_ - pos_ >= n ? buffer_ + pos_ : nullptr; }
    void Skip(int n) { pos_ += n; }
    // Delivers n bytes unless the data ends first; -1 when a read error stopped it.
    int ReadBytes(void *destination, int n);

    // Inline while eight bytes are buffered: a reader decodes them as one word.
    uint32_t ReadUnsigned() {
        // Counts mostly take one byte.
        if (pos_ < held_ && buffer_[pos_] < 0x80) return buffer_[pos_++];
        uint64_t w;
        if (int len = BufferedNumber(w)) {
            pos_ += len;
            return UnsignedOf(w);
        }
        return ReadUnsignedSlow();
    }
    int32_t ReadSigned() {
        uint64_t w;
        if (int len = BufferedNumber(w)) {
            pos_ += len;
            return SignedOf(w);
        }
        return ReadSignedSlow();
    }
    // n signed chained integers into `out`, as n ReadSigned calls read them: inline while the
    // buffer holds them, byte by byte with the place in a register, as the steps and
    // placements of polygons mostly take one to three bytes each.
    __attribute__((always_inline)) void ReadSignedRun(int32_t *out, int n) {
        int p = pos_;
        // Numbers that fit the buffer whatever their lengths, at most five bytes each.
        const int whole = std::min(n, (held_ - p) / 5);
        int k = 0;
        for (const unsigned char *const buffer = buffer_; k < whole; ++k) {
            const unsigned char *q = buffer + p;
            uint32_t b = q[0], m = (b >> 1) & 0x3F;
            const bool negative = b & 1;
            int len = 1;
            if (b & 0x80) {
                b = q[1];
                m |= (b & 0x7F) << 6;
                len = 2;
                if (b & 0x80) {
                    b = q[2];
                    m |= (b & 0x7F) << 13;
                    len = 3;
                    if (b & 0x80) {
                        b = q[3];
                        m |= (b & 0x7F) << 20;
                        len = 4;
                        if (b & 0x80) {
                            b = q[4];
                            // Too long: ReadSigned throws.
                            if (b & 0x80) break;
                            m |= b << 27;
                            len = 5;
                        }
                    }
                }
            }
            p += len;
            if (negative) m = 0u - m;
            std::memcpy(out + k, &m, sizeof m);
        }
        pos_ = p;
        for (; k < n; ++k) out[k] = ReadSigned();
    }
    // Reads past n chained integers, signed or unsigned alike (both take one to five bytes),
    // throwing as reading them one by one does.
    void SkipChained(int64_t n);

    void PutByte(uint8_t b) {
        buffer_[pos_++] = b;
        if (pos_ == capacity_) WriteOut();
    }
    void WriteInt16(int16_t v) { WriteValue(&v, sizeof v, false); }
    void WriteInt32(int32_t v) { WriteValue(&v, sizeof v, false); }
    void WriteFloat(float v) { WriteValue(&v, sizeof v, false); }
    void WriteDouble(double v) { WriteValue(&v, sizeof v, false); }
    void WriteLong(long v) { WriteValue(&v, sizeof v, false); }
    void WriteInt16Swapped(int16_t v) { WriteValue(&v, sizeof v, true); }
    void WriteInt32Swapped(int32_t v) { WriteValue(&v, sizeof v, true); }
    void WriteLongSwapped(long v) { WriteValue(&v, sizeof v, true); }
    // n == 0 writes the source as a NUL-terminated text, without the NUL.
    void WriteBytes(const void *source, int n);

    void WriteUnsigned(uint32_t v);
    // Any int32, INT_MIN included (its magnitude 2^31 still fits the five bytes).
    void WriteSigned(int32_t v);

    // Copies the rest of the reader `source` (up to the size it had when opened) onto the end
    // of this writer, then closes the source, also when the copy fails.
    void AppendFile(BinaryFile &source);

  private:
    // The length (1-5) of the chained integer at the cursor, its bytes in `w` and the bytes
    // after it masked off, when eight bytes are buffered on a little-endian host; else 0.
    int BufferedNumber(uint64_t &w) const {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (held_ - pos_ < 8) return 0;
        std::memcpy(&w, buffer_ + pos_, sizeof w);
        const uint64_t stops = ~w & 0x0000008080808080ULL;
        if (!stops) return 0;
        const int len = (__builtin_ctzll(stops) >> 3) + 1;
        w &= ~uint64_t{0} >> (64 - 8 * len);
        return len;
#else
        (void)w;
        return 0;
#endif
    }
    // The value of the number that BufferedNumber took.
    static uint32_t UnsignedOf(uint64_t w) {
        return static_cast<uint32_t>((w & 0x7F) | ((w >> 1) & 0x3F80) | ((w >> 2) & 0x1FC000) |
                                     ((w >> 3) & 0xFE00000) | ((w >> 4) & 0xF0000000));
    }
    static int32_t SignedOf(uint64_t w) {
        uint32_t m =
            static_cast<uint32_t>(((w >> 1) & 0x3F) | ((w >> 2) & 0x1FC0) | ((w >> 3) & 0xFE000) |
                                  ((w >> 4) & 0x7F00000) | ((w >> 5) & 0xF8000000));
        if (w & 1) m = 0u - m;
        int32_t result;
        std::memcpy(&result, &m, sizeof result);
        return result;
    }
    uint32_t ReadUnsignedSlow();
    int32_t ReadSignedSlow();
    bool ReadByteSlow(uint8_t &b);
    bool ReadValue(void *value, int n, bool swapped);
    void WriteValue(const void *value, int n, bool swapped);
    // Writes the buffered bytes to the file; throws when they cannot all be written.
    void WriteOut();
    // Transfers straight to or from the file, bypassing the buffer.
    int64_t RawRead(void *destination, int64_t n);
    void RawWrite(const void *source, int64_t n);
    int64_t ReadLimit(int64_t wanted) const;
    [[noreturn]] void ThrowWriteError(const char *what, int err) const;
    // Closes the handle and resets the state; returns the errno of a failed close, or 0.
    int ReleaseHandle();

    std::string name_;
    bool writing_ = false;
    bool gzip_ = false;
    int openMode_ = kBinary;
    int fd_ = -1;
    void *gz_ = nullptr;  // gzFile, kept opaque so that users need not include zlib
    bool readError_ = false;
    bool notRegular_ = false;
    unsigned char *buffer_;
    int capacity_ = kBufferSize;
    // Writer: bytes waiting; reader: index of the next unread byte.
    int pos_ = 0;
    // Reader: valid bytes in the buffer.
    int held_ = 0;
    // Logical position of buffer_[0].
    int64_t bufStart_ = 0;
    int64_t fileSize_ = 0;
};
