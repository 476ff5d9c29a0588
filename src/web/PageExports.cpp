// What the page's script calls: plain C functions of numbers and pointers into the module's
// memory, exported from the WebAssembly module by name (see CMakeLists.txt).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/Extended.h"
#include "text/TypedNumber.h"
#include "web/PageModel.h"

extern "C" {

PageModel* orlenda_create(int columns, int rows)
{
    return new PageModel(columns, rows);
}

void orlenda_destroy(PageModel* model)
{
    delete model;
}

int orlenda_columns(const PageModel* model)
{
    return model->Cells().ColumnCount();
}

int orlenda_rows(const PageModel* model)
{
    return model->Cells().RowCount();
}

// The seed in two 32-bit halves: the script's numbers hold no 64-bit whole number.
void orlenda_setup(PageModel* model, std::uint32_t seedHigh, std::uint32_t seedLow)
{
    model->Setup((std::uint64_t{seedHigh} << 32) | seedLow);
}

// 1 for a step made, 0 where every new state is 0.
int orlenda_step(PageModel* model, double threshold)
{
    return model->Step(threshold) ? 1 : 0;
}

// The last step's largest magnitude, rounded to double for the chart.
double orlenda_largest_magnitude(const PageModel* model)
{
    return static_cast<double>(AbsoluteValue(model->Largest()));
}

std::size_t orlenda_turned_count(const PageModel* model)
{
    return model->Turned().size();
}

const std::size_t* orlenda_turned_cells(const PageModel* model)
{
    return model->Turned().data();
}

// Every cell's state in scan order, 10 bytes each: the x87's format (a little-endian 64-bit
// significand, then the sign and exponent), as the desktop program holds it.
void orlenda_state_bytes(const PageModel* model, unsigned char* to)
{
    for (const Cell& cell : model->Cells()) {
        const SoftExtended bits = AsSoftExtended(cell.State());
        const std::uint64_t significand = bits.SignificandBits();
        const std::uint16_t signExponent = bits.SignExponentBits();
        for (int i = 0; i < 8; ++i)
            *to++ = static_cast<unsigned char>(significand >> (8 * i));
        *to++ = static_cast<unsigned char>(signExponent);
        *to++ = static_cast<unsigned char>(signExponent >> 8);
    }
}

// Every cell in scan order: 1 white, 0 not.
void orlenda_white_cells(const PageModel* model, unsigned char* to)
{
    for (const Cell& cell : model->Cells())
        *to++ = cell.IsWhite() ? 1 : 0;
}

// Reads the threshold box's text (UTF-16) with the given decimal separator into *value; returns
// 0 for a number, 1 for a text that is not one, 2 for one too large for a double.
int orlenda_read_number(const char16_t* text, int length, const char16_t* separator,
                        int separatorLength, double* value)
{
    const TypedNumber number =
        ReadTypedNumber(std::u16string_view(text, static_cast<std::size_t>(length)),
                        std::u16string_view(separator, static_cast<std::size_t>(separatorLength)));
    *value = number.Value;
    switch (number.Problem) {
    case TypedNumberProblem::None: return 0;
    case TypedNumberProblem::NotANumber: return 1;
    case TypedNumberProblem::Overflow: return 2;
    }
    return 1;
}

}  // extern "C"
