// GIF through giflib: the first picture of the file, a row at a time, on its
// logical screen (white where the picture does not cover it); its
// transparent colour is white paper. An interlaced picture comes in four
// passes, so it is decoded whole, within its own limit.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "labels/picture.h"

namespace labels {
namespace picture {

namespace {

// What giflib reads from, reached through its UserData pointer. The bytes are borrowed, and at
// never passes their end.
struct Source {
    const Bytes* data;
    size_t at;
    bool endedEarly;
};

// Copies what is left when fewer bytes remain than asked for. The short count makes giflib fail,
// and endedEarly records why, so that the message can tell a cut file from a damaged one.
int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<Source*>(gif->UserData);
    const size_t left = source->data->size() - source->at;
    const size_t taken = std::min(left, static_cast<size_t>(std::max(count, 0)));
    if (taken < static_cast<size_t>(std::max(count, 0))) source->endedEarly = true;
    std::memcpy(out, source->data->data() + source->at, taken);
    source->at += taken;
    return static_cast<int>(taken);
}

struct Closer {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Always returns false, so that a caller can set the message and give up in one statement. A file
// that ran out takes precedence over giflib's code, which would only report a failed read.
bool Damaged(const Source& source, int code, std::string& error) {
    if (source.endedEarly) error = kEndsEarly;
    else
        error = std::string("the GIF is damaged: ") +
                (GifErrorString(code) ? GifErrorString(code) : "unknown error");
    return false;
}

}  // namespace

// Gives the canvas every row of the screen from top to bottom and leaves Finish to the caller.
// After a failure the canvas may hold part of the picture.
bool DecodeGif(const Bytes& data, Canvas& canvas, std::string& error) {
    Source source{&data, 0, false};
    int code = 0;
    // Declared after source, so it is closed before the source it reads from goes away, on every
    // return.
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&source, ReadBytes, &code));
    if (!gif) return Damaged(source, code, error);
    // Extensions up to the first picture: the graphic control one names its
    // transparent colour.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return Damaged(source, gif->Error, error);
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        if (type == TERMINATE_RECORD_TYPE) {
            error = "a GIF without a picture";
            return false;
        }
        if (type != EXTENSION_RECORD_TYPE) continue;
        int kind = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &kind, &block) == GIF_ERROR)
            return Damaged(source, gif->Error, error);
        // The first byte of a block is its length and the data follow it; a graphic control block
        // has 4. Without a transparent colour giflib reports -1, which matches no index below.
        if (kind == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
        }
        // The remaining sub-blocks must be read up to the null that ends them before the next
        // record can be asked for.
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                return Damaged(source, gif->Error, error);
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Damaged(source, gif->Error, error);
    const GifImageDesc& frame = gif->Image;
    // The picture's own colour table goes before the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
        error = "a GIF without a colour table";
        return false;
    }
    // A screen size of 0 falls back to the far edge of the picture: Left 10 and Width 50 give a
    // screen 60 wide.
    const long long screenWidth = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const long long screenHeight = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    if (frame.Width <= 0 || frame.Height <= 0) {
        error = "a GIF whose picture has no pixels";
        return false;
    }
    // Only interlaced pictures need a buffer for the whole frame. The product is taken in long
    // long because 65535 x 65535 does not fit an int.
    if (frame.Interlace &&
        static_cast<long long>(frame.Width) * frame.Height > canvas.Limits().maxWholePixels) {
        error = "an interlaced GIF of " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                " pixels: the tool reads interlaced pictures of up to " +
                PixelCount(canvas.Limits().maxWholePixels) + " pixels";
        return false;
    }
    if (!canvas.Start(screenWidth, screenHeight, error)) return false;

    std::uint8_t grey[256];
    // Entries of grey from count on stay unset, so an index must be checked against count before
    // it is looked up.
    const int count = std::min(colours->ColorCount, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = colours->Colors[i];
        grey[i] = i == transparent ? 255 : GreyOf(c.Red, c.Green, c.Blue);
    }
    const size_t width = static_cast<size_t>(frame.Width);
    const int rows = frame.Height;
    // Interlaced rows come as every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    std::vector<GifPixelType> indexes(frame.Interlace ? width * static_cast<size_t>(rows) : width);
    // The row number only chooses where an interlaced line is stored. Otherwise giflib delivers
    // the next line of the file whatever the number, so the calls must come in row order.
    auto readRow = [&](int row) {
        GifPixelType* line = frame.Interlace ? &indexes[width * static_cast<size_t>(row)] : indexes.data();
        return DGifGetLine(gif.get(), line, frame.Width) == GIF_OK;
    };
    if (frame.Interlace) {
        static const int kStart[] = {0, 4, 2, 1};
        static const int kStep[] = {8, 8, 4, 2};
        // With 10 rows the passes bring 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        for (int pass = 0; pass < 4; ++pass) {
            for (int row = kStart[pass]; row < rows; row += kStep[pass]) {
                if (!readRow(row)) return Damaged(source, gif->Error, error);
            }
        }
    }
    std::vector<std::uint8_t> line(static_cast<size_t>(canvas.Width()));
    for (int y = 0; y < canvas.Height(); ++y) {
        std::fill(line.begin(), line.end(), 255);
        // From a screen row to a picture row: with Top 5, screen row 7 shows picture row 2. Rows
        // above or below the picture stay white.
        const int row = y - frame.Top;
        if (row >= 0 && row < rows) {
            // Here y rises by one, so row runs 0, 1, 2 and so on, as the lines stand in the file.
            if (!frame.Interlace && !readRow(row)) return Damaged(source, gif->Error, error);
            const GifPixelType* in =
                frame.Interlace ? &indexes[width * static_cast<size_t>(row)] : indexes.data();
            // Cuts the picture at the right edge of the screen: with Left 90, Width 20 and a
            // canvas of 100, only the first 10 pixels are copied.
            for (size_t x = 0; x < width && frame.Left + static_cast<long long>(x) < canvas.Width(); ++x) {
                if (in[x] >= count) {
                    error = "a GIF pixel refers to colour " + std::to_string(in[x]) + ", beyond its " +
                            std::to_string(count) + " colours";
                    return false;
                }
                line[static_cast<size_t>(frame.Left) + x] = grey[in[x]];
            }
        }
        // White rows are handed over too, since Finish refuses a picture whose row count falls
        // short of its height.
        canvas.PutRow(y, line.data());
    }
    return true;
}

}  // namespace picture
}  // namespace labels
