#include "ui/icons.h"

#include <QBitmap>
#include <QColor>
#include <QPixmap>

// The resources live in a static library, whose unreferenced initialiser the linker would drop.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace velquor {

QIcon AppIcon() {
    InitIconResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/velquor/velquor-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QIcon CopyGlyph() {
    InitIconResources();
    QPixmap glyph(QStringLiteral(":/velquor/copy-16.png"));
    glyph.setMask(glyph.createMaskFromColor(QColor(255, 0, 255)));
    return QIcon(glyph);
}

}  // namespace velquor
