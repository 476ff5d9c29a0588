#pragma once

#include <pybind11/numpy.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "experiment/run/LatticeView.h"
#include "NumpyReals.h"

// A lattice's cells as numpy arrays of rows × columns, and as the picture Jupyter shows.

// Fills `out` (rows × columns, scan order) with value(view, column, row) for every cell. Needs
// no GIL.
template <typename Value, typename CellValue>
void FillCells(const LatticeView& view, Value* out, CellValue value)
{
    for (int row = 0; row < view.Rows(); ++row)
        for (int column = 0; column < view.Columns(); ++column)
            *out++ = value(view, column, row);
}

inline NumpyReal StateOf(const LatticeView& view, int column, int row)
{
    return ToNumpy(view.State(column, row));
}
inline NumpyReal PeakOf(const LatticeView& view, int column, int row)
{
    return ToNumpy(view.Peak(column, row));
}

// The white counts as signed 64-bit integers, as every count the module hands out, so that
// differences of them are what they look like.
inline pybind11::array_t<std::int64_t> WhiteCountArray(const std::vector<std::uint64_t>& counts)
{
    pybind11::array_t<std::int64_t> array(static_cast<pybind11::ssize_t>(counts.size()));
    std::int64_t* out = array.mutable_data();
    for (const std::uint64_t count : counts)
        *out++ = static_cast<std::int64_t>(count);
    return array;
}

// The largest picture made: a side of at most MostPictureSide pixels, and MostPicturePixels in
// all (a gigabyte of pixels).
constexpr std::int64_t MostPictureSide = 32767;
constexpr std::int64_t MostPicturePixels = std::int64_t{1} << 28;

// The lattice as a PNG picture, `scale` pixels a cell: white cells white, the others grey by
// their magnitude, black at 0 to a middle grey at the first threshold and beyond (or, where that
// is not a positive number, at the largest magnitude). Needs no GIL. Refuses
// (std::invalid_argument) a scale whose picture is larger than the largest, or one below 1.
inline std::string LatticePicture(const LatticeView& view, int scale)
{
    const std::int64_t width = std::int64_t{view.Columns()} * scale;
    const std::int64_t height = std::int64_t{view.Rows()} * scale;
    if (scale < 1 || width > MostPictureSide || height > MostPictureSide ||
        width * height > MostPicturePixels)
        throw std::invalid_argument(
            "scale: a picture of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels cannot be made (at most " + std::to_string(MostPictureSide) +
            " pixels a side and 2**28 in all, at least one a cell)");
    const double first = view.Thresholds().empty() ? 0.0 : view.Thresholds().front();
    long double top = first > 0.0 && std::isfinite(first) ? first : 0.0L;
    if (top == 0.0L)
        for (int row = 0; row < view.Rows(); ++row)
            for (int column = 0; column < view.Columns(); ++column)
                top = std::fmax(top, std::fabs(StateOf(view, column, row)));
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    for (int row = 0; row < view.Rows(); ++row)
        for (int column = 0; column < view.Columns(); ++column) {
            int grey = 255;
            if (view.Thresholds().empty() || !view.IsWhite(column, row, first)) {
                const long double part =
                    top > 0.0L ? std::fmin(std::fabs(StateOf(view, column, row)) / top, 1.0L) : 0.0L;
                grey = static_cast<int>(std::lround(160.0L * part));
            }
            for (int y = 0; y < scale; ++y)
                for (int x = 0; x < scale; ++x)
                    image.setPixel(column * scale + x, row * scale + y, qRgb(grey, grey, grey));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}
