#pragma once

#include <gmpxx.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "model/Extended.h"

// The building blocks of the byte formats the program writes and reads (statistics sent between
// processes, totals files): the same on every machine. Unsigned integers take 8 bytes, least
// significant first; whole numbers of any size, their byte count and their bytes, least
// significant first; an extended real, its 64-bit mantissa and its binary exponent (a signed
// 8-byte integer), value = mantissa · 2^exponent. A reader throws std::runtime_error for bytes
// that end too soon.

class ByteWriter {
public:
    explicit ByteWriter(std::vector<unsigned char>& to) : To(to) {}

    void Whole(std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            To.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void Signed(std::int64_t value) { Whole(static_cast<std::uint64_t>(value)); }
    void Real(Extended value)
    {
        // The split is exact; its 64-bit mantissa is a whole number.
        int exponent = 0;
        const Extended fraction = Fraction(value, exponent);
        Whole(static_cast<std::uint64_t>(Scaled(fraction, 64)));
        Signed(exponent - 64);
    }
    void Bytes(const std::vector<unsigned char>& bytes)
    {
        Whole(bytes.size());
        To.insert(To.end(), bytes.begin(), bytes.end());
    }
    void Big(const mpz_class& value)
    {
        const std::size_t bytes = (mpz_sizeinbase(value.get_mpz_t(), 2) + 7) / 8;
        const std::size_t at = To.size();
        Whole(value == 0 ? 0 : bytes);
        if (value == 0)
            return;
        To.resize(at + 8 + bytes);
        std::size_t written = 0;
        mpz_export(To.data() + at + 8, &written, -1, 1, 0, 0, value.get_mpz_t());
    }

private:
    std::vector<unsigned char>& To;
};

class ByteReader {
public:
    explicit ByteReader(const std::vector<unsigned char>& from) : From(from) {}

    std::uint64_t Whole()
    {
        Need(8);
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(From[At + i]) << (8 * i);
        At += 8;
        return value;
    }
    std::int64_t Signed() { return static_cast<std::int64_t>(Whole()); }
    Extended Real()
    {
        const std::uint64_t mantissa = Whole();
        const std::int64_t exponent = Signed();
        if (exponent < -20000 || exponent > 20000)
            throw std::runtime_error("a garbled number");
        return Scaled(Extended(mantissa), static_cast<int>(exponent));
    }
    mpz_class Big()
    {
        const std::uint64_t count = Whole();
        Need(count);
        mpz_class value;
        if (count > 0)
            mpz_import(value.get_mpz_t(), count, -1, 1, 0, 0, From.data() + At);
        At += count;
        return value;
    }
    bool AtEnd() const { return At == From.size(); }
    std::size_t Left() const { return From.size() - At; }
    std::size_t Offset() const { return At; }
    // The next `count` bytes as they are.
    std::vector<unsigned char> Bytes(std::uint64_t count)
    {
        Need(count);
        std::vector<unsigned char> bytes(From.begin() + static_cast<std::ptrdiff_t>(At),
                                         From.begin() + static_cast<std::ptrdiff_t>(At + count));
        At += count;
        return bytes;
    }

private:
    void Need(std::uint64_t count) const
    {
        if (From.size() - At < count)
            throw std::runtime_error("totals cut short");
    }
    const std::vector<unsigned char>& From;
    std::size_t At = 0;
};

