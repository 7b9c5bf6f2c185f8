// Writes the QR bitmap of the text argument as a plain PBM (one pixel per module) to stdout, for
// decoding with a tool of the host.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "ui/logic/qr_bitmap.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qr_dump TEXT\n", stderr);
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);  // no CR before each LF
    const velquor::QrBitmap bitmap = velquor::MakeQrBitmap(argv[1]);
    std::string out =
        "P1\n" + std::to_string(bitmap.Width) + " " + std::to_string(bitmap.Height) + "\n";
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int x = 0; x < bitmap.Width; ++x) {
            out += bitmap.IsDark(x, y) ? '1' : '0';
            out += x + 1 < bitmap.Width ? ' ' : '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
