// A lattice taken up from a saved state, as copies and pickles take it up from bytes that may
// come from anywhere. The input, little-endian: columns and rows (u32 each), seed, run, steps
// and the generator's state (u64 each), whether a step was made (the lowest bit of a byte), the
// thresholds (a u16 count, then doubles), then the cells' states and their peaks (x87 extended
// reals of 10 bytes, half the rest each). A state taken is refused with std::invalid_argument or
// taken whole: it then steps, and saves and takes up again as it was.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "experiment/run/HandLattice.h"

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// Reads the input front to back; past its end, zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
    template <typename Value>
    Value Read(std::size_t width = sizeof(Value))
    {
        Value value{};
        const std::size_t taken = std::min(width, Left());
        std::memcpy(&value, Data + At, taken);
        At += taken;
        return value;
    }
    std::size_t Left() const { return Size - At; }

private:
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
};

// An extended real's bytes in the x87's format: its significand, then its sign and exponent.
constexpr std::size_t ExtendedBytes = 10;

Extended ReadExtended(Bytes& input)
{
    const auto significand = input.Read<std::uint64_t>();
    const auto signExponent = input.Read<std::uint16_t>();
    return FromSoftExtended(SoftExtended::FromBits(significand, signExponent));
}

bool SameBits(Extended a, Extended b)
{
    return AsSoftExtended(a).SignificandBits() == AsSoftExtended(b).SignificandBits() &&
           AsSoftExtended(a).SignExponentBits() == AsSoftExtended(b).SignExponentBits();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes input(data, size);
    HandLatticeState saved;
    saved.Columns = static_cast<int>(input.Read<std::uint32_t>());
    saved.Rows = static_cast<int>(input.Read<std::uint32_t>());
    saved.Seed = input.Read<std::uint64_t>();
    saved.Run = input.Read<std::uint64_t>();
    saved.Steps = input.Read<std::uint64_t>();
    saved.Generator = input.Read<std::uint64_t>();
    saved.AnyStep = (input.Read<std::uint8_t>() & 1) != 0;
    const std::size_t thresholds = std::min<std::size_t>(input.Read<std::uint16_t>(),
                                                         input.Left() / sizeof(double));
    for (std::size_t t = 0; t < thresholds; ++t)
        saved.Thresholds.push_back(input.Read<double>());
    const std::size_t cells = input.Left() / (2 * ExtendedBytes);
    for (std::vector<Extended>* values : {&saved.States, &saved.Peaks})
        for (std::size_t c = 0; c < cells; ++c)
            values->push_back(ReadExtended(input));

    std::optional<HandLattice> lattice;
    try {
        lattice.emplace(saved);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const HandLatticeState taken = lattice->Saved();
    Require(taken.Columns == saved.Columns && taken.Rows == saved.Rows &&
            taken.Seed == saved.Seed && taken.Run == saved.Run && taken.Steps == saved.Steps &&
            taken.Generator == saved.Generator && taken.AnyStep == saved.AnyStep);
    for (std::size_t c = 0; c < cells; ++c) {
        // −0 is taken as 0.
        Require(SameBits(taken.States[c], saved.States[c] == 0 ? Extended(0) : saved.States[c]));
        Require(SameBits(taken.Peaks[c], saved.Peaks[c]));
    }
    // A few steps where the lattice has them, then saved and taken up again: the same lattice.
    for (int step = 0; step < 3 && lattice->StepsLeft() > 0; ++step)
        lattice->Step();
    const HandLatticeState after = lattice->Saved();
    const HandLattice again(after);
    const HandLatticeState twice = again.Saved();
    Require(twice.Steps == after.Steps && twice.Generator == after.Generator &&
            twice.AnyStep == after.AnyStep && twice.Thresholds.size() == after.Thresholds.size());
    for (std::size_t c = 0; c < cells; ++c)
        Require(SameBits(twice.States[c], after.States[c]) &&
                SameBits(twice.Peaks[c], after.Peaks[c]));
    Require(again.WhiteCounts() == lattice->WhiteCounts());
    return 0;
}
