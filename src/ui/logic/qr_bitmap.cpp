#include "ui/logic/qr_bitmap.h"

#include <qrcodegen.hpp>

#include <optional>
#include <string>

namespace velquor {
namespace {

// The code points of a UTF-8 text when every one is below U+0100; nullopt otherwise (also for
// malformed text, which then goes out as its raw bytes).
std::optional<std::vector<std::uint8_t>> Latin1Bytes(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const auto next = static_cast<std::uint8_t>(utf8[i + 1]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | (next & 0x3F)));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::vector<qrcodegen::QrSegment> SegmentsFor(std::string_view utf8) {
    const auto latin1 = Latin1Bytes(utf8);
    bool ascii = latin1.has_value() && latin1->size() == utf8.size();
    if (ascii) {
        // Numeric and alphanumeric modes apply to plain ASCII only; makeSegments picks the
        // mode from the whole text.
        return qrcodegen::QrSegment::makeSegments(std::string(utf8).c_str());
    }
    if (latin1) {
        return {qrcodegen::QrSegment::makeBytes(*latin1)};
    }
    return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()))};
}

}  // namespace

QrBitmap MakeQrBitmap(std::string_view utf8Text) {
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
        SegmentsFor(utf8Text), qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
    const int side = code.getSize() + 2 * kQrQuietZone;
    QrBitmap bitmap;
    bitmap.Width = side;
    bitmap.Height = side;
    bitmap.Dark.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), false);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // getModule answers false outside the symbol, which is the quiet zone.
            if (code.getModule(x - kQrQuietZone, y - kQrQuietZone)) {
                bitmap.Dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                            static_cast<std::size_t>(x)] = true;
            }
        }
    }
    return bitmap;
}

}  // namespace velquor
